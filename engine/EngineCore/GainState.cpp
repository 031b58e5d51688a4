/*
 * Hashes an applied gain from its element name, then folds in the hash of its value.
 */
#include "EngineCore/GainState.hpp"

#include "EngineCore/Hashing.hpp"

std::size_t
std::hash<corvane::engine::GainState>::operator()(const corvane::engine::GainState& state) const noexcept {
    std::size_t seed = std::hash<std::string>{}(state.element);
    corvane::engine::hashField(seed, state.value);
    return seed;
}
