/*
 * Exercises the demodulators in two ways: directly, on carriers written into interleaved I/Q
 * buffers at a known offset, and behind a Channelizer, on signals generated at 2.048 MS/s. The
 * direct tests compare rates, filter sizes and sample values with worked numbers. The chain tests
 * go through runChain, which returns the last second of audio, and then measure that audio in the
 * frequency domain with spectralPeak or powerAt. Where a test depends on a continuous signal, the
 * phase runs on across block borders, because a jump there would read as a burst of false
 * frequency.
 */
#include "EngineCore/DSP/Demodulators/AMDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/SSBDemodulator.hpp"
#include "EngineCore/DSP/Demodulators/WFMDemodulator.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Buffers {
    SampleStorage iq{16384, SampleFormat::cf32};
    SampleStorage audio{16384, SampleFormat::f32};
    SampleStorage raw{16384, SampleFormat::f32};
    float* samples() { return static_cast<float*>(iq.base()); }
    const float* audioData() const { return static_cast<const float*>(audio.base()); }
    const float* rawData() const { return static_cast<const float*>(raw.base()); }
};

// A carrier `hz` above the channel centre, amplitude 0.8, continuing from sample `start`.
void carrier(float* iq, int64_t n, double hz, double rate, int64_t start) {
    for (int64_t k = 0; k < n; ++k) {
        // The phase comes from the absolute sample index and is not accumulated, so a call with
        // start 4800 carries on exactly where a first block of 4800 ended. At 2500 Hz and 48000
        // S/s it advances by about 0.327 rad per sample.
        const double phi = kTwoPi * hz / rate * static_cast<double>(start + k);
        iq[2 * k] = static_cast<float>(0.8 * std::cos(phi));
        iq[2 * k + 1] = static_cast<float>(0.8 * std::sin(phi));
    }
}

TEST(DemodulatorFactory, MakesEveryModeAndKnowsTheFullScaleDeviation) {
    for (DemodMode mode : allDemodModes) {
        EXPECT_EQ(DemodulatorFactory::make(mode)->mode(), mode);
    }
    struct Row {
        DemodMode mode;
        uint32_t bandwidth;
        double expected;
    };
    // The nfm rows fit a fifth of the bandwidth held between 2500 and 5000: 20000 gives 4000,
    // 30000 would give 6000 and is cut to 5000, and 5000 would give 1000 and is raised to 2500.
    // For wfm the bandwidth has no influence, and the modes without a frequency deviation read 0.
    const Row rows[] = {
        {DemodMode::nfm, 12500, 2500}, {DemodMode::nfm, 20000, 4000}, {DemodMode::nfm, 30000, 5000},
        {DemodMode::nfm, 5000, 2500},  {DemodMode::wfm, 1, 75000},    {DemodMode::wfm, 200000, 75000},
        {DemodMode::am, 10000, 0},     {DemodMode::usb, 2800, 0},     {DemodMode::rawIQ, 1000, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(DemodulatorFactory::fullScaleDeviationHz(row.mode, row.bandwidth), row.expected);
    }
}

TEST(Demodulators, ConfigureAndIdleProcessContract) {
    Buffers b;
    for (DemodMode mode : allDemodModes) {
        SCOPED_TRACE(std::string(text(mode)));
        auto d = DemodulatorFactory::make(mode);
        // Passed by pointer because process reports the number of raw values through its count.
        // That count has to be written even when the call produces nothing.
        SampleBuffer raw = b.raw.view();
        // Before configure nothing happens, and the raw count reads 0.
        EXPECT_EQ(d->process(b.iq.view(100), b.audio.view(), &raw), 0);
        EXPECT_EQ(raw.count, 0);
        EXPECT_EQ(d->outputRate(), 0u);
        // rawIQ accepts a zero rate; each other mode has to throw and keep its earlier state.
        if (mode == DemodMode::rawIQ) {
            EXPECT_NO_THROW(d->configure(0, 0));
        } else {
            try {
                d->configure(0, 12500);
                // Reached only when configure did not throw. The failure is not fatal, so the
                // remaining modes still get their turn.
                ADD_FAILURE() << "configure(0) accepted";
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), "INVALID_ARGUMENT");
                EXPECT_EQ(e.message(), "inputRate must be > 0");
            }
            EXPECT_EQ(d->outputRate(), 0u); // left as it was
        }
        // The same object is configured again after the refused call, which shows that a failed
        // configure leaves it usable.
        d->configure(48000, 12500);
        // A fresh view is needed, since the earlier process call wrote its result into raw.count.
        raw = b.raw.view();
        EXPECT_EQ(d->process(b.iq.view(0), b.audio.view(), &raw), 0);
        EXPECT_EQ(raw.count, 0);
        EXPECT_EQ(d->maxBlock(), 16384);
        // Both FM modes expose a discriminator source, but only nfm has a sub-audible one; callers
        // have to expect null from the others.
        EXPECT_EQ(d->discriminatorSource() != nullptr, mode == DemodMode::nfm || mode == DemodMode::wfm);
        EXPECT_EQ(d->subAudibleSource() != nullptr, mode == DemodMode::nfm);
    }
}

TEST(NFMDemodulator, CarrierAboveTheCentreReadsFullScale) {
    Buffers b;
    NFMDemodulator d;
    d.configure(48000, 12500);
    EXPECT_EQ(d.fullScaleDeviationHz(), 2500.0);
    EXPECT_EQ(d.outputRate(), 48000u);
    // The offset equals the full-scale deviation for a bandwidth of 12500, so each raw value
    // should be 2500 / 2500 = 1.0.
    carrier(b.samples(), 4800, 2500.0, 48000.0, 0);
    SampleBuffer raw = b.raw.view();
    ASSERT_EQ(d.process(b.iq.view(4800), b.audio.view(), &raw), 4800);
    ASSERT_EQ(raw.count, 4800);
    // The first value compares with the zero history after reset; every other one reads 1.0.
    for (int k = 1; k < 4800; ++k) {
        ASSERT_NEAR(b.rawData()[k], 1.0f, 1e-5) << k;
    }
    // Taking this interval also discards it. It contains the first value after reset, which does
    // not belong to the steady carrier and would disturb the mean and the deviation read below.
    ASSERT_TRUE(d.takeDiscriminatorInterval().has_value());
    // Start 4800 continues the phase of the first block. Starting at 0 again could put a step
    // between the two blocks and spoil the deviation of 0 expected below.
    carrier(b.samples(), 4800, 2500.0, 48000.0, 4800);
    d.process(b.iq.view(4800), b.audio.view());
    const auto reading = d.takeDiscriminatorInterval();
    ASSERT_TRUE(reading.has_value());
    // A steady carrier has all its offset in the mean and none in the deviation: 2500 Hz of error,
    // 0 Hz of swing.
    EXPECT_NEAR(reading->freqErrorHz, 2500.0, 0.05);
    EXPECT_NEAR(reading->deviationHz, 0.0, 0.05);
    // Taking an interval empties it, so a second take with no process call between them has
    // nothing to return.
    EXPECT_FALSE(d.takeDiscriminatorInterval().has_value());
}

TEST(NFMDemodulator, SubAudibleStagesTable) {
    struct Row {
        uint32_t rate;
        std::size_t stage1, stage2; // 0: none
        double subRate;
    };
    // 48780.49 S/s arrives as the integer 48780, so its rate is 48780 / 49 = 995.51 (995.52 unrounded).
    const Row rows[] = {{48000, 481, 135, 1000.0},
                        {50000, 1001, 67, 1000.0},
                        {51200, 681, 101, 51200.0 / 51.0},
                        {48780, 1023, 0, 48780.0 / 49.0},
                        {1400, 0, 0, 0.0}};
    // The total decimation is the whole number that brings the rate nearest to 1000: 48 for 48000,
    // 50 for 50000, 51 for 51200 and 49 for 48780. The 48780 row does it in a single stage, and at
    // 1400 there is no stage at all and the rate reads 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        NFMDemodulator d;
        d.configure(row.rate, 12500);
        EXPECT_NEAR(d.subAudibleRate(), row.subRate, 1e-9);
        // An absent stage is a null pointer and is read as 0 taps, which is how the table writes
        // it.
        EXPECT_EQ(d.subStage1() ? d.subStage1()->taps().size() : 0u, row.stage1);
        EXPECT_EQ(d.subStage2() ? d.subStage2()->taps().size() : 0u, row.stage2);
    }
    NFMDemodulator d;
    d.configure(51200, 12500);
    EXPECT_NEAR(d.subAudibleRate(), 1003.92, 0.005);
}

TEST(NFMDemodulator, SubAudibleTapCarriesTheToneAtAboutAThousandSamplesPerSecond) {
    Buffers b;
    NFMDemodulator d;
    d.configure(48000, 12500);
    // 4000 places are more than the 1500 values this test produces, so nothing may be dropped
    // although the ring is emptied only once, at the end.
    auto ring = std::make_shared<FloatRing>(4 * 1000);
    d.setSubAudibleTap(ring);
    // 1.5 s of a carrier frequency-modulated by 100 Hz at 600 Hz deviation.
    double phase = 0.0;
    int64_t at = 0;
    // 9 blocks of 8000 make 72000 samples, or 1.5 s at 48000 S/s.
    for (int block = 0; block < 9; ++block) {
        float* iq = b.samples();
        for (int k = 0; k < 8000; ++k, ++at) {
            // The phase is the running sum of the instantaneous frequency, 600 · sin(2π · 100 ·
            // t), times 2π / 48000. Both phase and at live outside the block loop so that the
            // modulation goes on across blocks.
            phase += kTwoPi * 600.0 * std::sin(kTwoPi * 100.0 * static_cast<double>(at) / 48000.0) / 48000.0;
            iq[2 * k] = static_cast<float>(0.8 * std::cos(phase));
            iq[2 * k + 1] = static_cast<float>(0.8 * std::sin(phase));
        }
        d.process(b.iq.view(8000), b.audio.view());
    }
    // 72000 samples through a decimation of 48 give 1500, with 2 allowed for where the decimator's
    // phase starts and ends.
    EXPECT_NEAR(static_cast<double>(ring->available()), 1500.0, 2.0);
    std::vector<float> tap(1500);
    // n may fall a little short of 1500 within that allowance, so the loop below is bounded by n
    // and not by the size of tap.
    const int64_t n = ring->pop(tap);
    // After the filters settle the tap is a sine of amplitude 600 / 2500 = 0.24 at 100 Hz.
    float peak = 0.0f;
    int crossings = 0;
    // The first 500 values, half a second, are left to the filters' start-up. Starting there also
    // means tap[k - 1] exists.
    for (int64_t k = 500; k < n; ++k) {
        peak = std::max(peak, std::fabs(tap[k]));
        crossings += (tap[k - 1] < 0.0f) != (tap[k] < 0.0f) ? 1 : 0;
    }
    EXPECT_NEAR(peak, 0.24f, 0.02f);
    // A sine changes sign twice per period, so a 100 Hz tone gives 200 crossings in the second
    // that remains when n is 1500.
    EXPECT_NEAR(crossings, 2 * 100 * (n - 500) / 1000, 2);
    EXPECT_EQ(ring->dropped(), 0);
}

TEST(WFMDemodulator, RatesAndFilters) {
    WFMDemodulator d;
    d.configure(240000, 200000);
    EXPECT_EQ(d.decimation(), 5);
    EXPECT_EQ(d.outputRate(), 48000u);
    Buffers b;
    carrier(b.samples(), 16384, 1000.0, 240000.0, 0);
    // 16384 / 5 is 3276.8, so a block yields 3276 or 3277 values depending on the remainder
    // carried over from the block before. The output needs room for the larger count.
    SampleStorage audio(3277, SampleFormat::f32);
    for (int block = 0; block < 6; ++block) {
        const int64_t n = d.process(b.iq.view(16384), audio.view());
        EXPECT_TRUE(n == 3276 || n == 3277) << n;
    }
    // Reconfigures the same object: the decimation stays 5 while the output rate moves to 256000 /
    // 5 = 51200.
    d.configure(256000, 200000);
    EXPECT_EQ(d.decimation(), 5);
    EXPECT_EQ(d.outputRate(), 51200u);
    EXPECT_EQ(d.audioFilter()->taps().size(), 49u);
    EXPECT_EQ(d.rawFilter()->taps().size(), 201u);
}

TEST(SSBDemodulator, BeatOscillatorFrequencies) {
    struct Row {
        DemodMode mode;
        uint32_t bandwidth;
        double hz;
    };
    // The expected oscillator sits at half the bandwidth for usb, at minus half for lsb, and at
    // 700 Hz for cw whatever the bandwidth.
    const Row rows[] = {{DemodMode::usb, 2800, 1400},
                        {DemodMode::lsb, 2800, -1400},
                        {DemodMode::cw, 500, 700},
                        {DemodMode::cw, 2800, 700}};
    for (const Row& row : rows) {
        SSBDemodulator d(row.mode);
        d.configure(48000, row.bandwidth);
        ASSERT_NE(d.bfo(), nullptr);
        EXPECT_EQ(d.bfo()->frequencyHz(), row.hz);
        // The static function has to name the same frequency as the configured oscillator, because
        // callers can ask for it without an object.
        EXPECT_EQ(SSBDemodulator::mixFrequency(row.mode, row.bandwidth), row.hz);
    }
}

TEST(SSBDemodulatorDeathTest, NarrowFMIsRefused) {
    // The threadsafe style runs the test program afresh for the dying statement instead of going
    // on from a bare fork, which matters once a process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SSBDemodulator{DemodMode::nfm}, "usb, lsb or cw");
}

TEST(AMDemodulator, AGCSettlesASteadyCarrierAndScalesFullModulation) {
    Buffers b;
    for (double depth : {0.0, 1.0}) {
        SCOPED_TRACE(depth);
        AMDemodulator d;
        d.configure(48000, 10000);
        float peak = 0.0f;
        // 40 blocks of 4800 samples are 4 s. Only the last 10 blocks count towards the peak, which
        // leaves the AGC 3 s to settle.
        for (int block = 0; block < 40; ++block) {
            float* iq = b.samples();
            for (int k = 0; k < 4800; ++k) {
                const double t = static_cast<double>(block * 4800 + k) / 48000.0;
                // At depth 1 the envelope swings between 0 and 0.4 around a mean of 0.2; at depth
                // 0 it stays at 0.2. The 300 Hz carrier offset must not show in the audio, as only
                // the magnitude carries the signal.
                const double envelope = 0.2 * (1.0 + depth * std::cos(kTwoPi * 1000.0 * t));
                iq[2 * k] = static_cast<float>(envelope * std::cos(kTwoPi * 300.0 * t));
                iq[2 * k + 1] = static_cast<float>(envelope * std::sin(kTwoPi * 300.0 * t));
            }
            d.process(b.iq.view(4800), b.audio.view());
            if (block >= 30) {
                for (int k = 0; k < 4800; ++k) {
                    peak = std::max(peak, std::fabs(b.audioData()[k]));
                }
            }
        }
        // An unmodulated carrier is a constant envelope, so hardly any audio may be left; full
        // modulation is expected to peak near 0.5.
        if (depth == 0.0) {
            EXPECT_LT(peak, 0.01f);
        } else {
            EXPECT_NEAR(peak, 0.5f, 0.05f);
        }
    }
}

// ---- A tone through the channelizer and a demodulator, located by its spectral peak.

struct ChainResult {
    std::vector<float> audio;
    double rate = 0.0;
};

using Generator = std::function<std::complex<double>(double t)>;

// Generates `signal` at baseband, moves it to `offset`, tunes the channelizer to that same offset
// and demodulates the result block by block. The returned audio is the settled last second, at the
// demodulator's own output rate.
ChainResult runChain(DemodMode mode, uint32_t bandwidth, int64_t offset, const Generator& signal, bool agc) {
    constexpr uint64_t kRate = 2048000;
    Channelizer channelizer(kRate, offset, bandwidth, mode, 16384);
    auto demod = DemodulatorFactory::make(mode);
    // agcEnabled is a member of the concrete classes, while the factory's result is used through
    // the common type, hence the casts. For a mode that matches neither class, `agc` has no
    // effect.
    if (auto* am = dynamic_cast<AMDemodulator*>(demod.get())) {
        am->agcEnabled = agc;
    }
    if (auto* ssb = dynamic_cast<SSBDemodulator*>(demod.get())) {
        ssb->agcEnabled = agc;
    }
    // The demodulator sees the decimated stream, so it is given the channelizer's output rate and
    // not kRate.
    demod->configure(channelizer.outputRate(), bandwidth);
    SampleStorage in(16384, SampleFormat::cf32), mid(channelizer.maxOutput(), SampleFormat::cf32);
    SampleStorage audio(channelizer.maxOutput(), SampleFormat::f32);
    ChainResult result;
    result.rate = demod->outputRate();
    // 1.5 · 2048000 / 16384 is 187.5, cut to 187 blocks, or about 1.496 s.
    const int blocks = static_cast<int>(1.5 * kRate / 16384);
    for (int block = 0; block < blocks; ++block) {
        auto* iq = static_cast<float*>(in.base());
        for (int k = 0; k < 16384; ++k) {
            // Time comes from the absolute sample index, so signal and shift both run on across
            // blocks.
            const double t = static_cast<double>(block * 16384 + k) / kRate;
            const std::complex<double> x = signal(t) * std::polar(1.0, kTwoPi * offset * t);
            iq[2 * k] = static_cast<float>(x.real());
            iq[2 * k + 1] = static_cast<float>(x.imag());
        }
        const int64_t n = channelizer.process(in.view(), mid.view());
        // Only the n samples just written to mid are passed on; what lies behind them is left from
        // an earlier block.
        const int64_t m = demod->process(mid.view(n), audio.view());
        const auto* a = static_cast<const float*>(audio.base());
        result.audio.insert(result.audio.end(), a, a + m);
    }
    // Keep the last second, after the filters and the AGC settled.
    const auto keep = static_cast<std::ptrdiff_t>(result.rate);
    // The iterator arithmetic needs at least `keep` values in audio. With about 1.496 s produced,
    // roughly the first half second goes.
    result.audio.erase(result.audio.begin(), result.audio.end() - keep);
    return result;
}

struct Peak {
    double hz;
    double powerDB;
};

// Hann-windowed power spectrum, zero padded to 65536, with parabolic interpolation of the peak.
Peak spectralPeak(const ChainResult& r, double lowHz = 50.0) {
    constexpr int64_t n = 65536;
    FFTPlan plan(n);
    std::vector<float> re(n, 0.0f), im(n, 0.0f), outRe(n), outIm(n);
    const std::size_t count = r.audio.size();
    for (std::size_t k = 0; k < count; ++k) {
        re[k] = r.audio[k] * static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * k / count)));
    }
    plan.forward(re.data(), im.data(), outRe.data(), outIm.data());
    std::vector<double> power(n / 2);
    // The input is real, so the upper half of the spectrum mirrors the lower one and can be left
    // out.
    for (int64_t k = 0; k < n / 2; ++k) {
        power[k] = static_cast<double>(outRe[k]) * outRe[k] + static_cast<double>(outIm[k]) * outIm[k];
    }
    // At 48000 S/s, 50 Hz falls at 68.27 and the search begins at bin 68, which also gives the
    // peak a lower neighbour for the interpolation.
    const auto first = static_cast<int64_t>(lowHz / r.rate * n);
    const int64_t best = std::max_element(power.begin() + first, power.end()) - power.begin();
    const double a = std::log(power[best - 1]), b = std::log(power[best]), c = std::log(power[best + 1]);
    // The vertex of the parabola through three log powers, in bins from the middle one. Values 1,
    // 3, 2 give 0.5 · (1 − 2) / (1 − 6 + 2) ≈ 0.17, a move towards the larger neighbour.
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return {(static_cast<double>(best) + shift) * r.rate / n, 10.0 * std::log10(power[best])};
}

// Power at one frequency (dB, same scale as spectralPeak).
double powerAt(const ChainResult& r, double hz) {
    // Correlates the windowed audio with a single complex exponential, so hz need not fall on a
    // bin. The window is the one spectralPeak uses and neither sum is normalised, which keeps the
    // two scales equal.
    std::complex<double> sum = 0.0;
    const std::size_t count = r.audio.size();
    for (std::size_t k = 0; k < count; ++k) {
        const double w = 0.5 * (1.0 - std::cos(kTwoPi * k / count));
        sum += w * r.audio[k] * std::polar(1.0, -kTwoPi * hz * k / r.rate);
    }
    return 10.0 * std::log10(std::norm(sum));
}

class DemodulatorChain : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and so ahead of each FFTPlan that spectralPeak
    // builds here.
    static void SetUpTestSuite() { FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate); }
};

TEST_F(DemodulatorChain, OneKilohertzTonePeaksAtOneKilohertz) {
    struct Row {
        const char* name;
        DemodMode mode;
        uint32_t bandwidth;
        Generator signal;
    };
    const Row rows[] = {
        {"wfm, 75 kHz deviation", DemodMode::wfm, 200000,
         [](double t) { return std::polar(0.5, 75000.0 / 1000.0 * std::sin(kTwoPi * 1000.0 * t)); }},
        {"am, 50 %", DemodMode::am, 10000,
         [](double t) {
             return std::complex<double>(0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 1000.0 * t)), 0.0);
         }},
        {"usb, carrier plus 1 kHz", DemodMode::usb, 2800,
         [](double t) { return 0.3 + std::polar(0.3, kTwoPi * 1000.0 * t); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChainResult r = runChain(row.mode, row.bandwidth, 150000, row.signal, true);
        EXPECT_NEAR(spectralPeak(r).hz, 1000.0, 5.0);
    }
}

TEST_F(DemodulatorChain, SidebandsAreSelected) {
    // Complex tones are one-sided: this one lies 1 kHz above the channel centre, the next one 1
    // kHz below, with nothing at the mirrored frequency.
    const Generator above = [](double t) { return std::polar(0.3, kTwoPi * 1000.0 * t); };
    const Generator below = [](double t) { return std::polar(0.3, -kTwoPi * 1000.0 * t); };
    // The AGC is off in all three runs. It could otherwise raise the weak remainder of the
    // rejected sideband and hide the difference in level.
    const double reference = powerAt(runChain(DemodMode::usb, 2800, -200000, above, false), 1000.0);
    const double wrongSide = powerAt(runChain(DemodMode::usb, 2800, -200000, below, false), 1000.0);
    const ChainResult lsb = runChain(DemodMode::lsb, 2800, -200000, below, false);
    // 30 dB less means at most a thousandth of the reference power.
    EXPECT_LE(wrongSide, reference - 30.0);
    EXPECT_NEAR(powerAt(lsb, 1000.0), reference, 1.0);
    EXPECT_NEAR(spectralPeak(lsb).hz, 1000.0, 5.0);
}

} // namespace
} // namespace corvane::engine
