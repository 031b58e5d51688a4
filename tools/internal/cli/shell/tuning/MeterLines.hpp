#pragma once

#include "internal/ui/Style.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

using WallClock = std::chrono::system_clock;

// Recent signal powers, oldest first, never more than 8 s behind the newest.
struct MeterHistory {
    std::vector<WallClock::time_point> at;
    std::vector<double> db;

    void add(WallClock::time_point t, double level);
    // Eight buckets of one second ending at t, each the highest fraction in it; empty without pairs.
    std::vector<double> fracs(WallClock::time_point t) const;
};

// The live view's meter block on standard error: redrawn in place on a terminal, else at most one
// line a second.
struct MeterSink {
    std::ostream* w = nullptr;
    ui::Style style;
    bool tty = false;
    int lastRows = 0;
    std::vector<int> lastLens;
    WallClock::time_point last{};
    MeterHistory history;
    std::function<WallClock::time_point()> now; // absent: the system clock

    std::string line(uint64_t hz, v1::DemodMode mode, const v1::Meter* meter, bool onAirKnown,
                     uint64_t onAirSeconds, double squelchDb);
    void write(const std::string& block);
    void clear();
};

std::string meterRenderHistory(const ui::Style& style, uint64_t hz, v1::DemodMode mode,
                               const v1::Meter* meter, const std::vector<double>& fracs, bool onAirKnown,
                               uint64_t onAirSeconds, double squelchDb);
std::string meterLine(uint64_t hz, v1::DemodMode mode, const v1::Meter* meter, bool onAirKnown,
                      uint64_t onAirSeconds);
std::string meterGate(const v1::Meter* meter, bool onAirKnown, uint64_t onAirSeconds);
// Two rows (signal, audio) joined by a newline, or empty on narrow terminals and without audio levels.
std::string meterDetail(const ui::Style& style, const v1::Meter* meter, const std::vector<double>& fracs,
                        double squelchDb);
// Cells from -90 dBFS (empty) to 0 dBFS (full), with a marker at mark; empty for width 0.
std::string meterBar(const ui::Style& style, bool open, int width, double level, double mark);
std::string fmtMeterDb(double dbfs);

struct OnAir {
    bool known = false;
    uint64_t seconds = 0;
};
OnAir onAirSince(const v1::SampleTime* opened, const v1::SampleTime* now, uint64_t rate);

struct StartTime {
    WallClock::time_point at{};
    bool known = false;
};
StartTime transmissionStart(const v1::SquelchTransition* transition, const v1::SampleTime* time,
                            const v1::CaptureAnchor* anchor);

// "-" when unknown or negative, "12.3 s" below a minute, "1:15.3" from there.
std::string fmtDuration(double seconds);

// One finished transmission.
struct Transmission {
    double seconds = 0; // NaN when unknown
    double peakSNR = 0;
    double peakDbfs = 0;
    WallClock::time_point start{};
    bool startKnown = false;

    std::string render(const ui::Style& style) const;
};

struct SubAudibleKey {
    int kind = 0; // 0: no tone
    double std = 0;
    uint32_t code = 0;
    bool inverted = false;
    bool operator==(const SubAudibleKey&) const = default;
};

// Reports a sub-audible tone when it first appears or changes.
struct SubAudibleTracker {
    SubAudibleKey last;
    bool haveLast = false;

    struct Reported {
        std::string text;
        bool reported = false;
    };
    Reported line(const v1::SubAudible* tone, const ui::Style& style);
};

// Hysteresis for the clipping notice: on after 1 s at 0.01 %, off after 2 s below 0.005 %.
struct ClipHold {
    bool shown = false;
    std::string captureID;
    uint64_t runStart = 0;
    bool running = false;

    // True only at the onset of a notice.
    bool fold(const v1::CaptureLevel* level, const v1::SampleTime* time, uint64_t rate);
};

} // namespace corvane::tools::cli
