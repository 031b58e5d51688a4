// A channel's parts as the library lists them: rows grouped by calendar day, and their words.
#pragma once

#include "CorvaneClient/Recordings/RecordingPages.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

struct PartRowWords {
    std::string starts;
    std::string length;
    std::string peak;
    std::string size;
    friend bool operator==(const PartRowWords&, const PartRowWords&) = default;
};

// One recorded part as a library row.
struct PartRow {
    // Where the row stands among its recording's rows of the day.
    enum class Bracket { none, first, middle, last };
    std::string uri;
    std::string recordingURI;
    std::string jobID;
    int64_t part = 0;
    std::optional<RecordingTime> startedAt;
    double seconds = 0;
    std::optional<double> peakDBFS;
    std::optional<int64_t> clippedMs;
    uint64_t bytes = 0;
    Bracket bracket = Bracket::none;
    bool gapBefore = false; // opens a recording that is not the day's first
    std::vector<double> gapFractions;

    const std::string& id() const { return uri; }
    bool hasGaps() const { return !gapFractions.empty(); }
    bool clipped() const { return clippedMs && *clippedMs > 0; }
    PartRowWords words(const date::time_zone* zone) const;
    friend bool operator==(const PartRow&, const PartRow&) = default;
};

// A part's start on the day strip, 0 to 1.
struct DayMark {
    std::string uri;
    double fraction = 0;
    friend bool operator==(const DayMark&, const DayMark&) = default;
};

struct DayRows {
    std::string id; // "yyyy-MM-dd" of the day's start, or "undated"
    std::string title;
    bool earlier = false;
    std::string headWords;
    std::string earlierWords;
    std::vector<PartRow> rows;
    std::vector<DayMark> marks;

    // Every row's uri, oldest part first; rows without a start first of all.
    std::vector<std::string> playOrder() const;
    friend bool operator==(const DayRows&, const DayRows&) = default;
};

struct PartTableRow {
    std::string label;
    std::string value;
    friend bool operator==(const PartTableRow&, const PartTableRow&) = default;
};

struct PartInspectorWords {
    std::string heading;
    std::string time;
    std::vector<PartTableRow> levels;
    bool clipped = false;
    std::optional<std::string> clippedSentence;
    std::optional<std::string> droppedSentence;
    std::vector<PartTableRow> recording;
    std::string playAll;
    std::string deleteLine;
    friend bool operator==(const PartInspectorWords&, const PartInspectorWords&) = default;
};

} // namespace corvane::app
