#pragma once

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::app {

// One spectrum row as the app draws it: levels in dB, one per bin the payload held.
struct FFTRow {
    std::uint64_t seq = 0;
    corvane::v1::SampleTime time;
    std::vector<float> levelsDB;
    // Only what the daemon marked under GAP_MARKED; the app adds none for its own drops.
    std::optional<corvane::v1::Gap> gap;
};

} // namespace corvane::app
