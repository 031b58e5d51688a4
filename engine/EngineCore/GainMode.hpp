#pragma once

#include <cstdint>

namespace corvane::engine {

// A channel's automatic-gain setting (its `agc`); `automatic` is the case the wire calls auto.
enum class GainMode : std::uint8_t { manual, automatic };

} // namespace corvane::engine
