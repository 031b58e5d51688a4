/*
 * Hashes a gain value: one constant for automatic, which has no dB to read, otherwise the fixed
 * dB.
 */
#include "EngineCore/GainValue.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t
std::hash<corvane::engine::GainValue>::operator()(const corvane::engine::GainValue& value) const noexcept {
    if (value.isAutomatic())
        return 0x5bd1e995;
    std::size_t seed = 1;
    corvane::engine::hashField(seed, *value.dB());
    return seed;
}
