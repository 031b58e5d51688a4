/*
 * Adds and cancels spectrum subscriptions on the test thread while a second thread keeps pushing
 * blocks through the same ladder. Each sink compares its destroying thread with the recorded DSP
 * thread, so a release on the wrong side is counted. Atomics carry the pass and row counts between
 * the threads, and the DSP thread is joined before the ladder goes away.
 */
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

namespace corvane::engine {
namespace {

// Counts its rows and notes whether it was destroyed on the DSP thread.
class CountingSink : public SpectrumSink {
public:
    // Holds references only, so the counters must outlive the sinks. The test declares them
    // outside the scope of the ladder for that reason.
    CountingSink(std::atomic<std::thread::id>& dspThread, std::atomic<int>& diedOnDSP, std::atomic<int>& rows)
        : dspThread_(dspThread), diedOnDSP_(diedOnDSP), rows_(rows) {}
    ~CountingSink() override {
        if (std::this_thread::get_id() == dspThread_.load())
            diedOnDSP_.fetch_add(1);
    }
    void write(std::span<const float> row, const SampleTime&, std::uint64_t, std::uint64_t,
               std::int64_t) noexcept override {
        // Relaxed order is enough, since the total is read after the join.
        rows_.fetch_add(1, std::memory_order_relaxed);
        checksum_ += row[0];
    }

private:
    std::atomic<std::thread::id>& dspThread_;
    std::atomic<int>& diedOnDSP_;
    std::atomic<int>& rows_;
    float checksum_ = 0; // touched by the DSP thread only
};

TEST(LadderConcurrencyTest, CancelWhileBlocksFlowFreesNothingOnTheDSPThread) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    std::atomic<std::thread::id> dspThread{};
    std::atomic<int> diedOnDSP{0};
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<int> rows{0};
    std::atomic<bool> dspDone{false};
    {
        DefaultSpectrumLadder ladder;
        std::vector<float> samples(2 * 1024, 0.25f);
        const SampleBuffer block{samples.data(), 1024, SampleFormat::cf32};
        const CaptureID capture;

        std::thread dsp([&] {
            dspThread.store(std::this_thread::get_id());
            // The upper bound ends the loop even if stop is never set. With a span of 1024 * 30
            // and 30 rows per second, a row is due every 1024 samples, which is each block.
            for (std::uint64_t index = 0; !stop.load() && index < 1024ull * 20'000'000; index += 1024) {
                ladder.process(block, SampleTime{capture, index}, 100'000'000, 1024 * 30);
                passes.fetch_add(1);
            }
            dspDone.store(true);
        });
        // Waits for the real thread id; a sink destroyed before that would be compared with an
        // empty one.
        while (dspThread.load() == std::thread::id{})
            std::this_thread::yield();

        const SpectrumAccumulation kinds[] = {SpectrumAccumulation::snapshot, SpectrumAccumulation::mean,
                                              SpectrumAccumulation::max};
        for (int round = 0; round < 300; ++round) {
            auto sink = std::make_shared<CountingSink>(dspThread, diedOnDSP, rows);
            // Sizes cycle through 256, 512 and 1024, so a block of 1024 samples always fills the
            // transform.
            const SpectrumSubscription s =
                ladder.subscribe(256 << (round % 3), 30, kinds[round % 3], DeliveryPolicy::gapMarked, sink);
            sink.reset(); // the ladder holds the only reference
            // The first new pass may have begun before the subscription. The second began after
            // it, so the DSP thread has worked with the entry before the cancel. dspDone keeps the
            // wait from hanging once that thread has ended.
            const int target = passes.load() + 2;
            while (passes.load() < target && !dspDone.load())
                std::this_thread::yield();
            ladder.cancel(s);
        }
        // Non-fatal on purpose: returning before the join would destroy a running std::thread and
        // terminate the process.
        EXPECT_EQ(ladder.subscriberCount(), 0);
        stop.store(true);
        dsp.join();
        EXPECT_GT(passes.load(), 0);
        EXPECT_GT(rows.load(), 0) << "rows flowed while subscriptions came and went";
    }
    // Checked after the inner scope, so sinks released by the ladder's destructor are counted too.
    EXPECT_EQ(diedOnDSP.load(), 0);
}

} // namespace
} // namespace corvane::engine
