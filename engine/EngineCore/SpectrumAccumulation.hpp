#pragma once

#include <cstdint>

namespace corvane::engine {

enum class SpectrumAccumulation : std::uint8_t {
    snapshot, // a row is one transform
    mean,     // a row is the mean power of its looks
    max,      // a row is the bin-wise maximum of its looks
};

} // namespace corvane::engine
