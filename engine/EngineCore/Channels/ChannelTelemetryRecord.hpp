#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// One meter or squelch record of a channel, a fixed-size plain value copied whole from the
// capture's DSP thread to the channel's drain task. Build it with every field named: a defaulted
// `time` draws a fresh capture identifier, which the sample path must not do.
struct ChannelTelemetryRecord {
    enum class Kind : std::uint8_t { meter = 0, squelch = 1 };

    // The kind of a raw value; nothing for any value but 0 and 1.
    static std::optional<Kind> kindFromRaw(std::uint8_t raw) noexcept;

    static constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();

    Kind kind = Kind::meter;
    SampleTime time; // first sample of the block the record describes
    float powerDBFS = notMeasured;
    float snrDB = notMeasured;         // NaN without a band floor
    bool squelchOpen = false;          // meter: the state; squelch: the state after the change
    std::uint64_t openSamples = 0;     // closing record: capture samples of the transmission
    float peakSNRDB = notMeasured;     // closing record
    float peakPowerDBFS = notMeasured; // closing record
    float audioDBFS = notMeasured;     // meter: audio RMS since the previous meter record
    float audioPeakDBFS = notMeasured; // meter
    float deviationHz = notMeasured;   // meter: NFM, WFM
    float freqErrorHz = notMeasured;   // meter: while the squelch is open
};

} // namespace corvane::engine
