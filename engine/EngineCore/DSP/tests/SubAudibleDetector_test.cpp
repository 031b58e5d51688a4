/*
 * Feeds sampled tones through the detector window by window and checks when it claims a tone, what
 * it measures and how sure it is. A detector keeps its phase reference and hop count between
 * calls, so windows must reach it in stream order, kHop samples apart. The steady-tone check is
 * shared by the tones computed here and the one made by sox. Other tests cover the static
 * classification and confidence rules and the merging of a CTCSS result with a DCS result.
 */
#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

constexpr double kRate = 1000.0;
// Deviation that a sample value of 1.0 stands for: a 600 Hz deviation has amplitude 600 / 2500 =
// 0.24.
constexpr double kFullScaleHz = 2500.0;
// Nine windows need 512 + 8 * 128 = 1536 samples, about 1.5 s at kRate, and neighbouring windows
// share 384 samples.
constexpr std::int64_t kWindow = 512;
constexpr std::int64_t kHop = 128;

std::vector<float> tone(double hz, double deviationHz, std::size_t samples) {
    std::vector<float> out(samples);
    for (std::size_t n = 0; n < samples; ++n)
        out[n] = static_cast<float>(deviationHz / kFullScaleHz *
                                    std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate));
    return out;
}

// The results of windows kHop apart over the stream, as the channel's sub-audible task makes them.
std::vector<SubAudibleResult> analyseAll(SubAudibleDetector& detector, const std::vector<float>& stream,
                                         std::size_t windows) {
    std::vector<SubAudibleResult> results;
    for (std::size_t w = 0; w < windows; ++w) {
        const std::size_t at = w * kHop;
        // A short stream ends the run early, so the result may hold fewer entries than windows.
        if (at + kWindow > stream.size())
            break;
        results.push_back(
            detector.analyse(std::span<const float>(stream).subspan(at, kWindow), kFullScaleHz));
    }
    return results;
}

SubAudibleResult withReason(const char* reason) {
    SubAudibleResult r;
    r.reason = reason;
    return r;
}

void expectSteadyClaim(const std::vector<SubAudibleResult>& results, double toneHz, double standardHz) {
    ASSERT_GE(results.size(), 9u);
    EXPECT_EQ(results[0].reason, "no phase reference yet");
    // The tone frequency needs a phase to compare with an earlier window, so the first window can
    // give only a deviation.
    EXPECT_TRUE(std::isnan(results[0].toneHz));
    EXPECT_FALSE(std::isnan(results[0].deviationHz));
    // results[w] is window w + 1 and has w hops behind it, so the 8 hops are first complete at
    // results[8].
    for (int w = 1; w < 8; ++w) {
        EXPECT_EQ(results[w].reason, "settling: " + std::to_string(w) + " of 8 hops") << "window " << w + 1;
        EXPECT_FALSE(results[w].detected);
    }
    const SubAudibleResult& claim = results[8];
    EXPECT_TRUE(claim.detected);
    EXPECT_EQ(claim.reason, "");
    EXPECT_EQ(claim.standardToneHz, standardHz);
    // Far finer than the 1000 / 512 = 1.95 Hz spacing of a 512-point transform.
    EXPECT_NEAR(claim.toneHz, toneHz, 0.05);
    EXPECT_EQ(claim.kind(), SubAudibleKind::ctcss);
}

TEST(SubAudibleDetectorTest, SteadyToneIsClaimedAtTheNinthWindow) {
    SubAudibleDetector detector(kRate);
    const auto results = analyseAll(detector, tone(100.0, 600.0, 4000), 12);
    expectSteadyClaim(results, 100.0, 100.0);
    EXPECT_NEAR(results[8].deviationHz, 600.0, 6.0);
    EXPECT_GT(results[8].toneSNRDB, 20.0);
    EXPECT_NEAR(results[8].confidence, 1.0, 0.01);
}

TEST(SubAudibleDetectorTest, OffStandardTones) {
    struct Case {
        double hz;
        double standard;
        double confidence;
    };
    // 101.2 Hz is outside the 1 Hz tolerance around 100.0, so the tone is still claimed but with
    // no standard and confidence 0. 100.5 Hz uses up half the tolerance and gets 0.5.
    for (Case c : {Case{101.2, 0.0, 0.0}, Case{100.5, 100.0, 0.5}}) {
        SubAudibleDetector detector(kRate);
        const auto results = analyseAll(detector, tone(c.hz, 600.0, 4000), 9);
        expectSteadyClaim(results, c.hz, c.standard);
        EXPECT_NEAR(results[8].confidence, c.confidence, 0.03) << c.hz;
        EXPECT_NEAR(SubAudibleDetector::confidence(30, c.hz, c.standard, 8), c.confidence, 1e-9);
    }
}

TEST(SubAudibleDetectorTest, SilenceAndReset) {
    SubAudibleDetector detector(kRate);
    const auto stream = tone(100.0, 600.0, 4000);
    auto results = analyseAll(detector, stream, 9);
    ASSERT_TRUE(results[8].detected);

    const std::vector<float> zeros(kWindow, 0.0f);
    const SubAudibleResult silent = detector.analyse(zeros, kFullScaleHz);
    EXPECT_EQ(silent.reason, "no energy");
    EXPECT_TRUE(std::isnan(silent.toneHz));
    EXPECT_TRUE(std::isnan(silent.deviationHz));
    EXPECT_TRUE(std::isnan(silent.toneSNRDB));
    // toneHz is NaN in both results, so their equality has to count NaN as equal to NaN.
    EXPECT_EQ(silent, withReason("no energy"));
    // Silence changed nothing: the window a hop after the ninth still claims.
    EXPECT_TRUE(
        detector.analyse(std::span<const float>(stream).subspan(9 * kHop, kWindow), kFullScaleHz).detected);

    std::vector<float> broken(stream.begin(), stream.begin() + kWindow);
    // One NaN sample among 512, or a NaN full scale, is enough to make the window count as having
    // no energy.
    broken[7] = NAN;
    EXPECT_EQ(detector.analyse(broken, kFullScaleHz).reason, "no energy");
    EXPECT_EQ(detector.analyse(std::span<const float>(stream).first(kWindow), NAN).reason, "no energy");

    // Drops the phase reference and the hop count, so the next window counts as the first again.
    detector.reset();
    results = analyseAll(detector, stream, 2);
    EXPECT_EQ(results[0].reason, "no phase reference yet");
    EXPECT_EQ(results[1].reason, "settling: 1 of 8 hops");
}

TEST(SubAudibleDetectorTest, Classification) {
    struct Case {
        double hz;
        double standard;
    };
    // The tolerance is 1 percent of the standard tone: 67.6 is 0.6 from 67.0 and inside 0.67,
    // while 67.7 is 0.7 away and outside. 244.3 is 2.5 from 241.8, beyond 2.418.
    for (Case c : {Case{100.0, 100.0}, Case{100.99, 100.0}, Case{101.01, 0.0}, Case{67.6, 67.0},
                   Case{67.7, 0.0}, Case{241.8, 241.8}, Case{244.3, 0.0}, Case{50.0, 0.0}}) {
        EXPECT_EQ(SubAudibleDetector::classify(c.hz), c.standard) << c.hz;
    }
    EXPECT_DOUBLE_EQ(CTCSS::tolerance(67.0), 0.67);
    EXPECT_DOUBLE_EQ(CTCSS::tolerance(241.8), 2.418);
    EXPECT_DOUBLE_EQ(CTCSS::tolerance(50.0), 0.5);
    EXPECT_NEAR(CTCSS::neighbourGap(0), 2.3, 1e-9);
    EXPECT_NEAR(CTCSS::neighbourGap(37), 8.2, 1e-9);
    // The gap is the distance to the nearer neighbour: index 12 is 100.0 Hz, 2.6 from 97.4 and 3.5
    // from 103.5. An end tone has one neighbour, and index 38, past the last tone, gives 10.0.
    EXPECT_NEAR(CTCSS::neighbourGap(12), 2.6, 1e-9);
    EXPECT_EQ(CTCSS::neighbourGap(38), 10.0);

    struct ConfidenceCase {
        double snr, measured, standard;
        std::int64_t hops;
        double confidence;
    };
    // The first case earns full confidence; each later one weakens one thing: the SNR, the offset
    // from the standard, the number of hops, or having a standard at all.
    for (ConfidenceCase c : {ConfidenceCase{20, 100, 100, 8, 1}, ConfidenceCase{13, 100, 100, 8, 0.5},
                             ConfidenceCase{5, 100, 100, 8, 0}, ConfidenceCase{30, 100.5, 100, 8, 0.5},
                             ConfidenceCase{30, 100, 100, 1, 1.0 / 3}, ConfidenceCase{30, 101.2, 0, 8, 0}}) {
        EXPECT_NEAR(SubAudibleDetector::confidence(c.snr, c.measured, c.standard, c.hops), c.confidence,
                    1e-9);
    }
}

TEST(SubAudibleResultTest, MergedAndSameClaim) {
    SubAudibleResult ctcss;
    ctcss.detected = true;
    ctcss.standardToneHz = 100.0;
    ctcss.toneHz = 100.02;

    DCSResult none;
    EXPECT_EQ(SubAudibleResult::merged(ctcss, none), ctcss);

    DCSResult d023;
    d023.detected = true;
    d023.code = 23;
    d023.deviationHz = 480;
    d023.confidence = 0.9;
    // A DCS lock wins: deviation and confidence come from it, and the tone fields are cleared so
    // that the 100 Hz claim doesn't linger.
    const SubAudibleResult dcs = SubAudibleResult::merged(ctcss, d023);
    EXPECT_EQ(dcs.kind(), SubAudibleKind::dcs);
    EXPECT_EQ(dcs.reason, "DCS lock suppresses the CTCSS claim");
    // detected speaks for the CTCSS claim alone; kind() is what tells that a DCS code was found.
    EXPECT_FALSE(dcs.detected);
    EXPECT_TRUE(std::isnan(dcs.toneHz));
    EXPECT_TRUE(std::isnan(dcs.toneSNRDB));
    EXPECT_EQ(dcs.standardToneHz, 0.0);
    EXPECT_EQ(dcs.deviationHz, 480.0);
    EXPECT_EQ(dcs.confidence, 0.9);
    EXPECT_FALSE(dcs.firstSeen);

    SubAudibleResult other103 = ctcss;
    other103.standardToneHz = 103.5;
    SubAudibleResult same100 = ctcss;
    same100.toneHz = 99.9;
    DCSResult d023inverted = d023;
    d023inverted.inverted = true;
    DCSResult d047 = d023;
    d047.code = 47;
    struct Case {
        SubAudibleResult a, b;
        bool same;
    };
    // A claim is identified by its kind plus its standard tone, or its code and polarity. The
    // measured toneHz, 100.02 against 99.9, doesn't count, and two results without a claim are the
    // same whatever their reasons.
    const std::vector<Case> cases = {
        {ctcss, same100, true},
        {ctcss, other103, false},
        {ctcss, SubAudibleResult{}, false},
        {SubAudibleResult{}, withReason("no energy"), true},
        {dcs, SubAudibleResult::merged(SubAudibleResult{}, d023), true},
        {dcs, SubAudibleResult::merged(ctcss, d023inverted), false},
        {dcs, SubAudibleResult::merged(ctcss, d047), false},
        {dcs, ctcss, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.sameClaim(c.b), c.same);
        EXPECT_EQ(c.b.sameClaim(c.a), c.same);
    }
}

// A tone made by sox rather than by our code.
TEST(SubAudibleDetectorTest, ClaimsASoxTone) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/corvane-ctcss-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tone.f32";
    // Volume 0.24 stands for 0.24 * 2500 = 600 Hz of deviation, and 10 s at 1000 samples per
    // second give the 10000 floats read below.
    const std::string command = "sox -n -r 1000 -c 1 -t f32 " + path + " synth 10 sine 100 vol 0.24";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<float> stream(10000);
    in.read(reinterpret_cast<char*>(stream.data()),
            static_cast<std::streamsize>(stream.size() * sizeof(float)));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(stream.size() * sizeof(float)));
    std::filesystem::remove_all(dir);

    SubAudibleDetector detector(kRate);
    const auto results = analyseAll(detector, stream, 9);
    expectSteadyClaim(results, 100.0, 100.0);
    EXPECT_NEAR(results[8].deviationHz, 600.0, 6.0);
}

} // namespace
} // namespace corvane::engine
