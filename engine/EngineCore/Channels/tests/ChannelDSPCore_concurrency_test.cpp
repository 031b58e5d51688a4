/*
 * Runs one ChannelDSPCore from three threads: one processes blocks, one drains the telemetry
 * queue, and the test thread keeps swapping sink lists and settings. The atomic done flag, set
 * after the last block, ends the other two loops. The write totals are compared only after both
 * joins, when nothing can change them any more.
 */
#include "EngineCore/Channels/ChannelDSPCore.hpp"

#include "ChannelTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane::engine {
namespace {

using testing::cf32;
using testing::CountingSink;
using testing::SignalSource;

// The engine's side (sink lists, squelch, AGC, counters) races the DSP thread and the drain side;
// every block reaches exactly one of the lists swapped in meanwhile.
TEST(ChannelDSPCoreConcurrency, SettingsAndSinkListsChangeWhileBlocksFlow) {
    constexpr std::uint64_t rate = 240'000;
    constexpr int blocks = 300;
    SignalSource source(rate);
    std::vector<std::vector<float>> input;
    for (int k = 0; k < 8; ++k) {
        input.push_back(source.block(16384, k % 2 ? -30 : -70, 1000, 2500, -80));
    }
    auto queue = std::make_shared<ChannelTelemetryQueue>();
    ChannelDSPCore core(rate, ChannelConfig{.offsetHz = 0, .bandwidthHz = 12500, .mode = DemodMode::am},
                        queue);
    auto a = std::make_shared<CountingSink>();
    auto b = std::make_shared<CountingSink>();
    core.setSinks({a});

    std::atomic<bool> done{false};
    std::thread dsp([&] {
        const CaptureID capture;
        for (int k = 0; k < blocks; ++k) {
            core.process(cf32(input[static_cast<std::size_t>(k) % input.size()]),
                         SampleTime{capture, static_cast<std::uint64_t>(k) * 16384});
        }
        done.store(true);
    });
    std::thread drain([&] {
        std::uint64_t records = 0;
        while (!done.load() || queue->pop()) {
            while (queue->pop()) {
                ++records;
            }
            // The wait is bounded, so the loop looks at done again even when no further poke
            // comes.
            queue->waitForPoke(10);
        }
        EXPECT_GT(records, 0u);
    });
    std::uint64_t lastEnd = 0;
    for (int i = 0; !done.load(); ++i) {
        // Each list holds a single sink, so one block means one write, to either a or b.
        core.setSinks(i % 2 ? ChannelDSPCore::SinkList{a} : ChannelDSPCore::SinkList{b});
        core.setSquelch(i % 3 ? -50.0 : NAN);
        core.setAGC(i % 2 ? GainMode::manual : GainMode::automatic);
        const std::uint64_t end = core.sampleIndexEnd();
        EXPECT_GE(end, lastEnd);
        lastEnd = end;
        // Read before blocks(), which can only have grown by the time the two are compared.
        const std::uint64_t closes = core.squelchCloseCount();
        EXPECT_LE(closes, core.blocks() + 1); // + the block in progress
        std::this_thread::yield();
    }
    dsp.join();
    drain.join();
    // A block lost in a swap would make this sum too small, one delivered to both lists too large.
    EXPECT_EQ(a->writes.load() + b->writes.load(), core.blocks());
    EXPECT_EQ(core.blocks(), static_cast<std::uint64_t>(blocks));
}

} // namespace
} // namespace corvane::engine
