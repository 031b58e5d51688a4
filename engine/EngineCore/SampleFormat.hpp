#pragma once

#include <cstdint>

namespace corvane::engine {

// Layout of one sample: interleaved I/Q pairs for the four complex formats, one real float for f32.
enum class SampleFormat : std::uint8_t {
    cu8,  // unsigned 8-bit, centred on 127.5
    cs8,  // signed 8-bit
    cs16, // signed 16-bit little-endian
    cf32, // 32-bit float
    f32,  // one real 32-bit float
};

constexpr std::int64_t bytesPerSample(SampleFormat format) noexcept {
    switch (format) {
    case SampleFormat::cu8:
    case SampleFormat::cs8:
        return 2;
    case SampleFormat::cs16:
    case SampleFormat::f32:
        return 4;
    case SampleFormat::cf32:
        return 8;
    }
    return 0;
}

constexpr bool isComplex(SampleFormat format) noexcept {
    return format != SampleFormat::f32;
}

} // namespace corvane::engine
