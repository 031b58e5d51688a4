#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

// A range of capture sample indices lost because the capture's block ring was full.
struct CaptureGap {
    std::uint64_t fromSample = 0;
    std::uint64_t samples = 0;

    // The first sample after the gap.
    std::uint64_t toSample() const noexcept { return fromSample + samples; }

    friend bool operator==(const CaptureGap&, const CaptureGap&) noexcept = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::CaptureGap> {
    std::size_t operator()(const corvane::engine::CaptureGap& gap) const noexcept {
        std::size_t seed = 0;
        corvane::engine::hashField(seed, gap.fromSample);
        corvane::engine::hashField(seed, gap.samples);
        return seed;
    }
};
