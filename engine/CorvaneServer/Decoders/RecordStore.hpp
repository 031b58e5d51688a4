#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneServer/Decoders/OpenRecordWriters.hpp"
#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "CorvaneServer/Services/ResourceViews.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/decode.pb.h"
#include "corvane/v1/jobs.pb.h"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::server {

// The records of kept decode jobs: per job "<directory>/records/<job id>.records" and its sidecar
// "<job id>.json". No index and no cache: every call reads the directory afresh, while writers
// append. Queries run side by side; retention runs one at a time. Safe on any thread.
class RecordStore final : public RecordsView {
public:
    struct Options {
        RecordWriter::Clock clock;         // the writers' monotonic clock
        RecordWriter::WriteFunction write; // the writers' write call
    };

    static constexpr std::uint32_t kDefaultLimit = 1000;
    // A page stays well below the 64 MiB message size even when its records carry large raw bytes.
    static constexpr std::size_t kMaxPageBytes = 48u << 20;

    // directory : the store directory; the files live in "<directory>/records"
    // capBytes : cap on the total size of the records files; 0 keeps nothing
    // ageDays : age limit of a records file; 0 means none
    RecordStore(std::string directory, std::uint64_t capBytes, std::uint32_t ageDays, Options options = {});
    // Closes the unfinished writers a last time; what they still cannot write is logged as lost.
    ~RecordStore() override;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // The writer of a kept job, continuing its sidecar when one parses (its count goes on) and
    // adding the capture's starting anchor. Creates "<directory>/records" (0700) when missing.
    // Throws INTERNAL when the directory or the files cannot be made.
    std::shared_ptr<RecordWriter> open(const engine::JobID& job, const v1::DecodeConfig& config,
                                       const v1::DecoderManifest& manifest, const engine::CaptureID& capture,
                                       const std::optional<engine::CaptureAnchor>& anchor);

    // Stored records that pass every filter of `query`, newest first, at most its limit (1000 when
    // 0) and at most kMaxPageBytes of encoded records, with the anchors of their jobs. Never fails.
    v1::RecordPage query(const v1::RecordQuery& query) const;

    // Removes whole jobs: records files older than the age limit, then the oldest until the
    // records files fit the cap. A job whose writer is open is never removed. Then closes again
    // the writers whose close could not write everything (a full disk may have room now).
    void retain();

    // RecordsView: one RECORDS resource per readable sidecar, in job id order.
    std::vector<v1::Resource> resources() override;
    std::optional<v1::Resource> resource(std::string_view jobID) override;
    std::optional<std::string> localPath(std::string_view jobID) override;

    const std::string& directory() const { return directory_; }
    std::uint64_t capBytes() const { return capBytes_; }
    std::uint32_t ageDays() const { return ageDays_; }
    const std::string& recordsDirectory() const { return recordsDirectory_; }

private:
    struct Listed {
        std::string path;
        RecordSidecar sidecar;
    };

    // Writers whose close could not write everything, kept open until a later close finishes them.
    struct Unfinished {
        std::mutex mutex;
        std::vector<std::shared_ptr<RecordWriter>> writers;
    };

    void closeUnfinished();
    void removeOld();
    std::vector<std::string> sidecarPaths() const;
    std::vector<Listed> sidecars() const;
    std::string recordsPath(std::string_view jobID) const;
    v1::Resource resourceOf(const RecordSidecar& sidecar) const;
    bool spanCanMatch(const v1::RecordQuery& query, const RecordSidecar& sidecar) const;

    const std::string directory_;
    const std::string recordsDirectory_;
    const std::uint64_t capBytes_;
    const std::uint32_t ageDays_;
    const Options options_;
    const std::shared_ptr<spdlog::logger> log_;
    // Shared with the writers, which leave it when they close, so it outlives the store if need be.
    const std::shared_ptr<OpenRecordWriters> open_ = std::make_shared<OpenRecordWriters>();
    const std::shared_ptr<Unfinished> unfinished_ = std::make_shared<Unfinished>();
    // Held by retention throughout and by open while it marks its job, so no writer opens on files
    // that retention is removing.
    std::mutex retaining_;
};

} // namespace corvane::server
