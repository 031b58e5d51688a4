// Its own program: it replaces the global operator new to count allocations per thread.
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

#include "CaptureTestSupport.hpp"
#include "ScriptedRadio.hpp"

#include "EngineCore/tests/support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>


namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// Runs on the DSP thread after everything else of a block: reads that thread's count.
class ProbeTap final : public CaptureTap {
public:
    StreamID id() const override { return id_; }
    void write(SampleBuffer, const SampleTime&) noexcept override {
        // The count belongs to the calling thread, so it has to be read inside write; the test
        // thread would only see its own allocations.
        dspAllocations.store(testing::allocationsOnThisThread(), std::memory_order_relaxed);
    }
    void close() override {}
    std::atomic<std::int64_t> dspAllocations{0};

private:
    StreamID id_;
};

// Does no work in write, so a count that rises on the DSP thread cannot come from the sink.
class QuietSink final : public AudioSink {
public:
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {}
    void flush() override {}
    void close() override {}

private:
    SinkID id_;
};

// Polls up to 4000 times, 5 ms apart, so about 20 s before it gives up and returns false. Idle
// means that each received block was either processed or counted as an overrun, and that the ring
// is empty: 40 received with 1 overrun needs 39 processed.
bool waitIdle(DefaultCaptureEngine& engine) {
    for (int i = 0; i < 4000; ++i) {
        const CaptureStats stats = engine.stats();
        if (stats.blocksProcessed + static_cast<std::uint64_t>(stats.overruns) == stats.blocksReceived &&
            engine.core()->ring().available() == 0)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(DefaultCaptureEngineAllocation, RadioAndDSPThreadsAllocateNothingAfterWarmUp) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    auto radio = std::make_shared<testing::ScriptedRadio>();
    std::atomic<std::int64_t> radioAllocations{0};
    // Stores the count of whichever thread runs the hook, which the test reads later through the
    // atomic.
    radio->afterDelivery = [&] { radioAllocations.store(testing::allocationsOnThisThread(), std::memory_order_relaxed); };
    auto engine = std::make_shared<DefaultCaptureEngine>(radio, 100'000'000, 2'400'000);
    ChannelConfig config;
    config.offsetHz = 100'000;
    config.bandwidthHz = 12'500;
    config.squelchDB = -100;
    config.subAudibleDetect = true;
    auto tones = engine->addChannel(config);
    config.offsetHz = -300'000;
    config.subAudibleDetect = false;
    auto plain = engine->addChannel(config);
    tones->attach(std::make_shared<QuietSink>());
    auto probe = std::make_shared<ProbeTap>();
    engine->addTap(probe);
    engine->start();

    radio->deliverBlocks(40);
    // Delivery is awaited before idleness: the counters can also balance between two blocks while
    // more are still to come.
    ASSERT_TRUE(radio->waitDelivered());
    ASSERT_TRUE(waitIdle(*engine));
    // The baselines are taken only after 40 blocks, so allocations made while buffers and plans
    // are first set up do not count.
    const std::int64_t radioBefore = radioAllocations.load();
    const std::int64_t dspBefore = probe->dspAllocations.load();

    // The edits run on this thread while the round's 20 blocks are being delivered. They may
    // allocate here; only the radio and DSP threads must not.
    for (int round = 0; round < 6; ++round) {
        radio->deliverBlocks(20);
        ChannelConfig changed = plain->config();
        changed.squelchDB = round % 2 ? -100 : -90;        // in place
        // Rounds 0 and 3 use 10 kHz and the others 12.5 kHz, so the width really changes in rounds
        // 0, 1, 3 and 4, and rounds 2 and 5 change the squelch alone.
        changed.bandwidthHz = round % 3 ? 12'500 : 10'000; // a new core
        plain->update(changed);
        auto sink = std::make_shared<QuietSink>();
        plain->attach(sink);
        engine->retune(100'000'000 + (round % 2) * 10'000); // every channel rebuilt
        plain->detach(sink->id());
        ASSERT_TRUE(radio->waitDelivered());
    }
    // The probe has to have seen the last block before its count is compared with the baseline.
    ASSERT_TRUE(waitIdle(*engine));
    EXPECT_EQ(radioAllocations.load() - radioBefore, 0);
    EXPECT_EQ(probe->dspAllocations.load() - dspBefore, 0);
    engine->stop();
}

} // namespace
} // namespace corvane::engine
