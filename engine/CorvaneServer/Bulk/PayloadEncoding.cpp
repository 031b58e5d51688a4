#include "CorvaneServer/Bulk/PayloadEncoding.hpp"

#include "common/DBU8.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "EngineCore/DSP/Kernels/VectorClones.hpp"

namespace corvane::server::PayloadEncoding {

namespace {

constexpr bool bigEndianHost = std::endian::native == std::endian::big;

std::uint16_t littleEndian(std::uint16_t value) noexcept {
    if constexpr (bigEndianHost)
        return static_cast<std::uint16_t>((value >> 8) | (value << 8));
    return value;
}

// Exact halves-away-from-zero rounding of a float below 2^31 in magnitude, as std::lround gives,
// in a form the compiler vectorises: the truncated value, plus the sign of a dropped fraction of
// half or more (the fraction, a float minus its integer part, and its double are exact, so twice it
// truncates to -1, 0 or 1). Adding 0.5 first would round 0.49999997 up.
std::int32_t roundHalfAway(float v) noexcept {
    const auto whole = static_cast<std::int32_t>(v);
    const float fraction = v - static_cast<float>(whole);
    return whole + static_cast<std::int32_t>(fraction + fraction);
}

// Internal, so that the loops inline them (an exported function may be interposed under -fPIC).
std::uint8_t toU8(float dB) noexcept {
    // std::min and std::max pass a NaN through (single min/max instructions); it becomes 0 after.
    const float v = std::min(std::max((dB + common::DBU8::offset) * common::DBU8::scale, 0.0f), 255.0f);
    return static_cast<std::uint8_t>(roundHalfAway(std::isnan(v) ? 0.0f : v));
}

// On the magnitude's bits, where the vectoriser emits plain integer min and compare: float clamps
// and NaN tests became chains of masked compares there, twice the work of a plain converter. For
// a non-negative float the bit patterns order as the values, so holding them at 1.0's bits holds
// the value at 1 (infinity included); NaN is the only pattern above infinity's. The product is
// at most 32767, where adding the float just below one half and truncating rounds halves away
// from zero exactly (one half itself would round 0.49999997 up).
std::int16_t toS16(float x) noexcept {
    constexpr std::uint32_t oneBits = 0x3f800000u, infinityBits = 0x7f800000u;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    const float held = std::bit_cast<float>(std::min(magnitude, oneBits));
    const auto whole = static_cast<std::int32_t>(held * 32767.0f + 0.49999997f);
    const std::int32_t value = (bits >> 31) != 0 ? -whole : whole;
    return static_cast<std::int16_t>(magnitude > infinityBits ? 0 : value);
}

} // namespace

std::uint8_t dbToU8(float dB) noexcept {
    return toU8(dB);
}

std::int16_t audioToS16(float x) noexcept {
    return toS16(x);
}

CORVANE_VECTOR_CLONES std::size_t encodeDBU8(std::span<const float> row, std::span<std::byte> out) noexcept {
    const std::size_t n = std::min(row.size(), out.size());
    const float* in = row.data();
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = toU8(in[i]);
    return n;
}

std::size_t encodeF32(std::span<const float> values, std::span<std::byte> out) noexcept {
    const std::size_t n = std::min(values.size(), out.size() / sizeof(float));
    if constexpr (bigEndianHost) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto word = std::bit_cast<std::uint32_t>(values[i]);
            for (std::size_t b = 0; b < 4; ++b)
                out[4 * i + b] = static_cast<std::byte>(word >> (8 * b));
        }
    } else if (n > 0) {
        std::memcpy(out.data(), values.data(), n * sizeof(float));
    }
    return n * sizeof(float);
}

CORVANE_VECTOR_CLONES std::size_t encodeS16(std::span<const float> samples,
                                            std::span<std::byte> out) noexcept {
    const std::size_t n = std::min(samples.size(), out.size() / sizeof(std::int16_t));
    const float* in = samples.data();
    std::byte* bytes = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t value = littleEndian(static_cast<std::uint16_t>(toS16(in[i])));
        std::memcpy(bytes + 2 * i, &value, sizeof value);
    }
    return n * sizeof(std::int16_t);
}

} // namespace corvane::server::PayloadEncoding
