#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Identifiers.hpp"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// A kept job's two record files while the job runs: frames appended to "<base>.records" in batches,
// and the sidecar "<base>.json" rewritten after each batch. Nothing buffered is dropped on a failed
// write: it is written again at the next flush, and a close that cannot write it hands the writer
// to `onUnfinished` for a later close to retry. Both files are synced at close only; the sidecar's
// rewrites in between are atomic for readers but not synced. Only the record store creates writers.
// One operation at a time; safe on any thread.
class RecordWriter : public std::enable_shared_from_this<RecordWriter> {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // ::write's shape; tests cut writes short through it.
    using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
    // The capture's current anchor, none when the capture is gone.
    using AnchorLookup =
        std::function<std::optional<engine::CaptureAnchor>(const engine::CaptureID& capture)>;

    struct Options {
        Clock clock;         // steady_clock::now when empty
        WriteFunction write; // ::write when empty
        // Set to the records file's length after each good write, for readers; may be null.
        std::shared_ptr<std::atomic<std::uint64_t>> committed;
        std::function<void()> onReleased; // once, at a close that finished or at destruction
        // Once, when a close could not write everything; a later close() tries again. May be empty.
        std::function<void(std::shared_ptr<RecordWriter>)> onUnfinished;
    };

    static constexpr int kFlushRecords = 32;

    // Opens (creating, mode 0600) "<base>.records" for appending and writes the sidecar. Throws
    // INTERNAL "<file>: <reason>" when either fails; nothing stays open then.
    static std::shared_ptr<RecordWriter> create(std::string base, RecordSidecar sidecar,
                                                Options options = {});
    // Without close, whatever is still buffered is lost; after a close that did not finish, the loss
    // is logged.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Buffers one record and counts it; writes the buffer once 32 records wait or more than a second
    // has passed since the last good write. A record that cannot be encoded is dropped uncounted.
    // The first failure of a run of them is logged once: "<base>.records: <error>".
    void append(const v1::DecodeRecord& record);
    // Adds an anchor for `captureID` (the sidecar's capture when none) from `fromSample` on, or
    // fills in one of the same capture and sample that had no host time yet.
    void noteAnchor(const engine::CaptureAnchor& anchor, std::uint64_t fromSample,
                    std::optional<std::string> captureID = std::nullopt);
    // Notes the capture's own anchor from sample 0, once the capture has one. Calls `lookup`
    // without holding the writer.
    void settleAnchor(const engine::CaptureID& capture, const AnchorLookup& lookup);
    // Writes what is buffered, syncs and closes the records file, then writes and syncs the sidecar.
    // Final for appends. True once all of it is done; false keeps the buffer (and the file open) for
    // the next close to try again.
    bool close();

    // Records of the job so far: the next record's seq is count() + 1.
    std::uint64_t count() const;
    RecordSidecar sidecar() const;
    const std::string& base() const { return base_; }

private:
    struct Token {};

public:
    RecordWriter(Token, std::string base, RecordSidecar sidecar, int fd, Options options);

private:
    void flushLocked();
    // Writes the buffer to the records file; true when nothing is left buffered.
    bool writeBufferLocked();
    // Rewrites the sidecar; true when it was written. A failure leaves it due for the next flush.
    bool writeSidecarLocked(bool durable, bool report);
    bool finishLocked();
    void reportLocked(const std::string& failure);
    void releaseOnce();

    const std::string base_;
    const Options options_;
    const std::shared_ptr<spdlog::logger> log_;
    mutable std::mutex mutex_;
    RecordSidecar sidecar_;
    int fd_ = -1;
    std::string buffer_;
    int sinceFlush_ = 0;
    TimePoint lastFlush_;
    bool closed_ = false;
    bool finished_ = false;    // the close wrote everything
    bool handedOver_ = false;  // onUnfinished has been called
    bool sidecarDue_ = false;  // the last sidecar write failed
    bool reported_ = false;    // a failure was logged and nothing has been written since
    bool anchorSettled_ = false;
    bool released_ = false;
};

} // namespace corvane::server
