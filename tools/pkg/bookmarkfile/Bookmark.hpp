#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::tools::bookmarks {

// A named frequency in bookmarks.json, the file the desktop app shares.
struct Bookmark {
    std::string ID; // the entry's key in the file, "bm_" + a ULID for ids the tool makes
    std::string Name;
    uint64_t Hz = 0;
    std::string Mode; // a mode word; the bookmarks command stores the wire enum name (NFM)
    uint32_t BandwidthHz = 0;
    int64_t UpdatedNs = 0; // Unix nanoseconds of the last change
    // Written only when not empty or 0.
    std::string Tone; // as readTone accepts it
    std::string Note;
    std::vector<std::string> Tags;
    int64_t OffsetHz = 0; // repeater offset, negative below
    std::string Duplex;
    // Keys of the entry the tool does not know, kept as read so a save loses nothing.
    std::map<std::string, nlohmann::json> Extra;

    bool operator==(const Bookmark&) const = default;
};

} // namespace corvane::tools::bookmarks
