#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "common/DBU8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace corvane::server {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The rules as written in float arithmetic, with std::lround for halves away from zero.
std::uint8_t referenceU8(float dB) {
    if (std::isnan(dB))
        return 0;
    // Bounded first: std::lround of a value beyond long is unspecified.
    const long v = std::lround(std::clamp((dB + common::DBU8::offset) * common::DBU8::scale, -1.0f, 256.0f));
    return static_cast<std::uint8_t>(std::clamp<long>(v, 0, 255));
}

std::int16_t referenceS16(float x) {
    if (std::isnan(x))
        return 0;
    return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

// Evenly spread values, every rounding boundary (halfway(m) for m in 0 ... steps) with its two
// float neighbours, where adding 0.5 before truncating rounds wrongly, and random bit patterns (NaNs and
// infinities among them).
template <typename Halfway> std::vector<float> sweep(float lo, float hi, int steps, Halfway halfway) {
    std::vector<float> values;
    for (int i = 0; i <= 20000; ++i)
        values.push_back(lo + (hi - lo) * static_cast<float>(i) / 20000);
    for (int m = 0; m <= steps; ++m) {
        const float k = halfway(m);
        values.insert(values.end(), {k, std::nextafter(k, -inf), std::nextafter(k, inf)});
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i)
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    return values;
}

TEST(PayloadEncoding, DBU8Cases) {
    struct Case {
        float dB;
        std::uint8_t byte;
    };
    for (const Case c :
         {Case{-120.0f, 0}, Case{-119.75f, 1}, Case{-119.8f, 0}, Case{-200.0f, 0}, Case{-inf, 0},
          Case{nan, 0}, Case{-0.25f, 240}, Case{0.0f, 240}, Case{7.25f, 255}, Case{7.0f, 254},
          Case{6.76f, 254}, Case{7.5f, 255}, Case{300.0f, 255}, Case{inf, 255}}) {
        SCOPED_TRACE(c.dB);
        EXPECT_EQ(PayloadEncoding::dbToU8(c.dB), c.byte);
    }
    // The level every code decodes to encodes back to that code.
    for (int code = 0; code < 256; ++code) {
        const float dB = static_cast<float>(code) * common::DBU8::step - common::DBU8::offset;
        EXPECT_EQ(PayloadEncoding::dbToU8(dB), code) << code;
    }
}

TEST(PayloadEncoding, S16Cases) {
    struct Case {
        float x;
        std::int16_t value;
    };
    for (const Case c :
         {Case{1.5f, 32767}, Case{-1.5f, -32767}, Case{0.5f, 16384}, Case{-0.5f, -16384}, Case{nan, 0},
          Case{-nan, 0}, Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{inf, 32767}, Case{-inf, -32767},
          Case{0.0f, 0}, Case{-0.0f, 0}, Case{1e-30f, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(PayloadEncoding::audioToS16(c.x), c.value);
    }
}

TEST(PayloadEncoding, BlockFormsMatchTheRulesEverywhere) {
    {
        // Byte k + 0.5 lies half a step above code k, exactly a float.
        const std::vector<float> dB = sweep(-125.0f, 10.0f, 256, [](int k) {
            return (static_cast<float>(k) + 0.5f) * common::DBU8::step - common::DBU8::offset;
        });
        std::vector<std::byte> out(dB.size());
        ASSERT_EQ(PayloadEncoding::encodeDBU8(dB, out), dB.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < dB.size(); ++i)
            wrong += static_cast<std::uint8_t>(out[i]) != referenceU8(dB[i]);
        EXPECT_EQ(wrong, 0u);
    }
    {
        const std::vector<float> x = sweep(-1.1f, 1.1f, 65535, [](int m) {
            return static_cast<float>((static_cast<double>(m - 32768) + 0.5) / 32767.0);
        });
        std::vector<std::byte> out(2 * x.size());
        ASSERT_EQ(PayloadEncoding::encodeS16(x, out), out.size());
        std::size_t wrong = 0, fullNegative = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(out[2 * i]) |
                                                         static_cast<std::uint16_t>(out[2 * i + 1]) << 8);
            wrong += value != referenceS16(x[i]);
            fullNegative += value == -32768;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(fullNegative, 0u);
    }
}

TEST(PayloadEncoding, BytesAreLittleEndianAndStopAtTheOutput) {
    const std::vector<float> values = {0.5f, -1.0f, 0.25f};
    std::vector<std::byte> s16(5, std::byte{0xee});
    EXPECT_EQ(PayloadEncoding::encodeS16(values, s16), 4u) << "whole samples only";
    EXPECT_EQ(s16, (std::vector<std::byte>{std::byte{0x00}, std::byte{0x40}, std::byte{0x01}, std::byte{0x80},
                                           std::byte{0xee}}));

    std::vector<std::byte> f32(11, std::byte{0xee});
    EXPECT_EQ(PayloadEncoding::encodeF32(values, f32), 8u);
    EXPECT_EQ(f32[0], std::byte{0x00});
    EXPECT_EQ(f32[3], std::byte{0x3f}); // 0.5f is 0x3f000000
    EXPECT_EQ(f32[7], std::byte{0xbf}); // -1.0f is 0xbf800000
    EXPECT_EQ(f32[8], std::byte{0xee});

    std::vector<std::byte> u8(2);
    EXPECT_EQ(PayloadEncoding::encodeDBU8(std::vector<float>{-120.0f, 0.0f, 7.5f}, u8), 2u);
    EXPECT_EQ(PayloadEncoding::encodeDBU8({}, u8), 0u);
}

} // namespace
} // namespace corvane::server
