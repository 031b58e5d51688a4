#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/GainState.hpp"

namespace corvane::engine {

// What a capture reports about itself at one moment.
struct CaptureSnapshot {
    std::uint64_t centerHz = 0;   // as last set on the radio
    std::uint64_t sampleRate = 0; // as last set on the radio
    bool detached = false;        // the radio is gone and not re-found
    CaptureAnchor anchor;         // the newest; before the first block the initial one (host time 0)
    std::vector<GainState> gains; // as the radio reports them

    friend bool operator==(const CaptureSnapshot&, const CaptureSnapshot&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::CaptureSnapshot> {
    std::size_t operator()(const corvane::engine::CaptureSnapshot& snapshot) const noexcept;
};
