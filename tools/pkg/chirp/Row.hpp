#pragma once

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::chirp {

namespace v1 = corvane::v1;

// One channel of a CHIRP export, ready to become a bookmark.
struct Row {
    int Line = 0; // where the record starts; the header is line 1
    std::string Name;
    uint64_t Hz = 0;
    v1::DemodMode Mode = v1::DEMOD_MODE_UNSPECIFIED;
    uint32_t BandwidthHz = 0;
    bool ModeFromBand = false; // the file's mode was unknown and the band plan chose one
    std::string Tone;          // as ParseTone accepts it, or empty
    std::string Note;
    std::string Duplex; // "+", "-", "split", "off" or empty
    int64_t OffsetHz = 0;
    std::vector<std::string> Warnings; // what could not be carried over, in the order found

    void warn(std::string text);

    bool operator==(const Row&) const = default;
};

// A record that could not become a bookmark. JSON keys "line" and "reason".
struct Skipped {
    int Line = 0;
    std::string Reason;

    bool operator==(const Skipped&) const = default;
};

} // namespace corvane::tools::chirp
