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
// and the sidecar "<base>.json" rewritten after each batch. Only the record store creates writers.
// One operation at a time; safe on any thread.
class RecordWriter {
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
        std::function<void()> onReleased; // once, at close or destruction
    };

    static constexpr int kFlushRecords = 32;

    // Opens (creating, mode 0600) "<base>.records" for appending and writes the sidecar. Throws
    // INTERNAL "<file>: <reason>" when either fails; nothing stays open then.
    static std::shared_ptr<RecordWriter> create(std::string base, RecordSidecar sidecar,
                                                Options options = {});
    // Without close, whatever is still buffered is lost.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Buffers one record and counts it; writes the buffer once 32 records wait or more than a second
    // has passed since the last write. A record that cannot be encoded is dropped uncounted.
    void append(const v1::DecodeRecord& record);
    // Adds an anchor for `captureID` (the sidecar's capture when none) from `fromSample` on, or
    // fills in one of the same capture and sample that had no host time yet.
    void noteAnchor(const engine::CaptureAnchor& anchor, std::uint64_t fromSample,
                    std::optional<std::string> captureID = std::nullopt);
    // Notes the capture's own anchor from sample 0, once the capture has one. Calls `lookup`
    // without holding the writer.
    void settleAnchor(const engine::CaptureID& capture, const AnchorLookup& lookup);
    // Writes what is buffered, closes the file and writes the sidecar; final.
    void close();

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
    void writeSidecarLocked(bool warn);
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
    bool anchorSettled_ = false;
    bool released_ = false;
};

} // namespace corvane::server
