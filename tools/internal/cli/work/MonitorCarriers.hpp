#pragma once

#include "internal/ui/Style.hpp"

#include <corvane/v1/telemetry.pb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The parsed command line of one monitor run.
struct MonitorOptions {
    std::vector<std::string> parts; // member bands when the band named is a group
    std::string rangeInput;         // the range as typed, or the band's display name
    uint64_t minHz = 0;
    uint64_t maxHz = 0;
    std::chrono::nanoseconds forDur{0}; // 0: until interrupted
    double minSNR = 8.0;
    std::chrono::nanoseconds minHold{0};
    double skirtDb = 25.0;
    bool takeOver = false;
    std::string device;
    std::string deviceID;
};

// One carrier of the log.
struct MonitorCarrier {
    std::string id;
    uint64_t centerHz = 0; // of its strongest sighting
    uint32_t bwHz = 0;     // of its strongest sighting
    double firstS = 0;
    double lastS = 0;
    double peakSNR = 0;
    uint32_t looks = 0;
    uint32_t looksPossible = 0;
    size_t sighted = 0;       // its place in first-sighting order
    std::vector<double> hits; // every sighting, seconds since the start
    bool announced = false;
    uint64_t announcedHz = 0;

    // Eight fractions of the watched time: how much of each eighth it was heard.
    std::array<double, 8> activity(double watchedS, double rowsPerSecond) const;
    // min(held, looks / possible looks × last sighting); none when looks were not counted.
    std::optional<double> onAirSeconds() const;
};

// The carriers of one run, keyed by id, with the ids in first-sighting order.
struct MonitorLog {
    std::map<std::string, MonitorCarrier> carriers;
    std::vector<std::string> ids;
    // The carriers by centre, so a sighting looks only at those near it. The map's nodes never
    // move, so a move keeps these valid; a copy would not.
    std::multimap<uint64_t, MonitorCarrier*> byCentre;

    MonitorLog() = default;
    MonitorLog(MonitorLog&&) = default;
    MonitorLog& operator=(MonitorLog&&) = default;
    MonitorLog(const MonitorLog&) = delete;
    MonitorLog& operator=(const MonitorLog&) = delete;

    // The nearest known carrier within tolerance of the detection; the earlier wins a tie.
    MonitorCarrier* nearest(const v1::Detection& d);
    // Folds one sighting at now seconds; the carrier it landed on.
    MonitorCarrier& fold(const v1::Detection& d, double now);
    // The largest possible looks / last sighting over every carrier; 0 when none counted.
    double rowsPerSecond() const;
};

// Only detections inside the watched range belong to this run: other jobs' detections reach an
// unscoped subscription too.
bool inWatchedRange(const v1::Detection& d, const MonitorOptions& o);

struct MonitorFiltered {
    std::vector<const MonitorCarrier*> kept;
    int weak = 0;
    int brief = 0;
    int skirt = 0;
};
MonitorFiltered filterMonitorCarriers(const MonitorLog& log, const MonitorOptions& o);

// "m:ss" of the seconds rounded to the nearest.
std::string mmss(double seconds);
// The first alias of the plan channel within 6 kHz, else "-".
std::string monitorChannel(uint64_t hz);
std::string onAirCell(const MonitorCarrier& c);
// "  0:12  446.0625 MHz  pmr3  21 dB" in the error-stream style.
std::string liveLine(const ui::Style& style, const MonitorCarrier& c, double now, const MonitorOptions& o);
std::string hiddenReasons(int weak, int brief, int skirt, const MonitorOptions& o);
std::string monitorArg(const MonitorOptions& o);

} // namespace corvane::tools::cli
