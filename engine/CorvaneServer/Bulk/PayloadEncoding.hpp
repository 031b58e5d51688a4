#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::server {

// The byte forms of bulk frame payloads, little-endian on every host. Each block form writes as
// many whole values as fit `out`, returns the bytes written, and allocates nothing.
namespace PayloadEncoding {

// DB_U8 (common/DBU8.hpp): round((dB + offset) x scale), in float, with halves away from zero,
// held to 0 ... 255; NaN gives 0.
std::uint8_t dbToU8(float dB) noexcept;
std::size_t encodeDBU8(std::span<const float> row, std::span<std::byte> out) noexcept;

// Float32 values as they are (DB_F32 rows, F32 audio, raw cf32 IQ).
std::size_t encodeF32(std::span<const float> values, std::span<std::byte> out) noexcept;

// S16: x x 32767 (a float product) rounded with halves away from zero, x held to -1 ... 1, so -32768 never
// occurs; NaN gives 0 (a silent sample, not a full-scale click).
std::int16_t audioToS16(float x) noexcept;
std::size_t encodeS16(std::span<const float> samples, std::span<std::byte> out) noexcept;

} // namespace PayloadEncoding

} // namespace corvane::server
