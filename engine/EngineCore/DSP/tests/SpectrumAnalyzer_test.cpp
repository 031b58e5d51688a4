/*
 * Checks the forward transform against a DFT summed directly in double precision, then checks the
 * analyzer by feeding it tones whose bin and level are known in advance. Helpers make a block of
 * interleaved I/Q and return one row of dB values per call. The fixture sets the planning rigor,
 * which is static state of FFTPlanCache, before its first test; the death tests run outside that
 * fixture and set it themselves.
 */
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace corvane::engine {
namespace {

class Spectrum : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate); }
};

// count samples of a complex tone at `cyclesPerSample` of the rate, amplitude 1.
std::shared_ptr<SampleStorage> toneBlock(int64_t count, double cyclesPerSample) {
    auto s = SampleStorage::make(count, SampleFormat::cf32);
    auto* iq = static_cast<float*>(s->base());
    for (int64_t k = 0; k < count; ++k) {
        iq[2 * k] = static_cast<float>(std::cos(2.0 * std::numbers::pi * cyclesPerSample * k));
        iq[2 * k + 1] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cyclesPerSample * k));
    }
    return s;
}

std::vector<float> analyze(SpectrumAnalyzer& a, const SampleStorage& block) {
    std::vector<float> row(static_cast<std::size_t>(a.size()));
    a.analyze(block.view(), row);
    return row;
}

TEST_F(Spectrum, ForwardIsTheUnnormalisedDFTForAnyAlignment) {
    constexpr int64_t n = 16;
    FFTPlan plan(n);
    EXPECT_EQ(plan.log2Size(), 4);
    // One spare float in front, so the second pass runs on arrays that are not 64-byte aligned.
    std::vector<float> re(n + 1), im(n + 1), outRe(n + 1), outIm(n + 1);
    // Fills n + 1 values, because the shifted pass reads elements 1 to 16.
    for (int64_t k = 0; k <= n; ++k) {
        re[k] = static_cast<float>(std::sin(0.7 * k) + 0.1 * k);
        im[k] = static_cast<float>(std::cos(1.3 * k));
    }
    for (int shift : {0, 1}) {
        plan.forward(re.data() + shift, im.data() + shift, outRe.data() + shift, outIm.data() + shift);
        for (int64_t f = 0; f < n; ++f) {
            std::complex<double> sum = 0.0;
            for (int64_t k = 0; k < n; ++k) {
                // The negative exponent is the forward direction and nothing divides by n, so a
                // scaled or conjugated transform would miss these sums by far more than 1e-4.
                sum += std::complex<double>(re[k + shift], im[k + shift]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * f * k / n);
            }
            EXPECT_NEAR(outRe[f + shift], sum.real(), 1e-4) << shift << " " << f;
            EXPECT_NEAR(outIm[f + shift], sum.imag(), 1e-4) << shift << " " << f;
        }
    }
}

TEST_F(Spectrum, SizesAndOffset) {
    // 4 is a power of two but below the minimum of 8; 12 is large enough but not a power of two.
    EXPECT_FALSE(FFTPlan::isValidSize(4));
    EXPECT_FALSE(FFTPlan::isValidSize(12));
    EXPECT_TRUE(FFTPlan::isValidSize(8));
    EXPECT_TRUE(FFTPlan::isValidSize(16384));
    EXPECT_NO_THROW(SpectrumAnalyzer(8));
    SpectrumAnalyzer large(16384);
    EXPECT_EQ(large.size(), 16384);
    EXPECT_NEAR(SpectrumAnalyzer(1024).offsetDB(), -54.19, 0.005);
    // A Hann window over 1024 samples sums to 512, so a tone of amplitude 1 peaks at 512 in the
    // unnormalised transform and this offset brings it to 0 dB.
    EXPECT_NEAR(SpectrumAnalyzer(1024).offsetDB(), -20.0 * std::log10(512.0), 1e-4);
}

TEST_F(Spectrum, TonesLandOnTheirBins) {
    constexpr int64_t n = 1024;
    SpectrumAnalyzer a(n);
    struct Row {
        double cyclesPerSample;
        int64_t bin;
    };
    // Rows run from the lowest frequency up with 0 Hz at n / 2, so the bin is n / 2 +
    // cyclesPerSample * n: 512 + 0.25 * 1024 = 768, which is 3n / 4.
    for (const Row& row : {Row{0.25, 3 * n / 4}, Row{-0.25, n / 4}, Row{0.0, n / 2}}) {
        SCOPED_TRACE(row.bin);
        const auto spectrum = analyze(a, *toneBlock(n, row.cyclesPerSample));
        EXPECT_NEAR(spectrum[row.bin], 0.0f, 0.01f);
        // The Hann window puts −6 dB in each neighbour and nothing measurable further out.
        EXPECT_NEAR(spectrum[row.bin + 1], -6.02f, 0.01f);
        EXPECT_LT(spectrum[row.bin + 5], -100.0f);
    }
    // All-zero input must still give a finite level: -200 dB before the offset, about -254.19 dB
    // after it.
    SampleStorage zeros(n, SampleFormat::cf32);
    for (float v : analyze(a, zeros)) {
        ASSERT_NEAR(v, -200.0f + a.offsetDB(), 0.01f);
    }
}

TEST_F(Spectrum, OnlyTheFirstNSamplesCount) {
    SpectrumAnalyzer a(64);
    const auto exact = toneBlock(64, 0.125);
    const auto longer = toneBlock(100, 0.125);
    auto* iq = static_cast<float*>(longer->base());
    // Floats 128 to 199 are samples 64 to 99, just past the 64 the analyzer may use.
    for (int k = 128; k < 200; ++k) {
        iq[k] = 5.0f;
    }
    EXPECT_EQ(analyze(a, *exact), analyze(a, *longer));
    // The largest size, too: the tone at +rate/4 reads 0 dB at 3N/4.
    SpectrumAnalyzer large(16384);
    EXPECT_NEAR(analyze(large, *toneBlock(16384, 0.25))[3 * 16384 / 4], 0.0f, 0.01f);
}

TEST(SpectrumDeathTest, BadSizesAndShortBuffersStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FFTPlan(4), "power of two");
    EXPECT_DEATH(SpectrumAnalyzer(12), "power of two");
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    SpectrumAnalyzer a(8);
    SampleStorage shortBlock(7, SampleFormat::cf32);
    std::vector<float> row(8);
    EXPECT_DEATH(a.analyze(shortBlock.view(), row), "fewer than N");
}

} // namespace
} // namespace corvane::engine
