#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "EngineCore/GainValue.hpp"
#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

// One gain a job asks for: the element's name and the value.
struct GainRequest {
    std::string element;
    GainValue value;

    friend bool operator==(const GainRequest&, const GainRequest&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::GainRequest> {
    std::size_t operator()(const corvane::engine::GainRequest& request) const noexcept {
        std::size_t seed = std::hash<std::string>{}(request.element);
        corvane::engine::hashField(seed, request.value);
        return seed;
    }
};
