/*
 * Hashes a frequency range from its lower end, then folds in the upper, so equal ranges hash
 * alike.
 */
#include "EngineCore/FrequencyRange.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t std::hash<corvane::engine::FrequencyRange>::operator()(
    const corvane::engine::FrequencyRange& range) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(range.minHz);
    corvane::engine::hashField(seed, range.maxHz);
    return seed;
}
