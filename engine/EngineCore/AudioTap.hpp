#pragma once

#include <cstdint>

namespace corvane::engine {

// Which output of a channel a sink takes.
enum class AudioTap : std::uint8_t {
    audio = 0, // demodulated audio (channel IQ on a raw-IQ channel), silenced while the squelch is closed
    demod = 1, // the demodulator's raw output, never gated
};

} // namespace corvane::engine
