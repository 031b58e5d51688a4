#include "EngineCore/Capture/CaptureDSPThread.hpp"

#include "CaptureTestSupport.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Channels/ChannelSlot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace corvane::engine {
namespace {

constexpr std::uint64_t kSharedRate = 2'400'000;
constexpr std::int64_t kSharedBlock = 16384;

// Keeps every audio sample it is given (tests only: it allocates).
class BandAudioRecorder final : public AudioSink {
public:
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer samples, const SampleTime&) noexcept override {
        const auto* values = static_cast<const float*>(samples.base);
        audio.insert(audio.end(), values, values + samples.count);
    }
    void flush() override {}
    void close() override {}

    std::vector<float> audio;

private:
    SinkID id_;
};

struct BandCarrier {
    std::int64_t offsetHz;
    double toneHz;
};

// FM carriers at -10 dBFS each, 2.5 kHz deviation, every one with a tone of its own.
std::vector<float> carrierSum(const std::vector<BandCarrier>& carriers, std::int64_t first,
                              std::int64_t count) {
    std::vector<float> iq(static_cast<std::size_t>(2 * count), 0.0f);
    const double amplitude = std::pow(10.0, -10.0 / 20.0);
    for (const BandCarrier& c : carriers) {
        for (std::int64_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(first + k) / static_cast<double>(kSharedRate);
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(c.offsetHz) * t +
                                 2500.0 / c.toneHz * std::sin(2.0 * std::numbers::pi * c.toneHz * t);
            iq[static_cast<std::size_t>(2 * k)] += static_cast<float>(amplitude * std::cos(phase));
            iq[static_cast<std::size_t>(2 * k + 1)] += static_cast<float>(amplitude * std::sin(phase));
        }
    }
    return iq;
}

std::shared_ptr<ChannelDSPCore> nfmChannel(std::int64_t offsetHz,
                                           const std::shared_ptr<BandAudioRecorder>& sink,
                                           const std::shared_ptr<ChannelTelemetryQueue>& queue) {
    const ChannelConfig config{.offsetHz = offsetHz, .bandwidthHz = 12'500, .mode = DemodMode::nfm};
    auto core = std::make_shared<ChannelDSPCore>(kSharedRate, config, queue);
    core->setSinks({sink});
    return core;
}

// The channel powers of the meter records, in order (FM audio alone would not show a weak band).
std::vector<float> meterPowers(ChannelTelemetryQueue& queue) {
    std::vector<float> powers;
    while (const auto record = queue.pop())
        if (record->kind == ChannelTelemetryRecord::Kind::meter)
            powers.push_back(record->powerDBFS);
    return powers;
}

double audioRMS(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += static_cast<double>(x[k]) * x[k];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The best normalised correlation of b against a over whole-sample lags: the paths differ by a
// delay of a fraction of a sample too, which leaves a 1 kHz tone at 0.997 or more.
double bestLagCorrelation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                          std::size_t to) {
    double best = -1.0;
    for (int lag = -6; lag <= 6; ++lag) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t k = from; k < to; ++k) {
            const double x = a[k];
            const double y = b[static_cast<std::size_t>(static_cast<std::int64_t>(k) + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The channel's own power, not only its audio: the same level through either path.
void expectSamePower(ChannelTelemetryQueue& heard, ChannelTelemetryQueue& own) {
    const std::vector<float> heardPower = meterPowers(heard), ownPower = meterPowers(own);
    ASSERT_EQ(heardPower.size(), ownPower.size());
    ASSERT_GE(heardPower.size(), 4u);
    for (std::size_t k = 1; k < heardPower.size(); ++k)
        EXPECT_NEAR(heardPower[k], ownPower[k], 0.2) << "meter record " << k;
}

// Past the first stages' fill, the heard audio is the reference's, up to a fraction of a sample.
void expectSameAudio(const std::vector<float>& own, const std::vector<float>& heard, std::size_t from) {
    const std::size_t to = std::min(own.size(), heard.size()) - 16;
    EXPECT_NEAR(audioRMS(heard, from, to) / audioRMS(own, from, to), 1.0, 0.01);
    EXPECT_GT(bestLagCorrelation(own, heard, from, to), 0.995);
}

// Channels that share a band hear what their own first stages hear; a lone channel keeps its own
// and hears exactly that; when a band falls below the plan's minimum its channels go back to their
// own first stages and keep hearing.
TEST(CaptureSharedFront, SharedBandsMatchTheChannelsOwnFirstStages) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    const std::vector<BandCarrier> carriers = {
        {125'000, 700.0}, {150'000, 1000.0}, {300'000, 800.0}, {-700'000, 900.0}};
    const bool shares[] = {true, true, true, false}; // the first three in the band at 240 kHz
    ASSERT_GE(3, ChannelPlan::frontMinimumChannels);
    ASSERT_LT(1,
              ChannelPlan::frontMinimumChannels); // the band at 240 kHz falls below it with one channel left

    auto core = testing::makeCore(kSharedRate);
    std::vector<std::shared_ptr<BandAudioRecorder>> heard, own;
    std::vector<std::shared_ptr<ChannelDSPCore>> cores, references;
    std::vector<std::shared_ptr<ChannelTelemetryQueue>> heardQueues, ownQueues;
    CaptureDSPCore::ChannelSlots slots;
    for (const BandCarrier& c : carriers) {
        heard.push_back(std::make_shared<BandAudioRecorder>());
        own.push_back(std::make_shared<BandAudioRecorder>());
        heardQueues.push_back(std::make_shared<ChannelTelemetryQueue>(4096));
        ownQueues.push_back(std::make_shared<ChannelTelemetryQueue>(4096));
        cores.push_back(nfmChannel(c.offsetHz, heard.back(), heardQueues.back()));
        references.push_back(nfmChannel(c.offsetHz, own.back(), ownQueues.back()));
        slots.push_back(std::make_shared<ChannelSlot>(cores.back(), cores.back()->transmission()));
    }
    core->setChannels(slots);

    constexpr int round = 30; // the ring holds 64 blocks
    constexpr int blocks = 2 * round;
    std::uint64_t index = 0;
    auto run = [&](int count) {
        for (int b = 0; b < count; ++b) {
            std::vector<float> iq = carrierSum(carriers, static_cast<std::int64_t>(index), kSharedBlock);
            const SampleBuffer buffer{iq.data(), kSharedBlock, SampleFormat::cf32};
            core->deliver(buffer, SampleTime{core->captureID(), index});
            for (const auto& reference : references)
                reference->process(buffer, SampleTime{core->captureID(), index});
            index += kSharedBlock;
        }
        core->startThread();
        core->stopThread(); // processes every committed block
    };
    run(round);
    run(round);

    for (std::size_t i = 0; i < carriers.size(); ++i) {
        SCOPED_TRACE(carriers[i].offsetHz);
        EXPECT_EQ(cores[i]->blocks(), static_cast<std::uint64_t>(blocks));
        EXPECT_EQ(cores[i]->bandBlocks(), shares[i] ? static_cast<std::uint64_t>(blocks) : 0u);
        expectSamePower(*heardQueues[i], *ownQueues[i]); // -10 dBFS
        const std::vector<float>& a = own[i]->audio;
        const std::vector<float>& b = heard[i]->audio;
        ASSERT_GT(std::min(a.size(), b.size()), 19'000u);
        if (!shares[i]) {
            EXPECT_EQ(a, b) << "a lone channel runs its own first stage";
            continue;
        }
        expectSameAudio(a, b, 4'800);
    }

    // Two channels go: the band at 240 kHz holds one, below the minimum, so it runs on its own again.
    core->setChannels({slots[0], slots[3]});
    const std::size_t before = heard[0]->audio.size();
    run(round);
    EXPECT_EQ(cores[0]->bandBlocks(), static_cast<std::uint64_t>(blocks));
    EXPECT_EQ(cores[0]->blocks(), static_cast<std::uint64_t>(blocks + round));
    const std::vector<float>& after = heard[0]->audio;
    ASSERT_GT(after.size(), before + 9'000);
    for (std::size_t k = before; k < after.size(); ++k)
        ASSERT_TRUE(std::isfinite(after[k])) << k;
    // Past its first stage's restart it hears what its reference hears.
    expectSameAudio(own[0]->audio, after, before + 2'400);
}

// The plan the whole-process bench runs: eight channels 25 kHz apart on one 2.4 MS/s capture all
// take the band at 240 kHz, and each hears what its own first stage hears.
TEST(CaptureSharedFront, EightEvenlySpacedChannelsShareOneBandAndHearAsAlone) {
    constexpr int kChannels = 8;
    std::vector<BandCarrier> carriers;
    for (int k = 0; k < kChannels; ++k)
        carriers.push_back({125'000 + 25'000 * k, 600.0 + 100.0 * k});
    for (const BandCarrier& c : carriers) {
        const auto front = ChannelPlan::front(kSharedRate, DemodMode::nfm, 12'500, c.offsetHz);
        ASSERT_TRUE(front.has_value()) << c.offsetHz;
        EXPECT_EQ(front->centerHz, 240'000) << c.offsetHz;
    }

    auto core = testing::makeCore(kSharedRate);
    std::vector<std::shared_ptr<BandAudioRecorder>> heard, own;
    std::vector<std::shared_ptr<ChannelDSPCore>> cores, references;
    std::vector<std::shared_ptr<ChannelTelemetryQueue>> heardQueues, ownQueues;
    CaptureDSPCore::ChannelSlots slots;
    for (const BandCarrier& c : carriers) {
        heard.push_back(std::make_shared<BandAudioRecorder>());
        own.push_back(std::make_shared<BandAudioRecorder>());
        heardQueues.push_back(std::make_shared<ChannelTelemetryQueue>(4096));
        ownQueues.push_back(std::make_shared<ChannelTelemetryQueue>(4096));
        cores.push_back(nfmChannel(c.offsetHz, heard.back(), heardQueues.back()));
        references.push_back(nfmChannel(c.offsetHz, own.back(), ownQueues.back()));
        slots.push_back(std::make_shared<ChannelSlot>(cores.back(), cores.back()->transmission()));
    }
    core->setChannels(slots);

    constexpr int round = 30; // the ring holds 64 blocks
    constexpr int blocks = 2 * round;
    for (int b = 0; b < blocks; ++b) {
        const auto index = static_cast<std::uint64_t>(b) * kSharedBlock;
        std::vector<float> iq = carrierSum(carriers, static_cast<std::int64_t>(index), kSharedBlock);
        const SampleBuffer buffer{iq.data(), kSharedBlock, SampleFormat::cf32};
        core->deliver(buffer, SampleTime{core->captureID(), index});
        for (const auto& reference : references)
            reference->process(buffer, SampleTime{core->captureID(), index});
        if (b % round == round - 1) {
            core->startThread();
            core->stopThread(); // processes every committed block
        }
    }

    for (int i = 0; i < kChannels; ++i) {
        SCOPED_TRACE(carriers[static_cast<std::size_t>(i)].offsetHz);
        EXPECT_EQ(cores[static_cast<std::size_t>(i)]->bandBlocks(), static_cast<std::uint64_t>(blocks));
        expectSamePower(*heardQueues[static_cast<std::size_t>(i)], *ownQueues[static_cast<std::size_t>(i)]);
        const std::vector<float>& a = own[static_cast<std::size_t>(i)]->audio;
        const std::vector<float>& b = heard[static_cast<std::size_t>(i)]->audio;
        ASSERT_GT(std::min(a.size(), b.size()), 19'000u);
        expectSameAudio(a, b, 4'800);
    }
}

} // namespace
} // namespace corvane::engine
