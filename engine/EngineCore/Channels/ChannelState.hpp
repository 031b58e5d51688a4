#pragma once

#include <cstdint>

namespace corvane::engine {

// Whether a channel's slice lies inside its capture.
enum class ChannelState : std::uint8_t {
    active,       // its DSP core runs on every block
    outOfCapture, // after a move or rate change it no longer fits: settings kept, nothing processed
};

} // namespace corvane::engine
