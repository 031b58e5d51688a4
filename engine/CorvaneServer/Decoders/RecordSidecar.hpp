#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneServer/Recording/StoredAnchor.hpp"

namespace corvane::server {

// The JSON file beside a kept job's records file ("<base>.json"): who made the records, how many
// there are, and the anchors that date them.
struct RecordSidecar {
    std::string jobID;
    std::string decoder;
    std::string version;
    std::string config; // the job's DecodeConfig in the proto3 JSON mapping
    std::int64_t createdAtNs = 0;
    std::string captureID; // the capture the job decodes now
    std::vector<StoredAnchor> anchors;
    std::uint64_t count = 0; // records appended over the job's life, buffered ones included

    // Strict reading: every member is required with its JSON type and range (nlohmann would
    // otherwise convert numbers silently), an anchor's capture_id may be missing but not null,
    // unknown keys are ignored. None, with `error` set, for anything else.
    static std::optional<RecordSidecar> parse(std::string_view text, std::string& error);
    // Reads and parses `path`; none with `error` set when it cannot be read (`readable` false) or
    // does not parse.
    static std::optional<RecordSidecar> read(const std::string& path, std::string& error, bool& readable);

    // Pretty-printed JSON with sorted keys; an anchor without a capture id has no such key.
    std::string encode() const;
    // Replaces "<base>.json" whole, mode 0600, synced to the disk when `durable`. Throws
    // PrivateFileError.
    static void write(const RecordSidecar& sidecar, const std::string& base, bool durable = true);

    // The capture an anchor belongs to: its own, or the sidecar's.
    const std::string& captureOf(const StoredAnchor& anchor) const {
        return anchor.captureID ? *anchor.captureID : captureID;
    }

    friend bool operator==(const RecordSidecar&, const RecordSidecar&) = default;
};

} // namespace corvane::server
