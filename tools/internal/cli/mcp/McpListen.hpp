#pragma once

#include <corvane/v1/jobs.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// The meter readings of one listening window. NaN stands for "not set" and is written as null.
struct MeterStats {
    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

    int64_t Samples = 0;
    double MinPowerDbfs = kUnset;
    double MaxPowerDbfs = kUnset;
    double MeanPowerDbfs = kUnset;
    double SquelchOpenFraction = 0; // a count of open readings until finish
    double SquelchDb = kUnset;      // the channel's threshold; NaN with the squelch off
    bool OpenAtEnd = false;
    bool OpenAtStart = false;

    // The eight keys in field order.
    nlohmann::ordered_json toJSON() const;
};

// What a window of telemetry on one channel adds up to: the transmissions, the meter, the tone.
struct ListenSummary {
    v1::Transcript transcript;
    MeterStats meter;
    std::optional<v1::SubAudible> tone;
    uint64_t rate = 0; // the capture's sample rate; 0 when unknown
    double sumPower = 0;
    double openSum = 0;
    int64_t openN = 0;
    bool open = false;
    bool sawOpen = false;

    void apply(const v1::TelemetryMsg& msg);
    void finish();
};

// The prose of a finished summary; what is "146.520 MHz NFM".
std::string summaryText(const ListenSummary& s, const std::string& what, std::chrono::nanoseconds window);
// The CTCSS or DCS line corv tune prints, after a newline; empty without a tone.
std::string toneLine(const ListenSummary& s);

// A longer window is refused: that is a job.
inline constexpr double kMaxListenSeconds = 300;

} // namespace corvane::tools::cli
