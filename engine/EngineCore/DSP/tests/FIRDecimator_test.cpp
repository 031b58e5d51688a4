/*
 * Holds both decimating filters against reference, a plain convolution over the whole stream
 * summed in double precision. The same noise is fed in blocks of different sizes, so the history a
 * filter carries from one process call to the next has to make the block borders invisible. The
 * other tests settle how many outputs a call gives, what reset clears and which misuse stops the
 * process.
 */
#include "EngineCore/DSP/Filters/FIRDecimator.hpp"
#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Filters/RealFIRDecimator.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane::engine {
namespace {

std::vector<float> realNoise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = unit(rng);
    }
    return v;
}

// The stream as one convolution with T − 1 zeros before it, kept every D-th output.
std::vector<float> reference(const std::vector<float>& x, const std::vector<float>& taps, int64_t d) {
    const auto t = static_cast<int64_t>(taps.size());
    std::vector<float> padded(static_cast<std::size_t>(t - 1), 0.0f);
    padded.insert(padded.end(), x.begin(), x.end());
    std::vector<float> out;
    // An output exists only where all t taps fit. With 1000 samples, 41 taps and d = 5 the padded
    // stream has 1040 values and gives 200 outputs, the first of them at x[0].
    for (int64_t i = 0; i * d + t <= static_cast<int64_t>(padded.size()); ++i) {
        double sum = 0.0;
        for (int64_t j = 0; j < t; ++j) {
            // The taps are applied without reversing them. That equals a convolution here because
            // the lowPass designs are symmetric.
            sum += static_cast<double>(taps[j]) * padded[i * d + j];
        }
        out.push_back(static_cast<float>(sum));
    }
    return out;
}

std::vector<float> runReal(RealFIRDecimator& f, const std::vector<float>& x, int64_t block) {
    std::vector<float> out, chunk(static_cast<std::size_t>(f.maxOutput()));
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block)) {
        // The last piece may be shorter: 1000 samples in blocks of 7 end with one of 6.
        const auto n = std::min<int64_t>(block, static_cast<int64_t>(x.size() - at));
        const int64_t k = f.process(x.data() + at, n, chunk.data());
        EXPECT_LE(k, f.maxOutput());
        out.insert(out.end(), chunk.begin(), chunk.begin() + k);
    }
    return out;
}

void expectClose(const std::vector<float>& a, const std::vector<float>& b, double tolerance) {
    // Sizes come first, since the loop indexes b by the length of a. A fatal failure leaves this
    // helper only, not the test that called it.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], tolerance) << i;
    }
}

TEST(RealFIRDecimator, BlocksOfAnySizeGiveTheOneStream) {
    const auto taps = FIRDesign::lowPass(3000, 48000, 41);
    const auto x = realNoise(1000, 1);
    const auto expected = reference(x, taps, 5);
    // The constructor's last argument is the largest block allowed, not a fixed one: `odd` is
    // built for 100 and fed 7 at a time, which is no multiple of the decimation 5.
    RealFIRDecimator whole(taps, 5, 1000), blocks(taps, 5, 100), odd(taps, 5, 100);
    expectClose(runReal(whole, x, 1000), expected, 1e-5);
    expectClose(runReal(blocks, x, 100), expected, 1e-5);
    expectClose(runReal(odd, x, 7), expected, 1e-5);
}

TEST(FIRDecimator, SplitAndInterleavedPathsMatchTheReferencePerComponent) {
    const auto taps = FIRDesign::lowPass(20000, 240000, 45);
    const auto re = realNoise(1000, 2), im = realNoise(1000, 3);
    const auto expectedRe = reference(re, taps, 10), expectedIm = reference(im, taps, 10);
    for (int64_t block : {1000, 100, 13}) {
        SCOPED_TRACE(block);
        // New filters for each block size, because the history of the previous round would change
        // the first outputs.
        FIRDecimator split(taps, 10, 1000), interleaved(taps, 10, 1000);
        std::vector<float> outRe, outIm, outIQRe, outIQIm;
        std::vector<float> bRe(split.maxOutput()), bIm(split.maxOutput()), iq(2 * block),
            bIQ(2 * split.maxOutput());
        for (int64_t at = 0; at < 1000; at += block) {
            const int64_t n = std::min<int64_t>(block, 1000 - at);
            const int64_t k = split.process(re.data() + at, im.data() + at, n, bRe.data(), bIm.data());
            outRe.insert(outRe.end(), bRe.begin(), bRe.begin() + k);
            outIm.insert(outIm.end(), bIm.begin(), bIm.begin() + k);
            for (int64_t i = 0; i < n; ++i) {
                // The same samples go in once as two arrays and once as pairs, so both paths can
                // be held to one reference.
                iq[2 * i] = re[at + i];
                iq[2 * i + 1] = im[at + i];
            }
            const int64_t m = interleaved.processInterleaved(iq.data(), n, bIQ.data());
            for (int64_t i = 0; i < m; ++i) {
                outIQRe.push_back(bIQ[2 * i]);
                outIQIm.push_back(bIQ[2 * i + 1]);
            }
        }
        expectClose(outRe, expectedRe, 1e-5);
        expectClose(outIm, expectedIm, 1e-5);
        expectClose(outIQRe, expectedRe, 1e-5);
        expectClose(outIQIm, expectedIm, 1e-5);
    }
}

TEST(FIRDecimator, OutputPatternOfSmallBlocks) {
    // D = 4, blocks of 3: 1, 1, 1, 0 and again: 3 outputs per 12 inputs.
    FIRDecimator complexFilter(std::vector<float>(4, 0.25f), 4, 3);
    RealFIRDecimator realFilter(std::vector<float>(4, 0.25f), 4, 3);
    const float in[6] = {};
    float out[8];
    // Outputs fall on inputs 0, 4, 8, 12 and so on. The blocks cover 0–2, 3–5, 6–8 and 9–11, so
    // the fourth one contains none. The input is all zeros because only the counts matter.
    const int64_t pattern[] = {1, 1, 1, 0, 1, 1, 1, 0};
    for (int64_t expected : pattern) {
        EXPECT_EQ(complexFilter.process(in, in, 3, out, out + 4), expected);
        EXPECT_EQ(realFilter.process(in, 3, out), expected);
    }
    // D = 1: one output per input, the first one at once.
    RealFIRDecimator unit(FIRDesign::lowPass(1000, 48000, 31), 1, 8);
    EXPECT_EQ(unit.process(in, 1, out), 1);
    // count 0 returns 0 and changes nothing.
    EXPECT_EQ(unit.process(in, 0, out), 0);
    EXPECT_EQ(unit.process(in, 1, out), 1);
}

TEST(FIRDecimator, ResetReturnsToAFreshHistory) {
    const auto taps = FIRDesign::lowPass(3000, 48000, 21);
    const auto x = realNoise(300, 4);
    RealFIRDecimator f(taps, 3, 300), fresh(taps, 3, 300);
    // 77 is no multiple of 3, so the filter stops partway through a decimation step. reset has to
    // clear that position as well as the stored samples, and the tolerance of 0.0 lets no trace of
    // either remain.
    runReal(f, realNoise(77, 5), 77);
    f.reset();
    expectClose(runReal(f, x, 300), runReal(fresh, x, 300), 0.0);
}

TEST(FIRDecimatorDeathTest, MisuseStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four is refused for three taps: the decimation may not exceed the tap count. The next line
    // covers zero.
    EXPECT_DEATH(RealFIRDecimator(std::vector<float>(3, 1.0f), 4, 10), "decimation");
    EXPECT_DEATH(FIRDecimator(std::vector<float>(5, 1.0f), 0, 10), "decimation");
    RealFIRDecimator f(std::vector<float>(5, 0.2f), 1, 10);
    std::vector<float> in(11), out(11);
    // Both vectors hold 11 values, so the count above maxBlock is the only thing wrong with the
    // call.
    EXPECT_DEATH(f.process(in.data(), 11, out.data()), "maxBlock");
}

} // namespace
} // namespace corvane::engine
