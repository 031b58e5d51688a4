#pragma once

#include <limits>

#include "EngineCore/Channels/ChannelTelemetryRecord.hpp"

namespace corvane::engine {

// A record about the block at `at`, with every field its kind does not fill NaN (or 0).
inline ChannelTelemetryRecord blockRecord(ChannelTelemetryRecord::Kind kind, const SampleTime& at,
                                          float powerDBFS, float snrDB, bool squelchOpen) noexcept {
    constexpr float notMeasured = std::numeric_limits<float>::quiet_NaN();
    return ChannelTelemetryRecord{
        .kind = kind,
        .time = at,
        .powerDBFS = powerDBFS,
        .snrDB = snrDB,
        .squelchOpen = squelchOpen,
        .openSamples = 0,
        .peakSNRDB = notMeasured,
        .peakPowerDBFS = notMeasured,
        .audioDBFS = notMeasured,
        .audioPeakDBFS = notMeasured,
        .deviationHz = notMeasured,
        .freqErrorHz = notMeasured,
    };
}

} // namespace corvane::engine
