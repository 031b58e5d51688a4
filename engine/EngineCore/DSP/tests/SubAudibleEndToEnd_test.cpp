// The tone of an FM transmission found through the channel's signal path: channelizer, narrow-FM
// demodulator, its sub-audible tap, then the detector.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"
#include "EngineCore/FloatRing.hpp"

namespace corvane::engine {
namespace {

constexpr std::uint64_t kCaptureRate = 2'400'000;
constexpr std::int64_t kOffsetHz = 125'000;
constexpr std::uint32_t kBandwidthHz = 12'500;
// One block lasts 16384 / 2,400,000 s, about 6.8 ms, and so adds about 7 samples to the 1000 Hz
// tap.
constexpr std::int64_t kBlock = 16384;

// Complex baseband of an FM carrier at kOffsetHz: a 1200 Hz audio tone at 2 kHz deviation over a
// 100 Hz sub-audible tone at 600 Hz.
class FMSource {
public:
    // Advances the phase by the momentary frequency over the rate. sample_ and phase_ carry over
    // between calls, so consecutive blocks join without a phase jump, which the demodulator would
    // turn into a click.
    void fill(std::vector<float>& iq) {
        for (std::size_t n = 0; n < iq.size() / 2; ++n, ++sample_) {
            const double t = static_cast<double>(sample_) / kCaptureRate;
            const double deviation = 600.0 * std::sin(2 * std::numbers::pi * 100.0 * t) +
                                     2000.0 * std::sin(2 * std::numbers::pi * 1200.0 * t);
            phase_ += 2 * std::numbers::pi * (static_cast<double>(kOffsetHz) + deviation) / kCaptureRate;
            // Wraps the phase into -pi to pi, so that it keeps its precision over millions of
            // samples.
            phase_ = std::remainder(phase_, 2 * std::numbers::pi);
            iq[2 * n] = static_cast<float>(0.5 * std::cos(phase_));
            iq[2 * n + 1] = static_cast<float>(0.5 * std::sin(phase_));
        }
    }

private:
    std::uint64_t sample_ = 0;
    double phase_ = 0;
};

TEST(SubAudibleEndToEndTest, ToneThroughTheNarrowFMTapIsClaimedAtTheNinthWindow) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    Channelizer channelizer(kCaptureRate, kOffsetHz, kBandwidthHz, DemodMode::nfm, kBlock);
    NFMDemodulator demodulator;
    demodulator.configure(channelizer.outputRate(), kBandwidthHz);
    // Windows of 512 and hops of 128 are counted in tap samples, so the rate must be near 1000 Hz
    // for the timing to match; the detector below is given the exact rate.
    ASSERT_NEAR(demodulator.subAudibleRate(), 1000.0, 10.0);
    // Room for about 4 s. The loop drains the ring after each block, and nothing may be dropped: a
    // lost sample would break the phase from window to window.
    auto tap = std::make_shared<FloatRing>(4 * static_cast<std::int64_t>(demodulator.subAudibleRate()));
    demodulator.setSubAudibleTap(tap);

    std::vector<float> iq(2 * kBlock), channel(2 * static_cast<std::size_t>(channelizer.maxOutput()));
    std::vector<float> audio(static_cast<std::size_t>(channelizer.maxOutput()));
    std::vector<float> popped(static_cast<std::size_t>(tap->capacity()));
    std::vector<float> stream;
    FMSource source;
    // About 1.5 s of signal: 512 tap samples plus 8 hops of 128, and a block of margin.
    const std::size_t wanted = 512 + 8 * 128;
    while (stream.size() < wanted) {
        source.fill(iq);
        const std::int64_t n =
            channelizer.process(SampleBuffer{iq.data(), kBlock, SampleFormat::cf32},
                                SampleBuffer{channel.data(), channelizer.maxOutput(), SampleFormat::cf32});
        // Passes on just the n samples produced now; whatever lies behind them in channel is not
        // part of this block.
        demodulator.process(
            SampleBuffer{channel.data(), n, SampleFormat::cf32},
            SampleBuffer{audio.data(), static_cast<std::ptrdiff_t>(audio.size()), SampleFormat::f32});
        const std::int64_t got = tap->pop(popped);
        stream.insert(stream.end(), popped.begin(), popped.begin() + got);
        ASSERT_LT(stream.size(), 100'000u);
    }
    EXPECT_EQ(tap->dropped(), 0);

    SubAudibleDetector detector(demodulator.subAudibleRate());
    std::vector<SubAudibleResult> results;
    // The ninth window ends at 8 * 128 + 512 = 1536, which equals wanted, so the loop above has
    // collected enough for all nine.
    for (std::size_t w = 0; w < 9; ++w)
        results.push_back(detector.analyse(std::span<const float>(stream).subspan(w * 128, 512),
                                           demodulator.fullScaleDeviationHz()));
    EXPECT_EQ(results[0].reason, "no phase reference yet");
    for (std::size_t w = 1; w < 8; ++w)
        EXPECT_FALSE(results[w].detected) << results[w].reason;
    EXPECT_TRUE(results[8].detected) << results[8].reason;
    EXPECT_EQ(results[8].standardToneHz, 100.0);
    EXPECT_NEAR(results[8].toneHz, 100.0, 0.2);
    // Ten percent of the tone's deviation; the tone shares the signal with 1200 Hz audio at more
    // than three times that deviation.
    EXPECT_NEAR(results[8].deviationHz, 600.0, 60.0);
}

} // namespace
} // namespace corvane::engine
