#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "EngineCore/FloatRing.hpp"

namespace corvane::engine {

// The volume a system-audio sink plays at: 1 for 1 or more, 0 for anything not above 0 (NaN too).
// Written as explicit tests, since std::clamp passes NaN through.
float clampedVolume(double volume) noexcept;

// The system-audio render callback: fills `out` with what the ring holds, then zeros, and counts
// one underrun when it came up short (a pending flush plays a whole buffer of silence). Every
// sample is multiplied by `volume`. Runs on the audio thread: never blocks or allocates.
// Returns the samples taken from the ring.
std::int64_t renderAudio(FloatRing& ring, std::span<float> out, float volume,
                         std::atomic<std::uint64_t>& underruns) noexcept;

} // namespace corvane::engine
