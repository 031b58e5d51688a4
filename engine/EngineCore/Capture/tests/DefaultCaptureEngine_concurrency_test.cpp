/*
 * Runs seven threads against one engine while a scripted radio streams without pause: they retune,
 * change the rate, update a channel, and add and remove sinks, channels, taps and subscriptions.
 * Squelch readers record transitions on their own threads the whole time. Once the workers are
 * joined and the engine is stopped, the test checks that the block counts balance and that no
 * reader saw the same state twice in a row. The readers are checked last because each one runs
 * until its stream ends, which removing the channel or stopping the engine brings about.
 */
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

#include "CaptureTestSupport.hpp"
#include "ScriptedRadio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedRadio;

constexpr std::uint64_t kCenter = 100'000'000;

ChannelConfig nfm(std::int64_t offsetHz, std::uint32_t bandwidthHz = 12'500) {
    ChannelConfig config;
    config.offsetHz = offsetHz;
    config.bandwidthHz = bandwidthHz;
    config.squelchDB = -100; // open on anything: every rebuild, reset and removal has a transmission to end
    return config;
}

class CountingSink final : public AudioSink {
public:
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    void write(SampleBuffer, const SampleTime&) noexcept override {
        writes.fetch_add(1, std::memory_order_relaxed);
    }
    void flush() override {}
    void close() override {}
    std::atomic<std::int64_t> writes{0};

private:
    SinkID id_;
};

class CountingTap final : public CaptureTap {
public:
    StreamID id() const override { return id_; }
    void write(SampleBuffer, const SampleTime&) noexcept override {
        writes.fetch_add(1, std::memory_order_relaxed);
    }
    void close() override {}
    std::atomic<std::int64_t> writes{0};

private:
    StreamID id_;
};

// Squelch transitions of one subscription, read until its stream ends.
struct SquelchReader {
    // The thread captures this, so a reader must not move once built; the test therefore holds
    // readers by unique_ptr in its growing vector.
    explicit SquelchReader(ChannelTelemetrySubscription subscription)
        : thread([this, s = std::move(subscription)]() mutable {
              while (!s.ended()) {
                  dropped = s.dropped();
                  // The 50 ms limit brings the loop back to test for the end of the stream when
                  // nothing arrives.
                  if (const auto item = s.pop(50ms)) {
                      if (const auto* squelch = std::get_if<ChannelSquelchTelemetry>(&*item))
                          opens.push_back(squelch->open);
                  }
              }
          }) {}
    // Every opening is followed by its closing, or by the end of the stream. A subscription made
    // while the squelch was open starts with a closing.
    void check() {
        // Until this join the thread writes opens and dropped without a lock.
        thread.join();
        // A lost item would make the check below meaningless: open, close, open without its
        // closing reads as open, open.
        EXPECT_EQ(dropped, 0);
        // Starts from the opposite of the first transition, so the first entry always passes. For
        // {false, true, false} it starts as true and all three pass; {true, true} fails at index
        // 1.
        bool open = !opens.empty() && !opens.front();
        for (std::size_t i = 0; i < opens.size(); ++i) {
            EXPECT_NE(opens[i], open) << "transition " << i << " repeats the state";
            open = opens[i];
        }
    }
    std::vector<bool> opens;
    std::int64_t dropped = 0;
    // Declared last: members are initialized in declaration order, so opens and dropped exist
    // before the thread starts to write them.
    std::thread thread;
};

TEST(DefaultCaptureEngineConcurrency, EverythingChangesWhileTheRadioStreamsFlatOut) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    auto radio = std::make_shared<ScriptedRadio>();
    auto engine = std::make_shared<DefaultCaptureEngine>(radio, kCenter, 2'400'000);
    ChannelConfig withTones = nfm(100'000);
    withTones.subAudibleDetect = true; // its tone task is replaced at every rebuild
    auto steady = engine->addChannel(withTones);
    std::vector<std::unique_ptr<SquelchReader>> readers;
    std::mutex readersMutex;
    // Subscribed before start, so the reader is in place for the channel's first transition.
    readers.push_back(std::make_unique<SquelchReader>(steady->telemetrySubscription()));
    engine->start();
    radio->setFlatOut(true);

    constexpr int rounds = 12;
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        // Even rounds move the centre up by 1 MHz, which puts the steady channel at -900 kHz. That
        // fits the 1.2 MHz half span at 2.4 MS/s but not the 512 kHz at 1.024 MS/s, so it is
        // parked when both changes meet. The last round returns to kCenter.
        for (int i = 0; i < rounds; ++i)
            engine->retune(kCenter + (i % 2 ? 0 : 1'000'000));
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds / 2; ++i)
            engine->setSampleRate(i % 2 ? 2'400'000 : 1'024'000);
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            ChannelConfig config = steady->config();
            config.bandwidthHz = i % 2 ? 12'500 : 10'000;
            config.squelchDB = i % 3 ? -100 : -90;
            try {
                steady->update(config);
            } catch (const EngineError&) {
                // parked by a concurrent retune or rate change: only its own checks refuse
            }
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            auto sink = std::make_shared<CountingSink>();
            steady->attach(sink);
            std::this_thread::sleep_for(2ms);
            steady->detach(sink->id());
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            std::shared_ptr<ChannelEngine> extra;
            try {
                extra = engine->addChannel(nfm(-150'000));
            } catch (const EngineError&) {
                continue; // the capture may be at a rate too low for the slice just now
            }
            {
                std::lock_guard lock(readersMutex);
                // The reader outlives the channel: removeChannel below has to end this stream, or
                // the join in check would never return.
                readers.push_back(std::make_unique<SquelchReader>(extra->telemetrySubscription()));
            }
            std::this_thread::sleep_for(5ms);
            engine->removeChannel(extra->id());
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            auto tap = std::make_shared<CountingTap>();
            engine->addTap(tap);
            std::this_thread::sleep_for(2ms);
            engine->removeTap(tap->id());
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < rounds * 4; ++i) {
            // Subscribes and cancels on this thread while others rebuild the same channel, with
            // reads of the engine's state in between.
            auto subscription = steady->telemetrySubscription();
            subscription.pop(1ms);
            subscription.cancel();
            (void)engine->snapshot();
            (void)engine->channels();
        }
    });
    // All workers finish before stop, so none of their calls meets a stopped engine.
    for (auto& worker : workers)
        worker.join();
    radio->setFlatOut(false);
    engine->stop();

    // Read after stop, when the counts no longer move; the exact equality below would not hold in
    // mid-stream. With 1000 received and 30 overruns, 970 must have been processed.
    const CaptureStats stats = engine->stats();
    EXPECT_GT(stats.blocksProcessed, 0u);
    // Every radio block is one ring block; an overrun drops one whole block.
    EXPECT_EQ(stats.blocksProcessed, stats.blocksReceived - static_cast<std::uint64_t>(stats.overruns));
    EXPECT_FALSE(engine->core()->isRunning());
    for (auto& reader : readers)
        reader->check();
}

} // namespace
} // namespace corvane::engine
