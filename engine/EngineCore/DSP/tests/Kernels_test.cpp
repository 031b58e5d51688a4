#include "EngineCore/DSP/Kernels.hpp"
#include "EngineCore/DSP/PortableKernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

constexpr int64_t kN = 1003; // not a multiple of any SIMD width, so the tails run too

struct Inputs {
    std::vector<float> a, b, iq, iq2, phase, power, db, taps, x;
    std::vector<uint8_t> u8;
    std::vector<int8_t> s8;
    std::vector<int16_t> s16;

    Inputs() {
        std::mt19937 rng(20261215);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto fill = [&](std::vector<float>& v, int64_t n, auto gen) {
            v.resize(static_cast<std::size_t>(n));
            for (auto& e : v) {
                e = gen();
            }
        };
        fill(a, kN, [&] { return unit(rng); });
        fill(b, kN, [&] { return unit(rng); });
        fill(iq, 2 * kN, [&] { return unit(rng); });
        fill(iq2, 2 * kN, [&] { return unit(rng); });
        fill(phase, kN, [&] { return 8.0f * unit(rng); });
        fill(power, kN,
             [&] { return std::pow(10.0f, 12.0f * unit(rng)) * (unit(rng) > -0.9f ? 1.0f : 0.0f); });
        fill(db, kN, [&] { return 60.0f * unit(rng); });
        fill(taps, 31, [&] { return unit(rng); });
        fill(x, kN, [&] { return unit(rng); });
        std::uniform_int_distribution<int> byte(0, 255), sbyte(-128, 127), word(-32768, 32767);
        for (int64_t i = 0; i < 2 * kN; ++i) {
            u8.push_back(static_cast<uint8_t>(byte(rng)));
            s8.push_back(static_cast<int8_t>(sbyte(rng)));
            s16.push_back(static_cast<int16_t>(word(rng)));
        }
    }
};

using Run = std::function<void(std::vector<float>& out)>;

struct AgreementRow {
    std::string operation;
    double tolerance; // largest allowed |vector − portable|
    int64_t outputSize;
    Run vector;
    Run portable;
};

// The same body once per family: `K` names the family inside it.
#define BOTH(...)                                                                                            \
    [&](std::vector<float>& out) {                                                                           \
        namespace K = Kernels;                                                                               \
        __VA_ARGS__;                                                                                         \
    },                                                                                                       \
        [&](std::vector<float>& out) {                                                                       \
            namespace K = PortableKernels;                                                                   \
            __VA_ARGS__;                                                                                     \
        }

TEST(Kernels, BothFamiliesAgreeOnTheSameRandomInputs) {
    const Inputs in;
    const float* a = in.a.data();
    const float* b = in.b.data();
    const int64_t n = kN;
    const int64_t firOut = (n - 31) / 4 + 1;
    const std::complex<float> step = std::polar(1.0f, 0.37f);
    std::vector<float> paired(64, 0.0f); // the 31 taps paired, padded to 64: each window reads 32 samples
    const int64_t pairedOut = (n - 32) / 4 + 1;
    for (int j = 0; j < 31; ++j) {
        paired[2 * j] = paired[2 * j + 1] = in.taps[j];
    }

    const std::vector<AgreementRow> rows = {
        {"convertCU8", 0, 2 * n, BOTH(K::convertCU8(in.u8.data(), out.data(), 2 * n))},
        {"convertCS8", 0, 2 * n, BOTH(K::convertCS8(in.s8.data(), out.data(), 2 * n))},
        {"convertCS16", 0, 2 * n, BOTH(K::convertCS16(in.s16.data(), out.data(), 2 * n))},
        {"countAtRailsCU8", 0, 2,
         BOTH(auto r = K::countAtRailsCU8(in.u8.data(), 2 * n); out = {float(r.clipped), r.peak})},
        {"countAtRailsCS8", 0, 2,
         BOTH(auto r = K::countAtRailsCS8(in.s8.data(), 2 * n); out = {float(r.clipped), r.peak})},
        {"countAtRailsCS16", 0, 2,
         BOTH(auto r = K::countAtRailsCS16(in.s16.data(), 2 * n); out = {float(r.clipped), r.peak})},
        {"countAtRailsCF32", 0, 2,
         BOTH(auto r = K::countAtRailsCF32(in.iq.data(), 2 * n); out = {float(r.clipped), r.peak})},
        {"clear", 0, n, BOTH(out.assign(n, 5.0f); K::clear(out.data(), n))},
        {"copy", 0, n, BOTH(K::copy(a, out.data(), n))},
        {"add", 0, n, BOTH(K::add(a, b, out.data(), n))},
        {"multiply", 0, n, BOTH(K::multiply(a, b, out.data(), n))},
        {"scaleAdd", 0, n, BOTH(K::scaleAdd(a, 3.5f, -0.25f, out.data(), n))},
        {"clip", 0, n, BOTH(K::clip(a, -0.5f, 0.25f, out.data(), n))},
        {"maxInPlace", 0, n, BOTH(out.assign(a, a + n); K::maxInPlace(out.data(), b, n))},
        {"mean", 1e-6, 1, BOTH(out = {K::mean(a, n)})},
        {"meanSquare", 1e-6, 1, BOTH(out = {K::meanSquare(a, n)})},
        {"maxMagnitude", 0, 1, BOTH(out = {K::maxMagnitude(a, n)})},
        {"max", 0, 1, BOTH(out = {K::max(a, n)})},
        {"min", 0, 1, BOTH(out = {K::min(a, n)})},
        {"deinterleave", 0, 2 * n, BOTH(K::deinterleave(in.iq.data(), out.data(), out.data() + n, n))},
        {"interleave", 0, 2 * n, BOTH(K::interleave(a, b, out.data(), n))},
        {"magnitude", 1e-6, n, BOTH(K::magnitude(a, b, out.data(), n))},
        {"magnitudeSquared", 1e-6, n, BOTH(K::magnitudeSquared(a, b, out.data(), n))},
        {"complexMultiply", 1e-6, 2 * n,
         BOTH(K::complexMultiply(a, b, in.x.data(), in.phase.data(), out.data(), out.data() + n, n))},
        {"complexMultiply conjugateB", 1e-6, 2 * n,
         BOTH(K::complexMultiply(a, b, in.x.data(), in.phase.data(), out.data(), out.data() + n, n, true))},
        {"atan2", 1e-6, n, BOTH(K::atan2(a, b, out.data(), n))},
        {"sincos", 1e-5, 2 * n, BOTH(K::sincos(in.phase.data(), out.data(), out.data() + n, n))},
        {"hannWindow", 0, n, BOTH(K::hannWindow(out.data(), n))},
        {"powerToDB", 1e-3, n, BOTH(K::powerToDB(in.power.data(), out.data(), n))},
        {"powerToDB floor -90", 1e-3, n, BOTH(K::powerToDB(in.power.data(), out.data(), n, -90.0f))},
        {"dbToPower", 0, n, BOTH(K::dbToPower(in.db.data(), out.data(), n))},
        {"firDecimate", 1e-5, 2 * firOut,
         BOTH(K::firDecimate(a, b, in.taps.data(), 31, 4, out.data(), out.data() + firOut, firOut))},
        {"firDecimateReal", 1e-5, firOut,
         BOTH(K::firDecimateReal(a, in.taps.data(), 31, 4, out.data(), firOut))},
        {"onePoleLowPass", 0, n + 1,
         BOTH(float state = 0.3f; K::onePoleLowPass(a, out.data(), n, 0.05f, state); out[n] = state)},
        {"firDecimateInterleaved", 1e-5, 2 * firOut,
         BOTH(K::firDecimateInterleaved(in.iq.data(), in.taps.data(), 31, 4, out.data(), firOut))},
        {"firDecimatePaired", 1e-5, 2 * pairedOut,
         BOTH(K::firDecimatePaired(in.iq.data(), paired.data(), 64, 4, out.data(), pairedOut))},
        {"rotateInterleaved", 1e-5, 2 * 256 + 2,
         BOTH(std::complex<float> phasor = std::polar(1.0f, 0.5f);
              K::rotateInterleaved(in.iq.data(), out.data(), 256, phasor, step); out[512] = phasor.real();
              out[513] = phasor.imag())},
        {"multiplyConjugateInterleaved", 1e-6, 2 * n,
         BOTH(K::multiplyConjugateInterleaved(in.iq.data(), in.iq2.data(), out.data(), n))},
        {"atan2Interleaved", 1e-6, n, BOTH(K::atan2Interleaved(in.iq.data(), out.data(), n))},
        {"magnitudeInterleaved", 1e-6, n, BOTH(K::magnitudeInterleaved(in.iq.data(), out.data(), n))},
    };
#undef BOTH

    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        std::vector<float> vector(static_cast<std::size_t>(row.outputSize), -7.0f);
        std::vector<float> portable(static_cast<std::size_t>(row.outputSize), -7.0f);
        row.vector(vector);
        row.portable(portable);
        ASSERT_EQ(vector.size(), portable.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < vector.size(); ++i) {
            ASSERT_FALSE(std::isnan(vector[i])) << "at " << i;
            worst = std::max(worst, std::fabs(static_cast<double>(vector[i]) - portable[i]));
        }
        EXPECT_LE(worst, row.tolerance);
    }
}

TEST(Kernels, ConversionsAreExact) {
    const uint8_t u8[] = {0, 127, 128, 255};
    const int8_t s8[] = {-128, 127};
    const int16_t s16[] = {-32768, 32767};
    using ConvertU8 = void (*)(const uint8_t*, float*, int64_t);
    for (ConvertU8 convert : {ConvertU8{Kernels::convertCU8}, ConvertU8{PortableKernels::convertCU8}}) {
        float out[4];
        convert(u8, out, 4);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_FLOAT_EQ(out[1], -0.0039215689f);
        EXPECT_FLOAT_EQ(out[2], 0.0039215689f);
        EXPECT_EQ(out[3], 1.0f);
        std::vector<uint8_t> all(256);
        std::vector<float> converted(256);
        for (int v = 0; v < 256; ++v) {
            all[v] = static_cast<uint8_t>(v);
        }
        convert(all.data(), converted.data(), 256);
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(converted[v], kCU8ToFloat[v]) << v;
            ASSERT_EQ(kCU8ToFloat[v], static_cast<float>((v - 127.5) / 127.5)) << v;
        }
    }
    for (auto convert : {Kernels::convertCS8, PortableKernels::convertCS8}) {
        float out[2];
        convert(s8, out, 2);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 0.9921875f);
    }
    for (auto convert : {Kernels::convertCS16, PortableKernels::convertCS16}) {
        float out[2];
        convert(s16, out, 2);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 32767.0f / 32768.0f);
    }
}

struct RailRow {
    const char* name;
    std::function<RailCount(bool vectorFamily)> count;
    RailCount expected;
};

template <typename T> std::function<RailCount(bool)> rails(std::vector<T> values) {
    return [values](bool vectorFamily) {
        const auto n = static_cast<int64_t>(values.size());
        if constexpr (std::is_same_v<T, uint8_t>) {
            return vectorFamily ? Kernels::countAtRailsCU8(values.data(), n)
                                : PortableKernels::countAtRailsCU8(values.data(), n);
        } else if constexpr (std::is_same_v<T, int8_t>) {
            return vectorFamily ? Kernels::countAtRailsCS8(values.data(), n)
                                : PortableKernels::countAtRailsCS8(values.data(), n);
        } else if constexpr (std::is_same_v<T, int16_t>) {
            return vectorFamily ? Kernels::countAtRailsCS16(values.data(), n)
                                : PortableKernels::countAtRailsCS16(values.data(), n);
        } else {
            return vectorFamily ? Kernels::countAtRailsCF32(values.data(), n)
                                : PortableKernels::countAtRailsCF32(values.data(), n);
        }
    };
}

TEST(Kernels, RailCounters) {
    const std::vector<RailRow> rows = {
        {"cu8 (0, 128) counts, peak 1", rails<uint8_t>({0, 128}), {1, 1.0f}},
        {"cu8 both rails count once", rails<uint8_t>({0, 255, 128, 128}), {1, 1.0f}},
        {"cu8 all 128", rails<uint8_t>({128, 128, 128, 128}), {0, 0.5f / 127.5f}},
        {"cu8 odd trailing value ignored", rails<uint8_t>({128, 128, 0}), {0, 0.5f / 127.5f}},
        {"cu8 one value", rails<uint8_t>({0}), {0, 0.0f}},
        {"cu8 empty", rails<uint8_t>({}), {0, 0.0f}},
        {"cu8 low side", rails<uint8_t>({100, 140}), {0, 27.5f / 127.5f}},
        {"cs8 -128 reads 1", rails<int8_t>({-128, 0, 3, 4}), {1, 1.0f}},
        {"cs8 127", rails<int8_t>({127, 127}), {1, 127.0f / 128.0f}},
        {"cs8 inside", rails<int8_t>({5, -3}), {0, 5.0f / 128.0f}},
        {"cs8 negative side", rails<int8_t>({-9, -3}), {0, 9.0f / 128.0f}},
        {"cs16 -32768", rails<int16_t>({-32768, 0}), {1, 1.0f}},
        {"cs16 32767", rails<int16_t>({1, 32767, 2, 2}), {1, 32767.0f / 32768.0f}},
        {"cs16 inside", rails<int16_t>({100, -200}), {0, 200.0f / 32768.0f}},
        {"cf32 (1, 0) counts", rails<float>({1.0f, 0.0f}), {1, 1.0f}},
        {"cf32 inside", rails<float>({0.5f, -0.99f}), {0, 0.99f}},
        {"cf32 over full scale", rails<float>({-1.5f, 0.2f, 0.1f, 0.1f}), {1, 1.5f}},
        {"cf32 empty", rails<float>({}), {0, 0.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.count(true), row.expected);
        EXPECT_EQ(row.count(false), row.expected);
    }
}

TEST(Kernels, EmptyVectorsAndEdgeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float one = 1.0f;
    // Both families: statistics of nothing.
    EXPECT_EQ(Kernels::max(&one, 0), -inf);
    EXPECT_EQ(PortableKernels::max(&one, 0), -inf);
    EXPECT_EQ(Kernels::min(&one, 0), inf);
    EXPECT_EQ(PortableKernels::min(&one, 0), inf);
    for (auto stat : {Kernels::mean, PortableKernels::mean, Kernels::meanSquare, PortableKernels::meanSquare,
                      Kernels::maxMagnitude, PortableKernels::maxMagnitude}) {
        EXPECT_EQ(stat(&one, 0), 0.0f);
    }
    for (auto toDB : {Kernels::powerToDB, PortableKernels::powerToDB}) {
        const float power[] = {0.0f, 1.0f, -3.0f};
        float out[3];
        toDB(power, out, 3, -200.0f);
        EXPECT_NEAR(out[0], -200.0f, 1e-3);
        EXPECT_NEAR(out[1], 0.0f, 1e-3);
        EXPECT_NEAR(out[2], -200.0f, 1e-3);
    }
    EXPECT_EQ(Kernels::onePoleCoefficient(0.0, 48000.0), 1.0f);
    EXPECT_EQ(Kernels::onePoleCoefficient(4000.0, 0.0), 1.0f);
    EXPECT_NEAR(Kernels::onePoleCoefficient(4000.0, 48000.0), 1.0 - std::exp(-2.0 * std::numbers::pi / 12.0),
                1e-7);

    const float theta = 0.7f;
    const float re = std::cos(theta), im = std::sin(theta);
    for (auto multiply : {Kernels::complexMultiply, PortableKernels::complexMultiply}) {
        float outRe = 0.0f, outIm = 0.0f;
        multiply(&re, &im, &re, &im, &outRe, &outIm, 1, true);
        EXPECT_NEAR(outRe, 1.0f, 1e-6);
        EXPECT_NEAR(outIm, 0.0f, 1e-6);
    }
    // atan2's quadrants and signed zeros, in both forms.
    const double pi = std::numbers::pi;
    const float ys[] = {0.0f, 0.0f, -0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 3.0f};
    const float xs[] = {0.0f, -1.0f, -1.0f, 0.0f, 0.0f, -1.0f, -1.0f, 1e-3f};
    float iq[16];
    for (int i = 0; i < 8; ++i) {
        iq[2 * i] = xs[i];
        iq[2 * i + 1] = ys[i];
    }
    for (bool vectorFamily : {true, false}) {
        float split[8], interleaved[8];
        (vectorFamily ? Kernels::atan2 : PortableKernels::atan2)(ys, xs, split, 8);
        (vectorFamily ? Kernels::atan2Interleaved : PortableKernels::atan2Interleaved)(iq, interleaved, 8);
        for (int i = 0; i < 8; ++i) {
            const double expected = std::atan2(static_cast<double>(ys[i]), static_cast<double>(xs[i]));
            EXPECT_NEAR(split[i], expected, 1e-6) << i;
            EXPECT_NEAR(interleaved[i], expected, 1e-6) << i;
            EXPECT_EQ(std::signbit(split[i]), std::signbit(expected)) << i;
        }
    }
    EXPECT_NEAR(std::atan2(-0.0, -1.0), -pi, 1e-12); // the reference itself: atan2(−0, −1) = −π

    float window[4] = {9, 9, 9, 9};
    Kernels::hannWindow(window, 0);
    EXPECT_EQ(window[0], 9.0f);
    Kernels::hannWindow(window, 4);
    EXPECT_EQ(window[0], 0.0f);
    EXPECT_NEAR(window[1], 0.5f, 1e-7);
    EXPECT_EQ(window[2], 1.0f);
}

TEST(KernelsDeathTest, NegativeCountStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float x = 0.0f;
    EXPECT_DEATH(Kernels::clear(&x, -1), "negative");
    EXPECT_DEATH(PortableKernels::clear(&x, -1), "negative");
}

} // namespace
} // namespace corvane::engine
