#pragma once

#include <cstdint>

#include "EngineCore/SampleTime.hpp"

namespace corvane::server {

// One signal a sweep or a monitor found.
struct ScanHit {
    std::uint64_t centerHz = 0;
    std::uint32_t bandwidthHz = 0;
    double snrDB = 0.0;
    double floorDBFS = 0.0;
    std::uint32_t looks = 0;
    std::uint32_t looksPossible = 0;
    engine::SampleTime firstSeen;
    engine::SampleTime lastSeen;
};

} // namespace corvane::server
