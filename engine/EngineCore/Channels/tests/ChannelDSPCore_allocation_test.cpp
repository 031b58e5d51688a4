// Its own program: AllocationCounter.hpp replaces the global operator new to count allocations per thread.
#include "EngineCore/Channels/ChannelDSPCore.hpp"

#include "ChannelTestSupport.hpp"

#include "EngineCore/tests/support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace corvane::engine {
namespace {

using testing::allocationsOnThisThread;
using testing::cf32;
using testing::CountingSink;
using testing::SignalSource;

TEST(ChannelDSPCoreAllocation, ProcessAllocatesNothingAfterWarmUp) {
    constexpr std::uint64_t rate = 2'400'000;
    constexpr std::int64_t block = 16384;
    const CaptureID capture;
    SignalSource source(rate);
    // Loud and quiet blocks alternate, so the squelch opens and closes and records flow.
    std::vector<std::vector<float>> blocks;
    // Blocks 0, 1, 4 and 5 are at -20 dBFS and the others at -70, on either side of the -40 dB
    // threshold below, so a round takes the squelch both ways.
    for (int k = 0; k < 8; ++k) {
        blocks.push_back(source.block(block, k % 4 < 2 ? -20 : -70, 1000, 2500, -80));
    }
    for (DemodMode mode : {DemodMode::nfm, DemodMode::wfm, DemodMode::am, DemodMode::usb, DemodMode::rawIQ}) {
        SCOPED_TRACE(text(mode));
        ChannelConfig config{.offsetHz = 0,
                             .bandwidthHz = mode == DemodMode::wfm ? 180'000u : 10'000u,
                             .mode = mode,
                             .squelchDB = -40,
                             .subAudibleDetect = true};
        auto queue = std::make_shared<ChannelTelemetryQueue>();
        ChannelDSPCore core(rate, config, queue);
        // Counting sinks, because a sink that stored its blocks would allocate inside the measured
        // call.
        auto audio = std::make_shared<CountingSink>(AudioTap::audio);
        auto demod = std::make_shared<CountingSink>(AudioTap::demod);
        core.setSinks({audio, demod});
        std::uint64_t index = 0;
        // Returns the allocations made within process alone: draining the queue falls outside the
        // two counter readings. The index runs on over rounds and calls, so block times keep
        // rising, also across the reset.
        auto run = [&](int rounds) {
            std::int64_t during = 0;
            for (int round = 0; round < rounds; ++round) {
                for (auto& samples : blocks) {
                    const std::int64_t before = allocationsOnThisThread();
                    core.process(cf32(samples), SampleTime{capture, index});
                    during += allocationsOnThisThread() - before;
                    index += block;
                    while (queue->pop()) {
                    }
                }
            }
            return during;
        };
        run(1); // warm-up
        EXPECT_EQ(run(3), 0);
        // The reset itself is not measured; the run after it shows that the core needs no second
        // warm-up.
        core.reset();
        EXPECT_EQ(run(1), 0);
        // Zero allocations would prove little if no audio had been written or the squelch had
        // never closed.
        EXPECT_GT(audio->samples(), 0);
        EXPECT_GT(core.squelchCloseCount(), 0u);
    }
}

} // namespace
} // namespace corvane::engine
