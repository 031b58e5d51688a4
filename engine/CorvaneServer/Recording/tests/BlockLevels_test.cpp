// The vector-wide block kernels, and each form of the audio conversion this processor runs, against
// plain per-sample loops: every length around the lane width, values at and past full scale, rounding
// halves, NaN and infinities.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "CorvaneServer/Recording/BlockLevels.hpp"

namespace corvane::server {
namespace {

// The expected conversion: clamp, scale by 32767, then round halves away from zero by adding a
// signed half and truncating. A scaled 1.5 gives 2 and -1.5 gives -2; -1.0 maps to -32767, so
// -32768 never appears.
std::int16_t referenceSample(float v) {
    // Must come before the clamp, because fmin and fmax return their other operand for a NaN and
    // would turn it into full scale.
    if (!(v == v))
        return 0;
    v = std::fmax(-1.0f, std::fmin(1.0f, v));
    const float scaled = v * 32767.0f;
    return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}

std::vector<float> mixed(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.3f, 1.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> special = {
        nan, inf, -inf, 1.0f, -1.0f, 0.5f / 32767.0f, -0.5f / 32767.0f, -0.0f, 1.5f / 32767.0f, 0.99999f};
    std::vector<float> out(count);
    // Special values sit at indices 3, 8, 13 and so on. A step of 5 shares no factor with lane
    // widths of 4, 8 or 16, so they move through all lane positions in longer blocks.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = i % 5 == 3 ? special[(i / 5) % special.size()] : value(random);
    return out;
}

TEST(BlockLevelsTest, EveryAudioConversionMatchesThePlainLoopAtEveryLength) {
    auto converters = audioConverters();
    // The public entry point is held to the same results as the individual forms.
    converters.push_back({"convertAudio", convertAudio});
    for (const auto& converter : converters) {
        SCOPED_TRACE(converter.name);
        for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 17u, 31u, 33u, 4099u, 70001u}) {
            const auto audio = mixed(count, static_cast<unsigned>(count));
            // Two spare bytes follow the block; the first is checked afterwards to catch a write
            // past the end.
            std::vector<std::uint8_t> out(2 * count + 2, 0xAB);
            const BlockLevels levels = converter.convert(audio.data(), count, out.data());
            double sum = 0;
            float peak = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int16_t want = referenceSample(audio[i]);
                const auto got = static_cast<std::int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
                ASSERT_EQ(got, want) << "sample " << i << " of " << count << " = " << audio[i];
                // Levels are taken from the clamped value, so an infinity counts as 1 and a NaN as
                // 0.
                const float v = audio[i] == audio[i] ? std::fmax(-1.0f, std::fmin(1.0f, audio[i])) : 0.0f;
                sum += static_cast<double>(v) * v;
                peak = std::fmax(peak, v * v);
            }
            EXPECT_EQ(out[2 * count], 0xAB) << "wrote past the block";
            // The peak must match exactly because a maximum does not depend on order. The sum may
            // be added up in another order, so it gets a relative tolerance that becomes absolute
            // below 1.
            EXPECT_EQ(levels.peakSquared, peak) << count;
            EXPECT_NEAR(levels.sumSquares, sum, 1e-5 * std::max(sum, 1.0)) << count;
        }
    }
}

TEST(BlockLevelsTest, IQLevelsMatchThePlainLoopAndANaNIsNeverThePeak) {
    for (const std::size_t pairs : {0u, 1u, 7u, 8u, 9u, 16385u, 40000u}) {
        auto iq = mixed(2 * pairs, static_cast<unsigned>(pairs) + 1);
        double sum = 0;
        float peak = 0;
        for (std::size_t i = 0; i < pairs; ++i) {
            // One NaN or infinity would make the whole sum non-finite, so the pair is replaced in
            // the input itself, before both computations see it.
            if (std::isinf(iq[2 * i]) || std::isinf(iq[2 * i + 1]) || std::isnan(iq[2 * i]) ||
                std::isnan(iq[2 * i + 1]))
                iq[2 * i] = iq[2 * i + 1] = 0.25f; // the sum is checked on finite blocks
            const float s = iq[2 * i] * iq[2 * i] + iq[2 * i + 1] * iq[2 * i + 1];
            sum += s;
            peak = std::fmax(peak, s);
        }
        const BlockLevels levels = iqLevels(iq.data(), pairs);
        EXPECT_EQ(levels.peakSquared, peak) << pairs;
        EXPECT_NEAR(levels.sumSquares, sum, 1e-5 * std::max(sum, 1.0)) << pairs;
    }
    // A pair whose sum of squares rounds differently with the multiply and add fused: every clone,
    // in its vector blocks and in the tail after them, rounds each square first.
    const std::pair<std::size_t, std::size_t> placed[] = {{1, 0}, {16, 3}, {17, 16}}; // pairs, at
    for (const auto& [pairs, at] : placed) {
        std::vector<float> iq(2 * pairs, 0.0f);
        // The first square is 1 + 2^-11 + 2^-24, a tie that rounds down to 1 + 2^-11, and adding
        // 2^-26 then changes nothing. Fusing that square into the addition keeps the 2^-24, and
        // the sum rounds up to the next float instead.
        iq[2 * at] = 1.0f + 0x1p-12f;
        iq[2 * at + 1] = 0x1p-13f;
        EXPECT_EQ(iqLevels(iq.data(), pairs).peakSquared, 0x1.002p+0f) << pairs << " pairs, at " << at;
    }
    // The NaNs fall in the second half of pair 8 and the first half of pair 30. The other pairs
    // give 0.25 + 0.25 = 0.5, which must remain the peak.
    std::vector<float> withNaN(64, 0.5f);
    withNaN[17] = std::numeric_limits<float>::quiet_NaN();
    withNaN[60] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(iqLevels(withNaN.data(), 32).peakSquared, 0.5f);
}

} // namespace
} // namespace corvane::server
