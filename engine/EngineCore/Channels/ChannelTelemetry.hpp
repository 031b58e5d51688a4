#pragma once

#include <cstdint>
#include <limits>
#include <variant>

#include "EngineCore/DSP/Tones/SubAudibleResult.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

inline constexpr double telemetryNotMeasured = std::numeric_limits<double>::quiet_NaN();

// One periodic meter reading of a channel. Levels are NaN where not measured.
struct ChannelMeterTelemetry {
    SampleTime time;
    double powerDBFS = telemetryNotMeasured;
    double snrDB = telemetryNotMeasured;
    bool squelchOpen = false;
    double audioDBFS = telemetryNotMeasured;
    double audioPeakDBFS = telemetryNotMeasured;
    double deviationHz = telemetryNotMeasured;
    double freqErrorHz = telemetryNotMeasured;

    friend bool operator==(const ChannelMeterTelemetry&, const ChannelMeterTelemetry&) = default;
};

// A squelch transition; on a close, how long it stayed open and the peaks seen meanwhile.
struct ChannelSquelchTelemetry {
    SampleTime time;
    bool open = false;
    std::uint64_t openSamples = 0;
    double peakSNRDB = telemetryNotMeasured;
    double peakPowerDBFS = telemetryNotMeasured;

    friend bool operator==(const ChannelSquelchTelemetry&, const ChannelSquelchTelemetry&) = default;
};

// The sub-audible tone or code heard on the channel, or that none is heard.
struct ChannelSubAudibleTelemetry {
    SampleTime time;
    SubAudibleResult result;

    friend bool operator==(const ChannelSubAudibleTelemetry&, const ChannelSubAudibleTelemetry&) = default;
};

// A channel's telemetry item: the cases meter, squelch and subAudible, in that order.
using ChannelTelemetry =
    std::variant<ChannelMeterTelemetry, ChannelSquelchTelemetry, ChannelSubAudibleTelemetry>;

} // namespace corvane::engine
