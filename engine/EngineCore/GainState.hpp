#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "EngineCore/GainValue.hpp"

namespace corvane::engine {

// The gain currently applied to one element of a radio.
struct GainState {
    std::string element;
    GainValue value;

    friend bool operator==(const GainState&, const GainState&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::GainState> {
    std::size_t operator()(const corvane::engine::GainState& state) const noexcept;
};
