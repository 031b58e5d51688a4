/*
 * Folds the scalar fields, the anchor, the gain count and then each gain in vector order into one
 * seed, covering the same fields the defaulted equality compares.
 */
#include "EngineCore/Capture/CaptureSnapshot.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t std::hash<corvane::engine::CaptureSnapshot>::operator()(
    const corvane::engine::CaptureSnapshot& snapshot) const noexcept {
    using corvane::engine::hashField;
    std::size_t seed = 0;
    hashField(seed, snapshot.centerHz);
    hashField(seed, snapshot.sampleRate);
    hashField(seed, snapshot.detached);
    hashField(seed, snapshot.anchor);
    hashField(seed, snapshot.gains.size());
    for (const auto& gain : snapshot.gains) {
        hashField(seed, gain);
    }
    return seed;
}
