#include "EngineCore/DSP/Mixers/BandFront.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

constexpr int64_t kFrontBlock = 16384;

TEST(ChannelPlan, FrontsFollowTheRateAndThePassband) {
    struct Row {
        const char* name;
        uint64_t rate;
        DemodMode mode;
        uint32_t bandwidth;
        int64_t offset;
        std::optional<int64_t> center; // nothing: no shared first stage
        int64_t decimation, bandRate;
    };
    const Row rows[] = {
        {"2.4 MS/s, nearest band above", 2400000, DemodMode::nfm, 12500, 125000, 240000, 5, 480000},
        {"2.4 MS/s, last channel of the eight", 2400000, DemodMode::nfm, 12500, 300000, 240000, 5, 480000},
        {"2.4 MS/s, band at 0 Hz", 2400000, DemodMode::am, 10000, -10000, 0, 5, 480000},
        {"2.4 MS/s, negative band", 2400000, DemodMode::nfm, 12500, -250000, -240000, 5, 480000},
        {"2.4 MS/s, at the capture's edge", 2400000, DemodMode::nfm, 12500, 1190000, 1200000, 5, 480000},
        {"usb goes by its passband", 2400000, DemodMode::usb, 2800, 118000, 0, 5, 480000},
        {"lsb goes by its passband", 2400000, DemodMode::lsb, 2800, 122000, 240000, 5, 480000},
        {"the widest narrow channel", 2400000, DemodMode::nfm, 40000, 120000, 240000, 5, 480000},
        {"2.048 MS/s splits by 4", 2048000, DemodMode::nfm, 12500, 300000, 256000, 4, 512000},
        {"1.024 MS/s splits by 2", 1024000, DemodMode::nfm, 12500, 300000, 256000, 2, 512000},
        {"wfm keeps its own stages", 2400000, DemodMode::wfm, 200000, 125000, std::nullopt, 0, 0},
        {"no stage 1 to split at 250 kS/s", 250000, DemodMode::nfm, 12500, 0, std::nullopt, 0, 0},
        {"a prime stage-1 decimation", 3120000, DemodMode::nfm, 12500, 0, std::nullopt, 0, 0},
        {"wider than a narrow channel", 2400000, DemodMode::am, 50000, 0, std::nullopt, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FrontPlan> front = ChannelPlan::front(row.rate, row.mode, row.bandwidth, row.offset);
        ASSERT_EQ(front.has_value(), row.center.has_value());
        if (!front) {
            continue;
        }
        EXPECT_EQ(front->centerHz, *row.center);
        EXPECT_EQ(front->decimation, row.decimation);
        EXPECT_EQ(front->rate, static_cast<uint64_t>(row.bandRate));
        // The channel's plan on the band keeps the capture's stage rates, so its audio rate too.
        const ChannelPlan own = ChannelPlan::plan(row.rate, row.mode, row.bandwidth);
        const ChannelPlan onBand = ChannelPlan::plan(front->rate, row.mode, row.bandwidth);
        EXPECT_EQ(onBand.r1, own.r1);
        EXPECT_EQ(onBand.r2, own.r2);
        // Its passband and stage-1 margin lie inside the band's flat part.
        EXPECT_LE(std::abs(static_cast<double>(row.offset - front->centerHz)) + own.stage1CutoffHz,
                  front->passHz + row.bandwidth);
    }
}

// A complex tone at `frequency` Hz of amplitude 0.5, continuing from capture sample `start`.
std::vector<float> bandTone(double frequency, double rate, int64_t start, int64_t count) {
    std::vector<float> iq(static_cast<std::size_t>(2 * count));
    for (int64_t k = 0; k < count; ++k) {
        const double phi = 2.0 * std::numbers::pi * std::fmod(frequency / rate * static_cast<double>(start + k), 1.0);
        iq[2 * k] = static_cast<float>(0.5 * std::cos(phi));
        iq[2 * k + 1] = static_cast<float>(0.5 * std::sin(phi));
    }
    return iq;
}

SampleBuffer asBuffer(std::vector<float>& iq) {
    return SampleBuffer{iq.data(), static_cast<std::ptrdiff_t>(iq.size() / 2), SampleFormat::cf32};
}

// The channel cut out directly and from its band: the same tone at the same level, the same
// neighbour rejection, and the two outputs one constant delay apart.
TEST(BandFront, ChannelsFromTheBandMatchTheirOwnFirstStage) {
    struct Row {
        const char* name;
        uint64_t rate;
        DemodMode mode;
        uint32_t bandwidth;
        int64_t offset;
        double toneHz;     // absolute, in the capture
        double expectedHz; // where the channel puts it
        double level;      // of the channel's output magnitude
    };
    const Row rows[] = {
        {"nfm near the band's low edge", 2400000, DemodMode::nfm, 12500, 125000, 126000, 1000, 0.5},
        {"nfm near the band's centre", 2400000, DemodMode::nfm, 12500, 250000, 247000, -3000, 0.5},
        {"am on the band at 0 Hz", 2400000, DemodMode::am, 10000, -60000, -58000, 2000, 0.5},
        {"usb above its carrier", 2400000, DemodMode::usb, 2800, 118000, 119000, -400, 0.5},
        {"nfm at 2.048 MS/s", 2048000, DemodMode::nfm, 12500, 300000, 301500, 1500, 0.5},
        {"a neighbour 30 kHz away is stopped", 2400000, DemodMode::nfm, 12500, 125000, 155000, 0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FrontPlan> plan = ChannelPlan::front(row.rate, row.mode, row.bandwidth, row.offset);
        ASSERT_TRUE(plan);
        Channelizer direct(row.rate, row.offset, row.bandwidth, row.mode, kFrontBlock);
        BandFront front(row.rate, *plan, kFrontBlock);
        Channelizer fromBand(plan->rate, row.offset - plan->centerHz, row.bandwidth, row.mode, front.maxOutput());
        ASSERT_EQ(fromBand.outputRate(), direct.outputRate());
        SampleStorage outA(direct.maxOutput(), SampleFormat::cf32), outB(fromBand.maxOutput(), SampleFormat::cf32);
        std::vector<std::complex<float>> a, b;
        for (int block = 0; block < 8; ++block) {
            std::vector<float> iq = bandTone(row.toneHz, static_cast<double>(row.rate), block * kFrontBlock, kFrontBlock);
            const int64_t na = direct.process(asBuffer(iq), outA.view());
            const SampleBuffer band = front.process(asBuffer(iq), static_cast<uint64_t>(block * kFrontBlock));
            const int64_t nb = fromBand.process(band, outB.view());
            EXPECT_LE(std::abs(na - nb), 1);
            const auto* pa = static_cast<const std::complex<float>*>(outA.base());
            const auto* pb = static_cast<const std::complex<float>*>(outB.base());
            a.insert(a.end(), pa, pa + na);
            b.insert(b.end(), pb, pb + nb);
        }
        const std::size_t n = std::min(a.size(), b.size());
        ASSERT_GT(n, 1000u);
        const double rate = direct.outputRateHz();
        const double step = 2.0 * std::numbers::pi * row.expectedHz / rate;
        const std::complex<float> offset = b[n / 2] * std::conj(a[n / 2]);
        for (std::size_t k = n / 2; k + 1 < n; ++k) {
            if (row.level == 0.0) {
                ASSERT_LT(std::abs(a[k]), 0.5e-3) << k;
                ASSERT_LT(std::abs(b[k]), 0.5e-3) << k;
                continue;
            }
            ASSERT_NEAR(std::abs(a[k]), row.level, 0.005) << k;
            ASSERT_NEAR(std::abs(b[k]), row.level, 0.005) << k;
            ASSERT_NEAR(std::arg(b[k + 1] * std::conj(b[k])), step, 1e-3) << k;
            // A fixed delay between the paths shows as a fixed phase between their outputs.
            ASSERT_NEAR(std::abs(b[k] * std::conj(a[k]) - offset), 0.0, 0.01) << k;
        }
    }
}

// A front that takes over from another mid-stream (the band's first channel went away) gives the
// same band once its filter has filled: the mixer's phase comes from the sample index.
TEST(BandFront, ATakeoverGivesTheSameBandAfterTheFilterFills) {
    const std::optional<FrontPlan> plan = ChannelPlan::front(2400000, DemodMode::nfm, 12500, 125000);
    ASSERT_TRUE(plan);
    BandFront first(2400000, *plan, kFrontBlock), second(2400000, *plan, kFrontBlock);
    EXPECT_EQ(first.period(), 10);
    const auto filterOutputs = static_cast<std::size_t>(60 / plan->decimation + 1);
    for (int block = 0; block < 6; ++block) {
        std::vector<float> iq = bandTone(131000.0, 2400000.0, block * kFrontBlock, kFrontBlock);
        const SampleBuffer a = first.process(asBuffer(iq), static_cast<uint64_t>(block * kFrontBlock));
        const std::vector<float> kept(static_cast<const float*>(a.base),
                                      static_cast<const float*>(a.base) + 2 * a.count);
        if (block < 3) {
            continue;
        }
        const SampleBuffer b = second.process(asBuffer(iq), static_cast<uint64_t>(block * kFrontBlock));
        ASSERT_EQ(b.count, a.count);
        const auto* pb = static_cast<const float*>(b.base);
        // The one after the takeover restarts its filter; the next ones match exactly.
        const std::size_t from = block == 3 ? 2 * filterOutputs : 0;
        for (std::size_t k = from; k < kept.size(); ++k) {
            ASSERT_NEAR(pb[k], kept[k], 1e-6) << "block " << block << " value " << k;
        }
    }
    // A block out of order (a gap) restarts the filter too: its first outputs come from zeros.
    std::vector<float> iq = bandTone(131000.0, 2400000.0, 100 * kFrontBlock, kFrontBlock);
    const SampleBuffer after = second.process(asBuffer(iq), 100 * kFrontBlock);
    EXPECT_LT(std::abs(static_cast<const float*>(after.base)[0]), 0.1f);
}

} // namespace
} // namespace corvane::engine
