/*
 * Moves samples from a ring into a device's buffer and applies a gain limited to 0 to 1.
 */
#include "EngineCore/Sinks/AudioRender.hpp"

#include <cstring>

namespace corvane::engine {

float clampedVolume(double volume) noexcept {
    if (volume >= 1.0) {
        return 1.0f;
    }
    if (!(volume > 0.0)) {
        return 0.0f;
    }
    return static_cast<float>(volume);
}

std::int64_t renderAudio(FloatRing& ring, std::span<float> out, float volume,
                         std::atomic<std::uint64_t>& underruns) noexcept {
    const std::int64_t taken = ring.pop(out);
    const auto frames = static_cast<std::int64_t>(out.size());
    if (taken < frames) {
        // Asked for 256 samples with 200 in the ring, the buffer gets 200 samples and 56 zeros,
        // and the count rises by one, not by 56.
        underruns.fetch_add(1, std::memory_order_relaxed);
        std::memset(out.data() + taken, 0, static_cast<std::size_t>(frames - taken) * sizeof(float));
    }
    if (volume != 1.0f) {
        for (std::int64_t i = 0; i < taken; ++i) {
            out[static_cast<std::size_t>(i)] *= volume;
        }
    }
    return taken;
}

} // namespace corvane::engine
