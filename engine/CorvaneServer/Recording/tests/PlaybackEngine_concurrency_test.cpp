/*
 * Stress tests for ending a playback engine while several threads try to end it at once. Short WAV
 * files are played into recording sinks, with jthreads calling setPaused and stop at staggered
 * delays so the calls land before, during and after the natural end. The engine's end callback
 * bumps a CallCounter, which the test waits on before it looks at the sinks. Both tests then check
 * that the sink was closed once and that the callback ran once per engine.
 */
#include "CorvaneServer/Recording/PlaybackEngine.hpp"

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"

namespace corvane::server {
namespace {

using engine::PlaybackID;
using namespace testing;
using namespace std::chrono_literals;

// Stops race the natural end, each other, pause toggles and the stop that onEnd makes on the engine's
// own thread (what the store's end routine does). Every started engine ends once and closes its sink
// once, whoever gets there first.
TEST(PlaybackEngineConcurrencyTest, StopsRaceTheEndAndEachOther) {
    TempDir dir;
    const std::string path = dir / "short.wav";
    writeMonoWav(path, 96000, rampSamples(4800)); // 50 ms, then the 250 ms tail
    // The fixed seed repeats the same delays from run to run; the interleaving of the threads
    // still varies.
    std::mt19937 random(20261215);

    constexpr int rounds = 12;
    constexpr int engines = 6;
    for (int round = 0; round < rounds; ++round) {
        CallCounter ended;
        std::vector<std::shared_ptr<RecordingSink>> sinks;
        std::vector<std::shared_ptr<PlaybackEngine>> playing;
        for (int i = 0; i < engines; ++i) {
            auto sink = std::make_shared<RecordingSink>();
            sinks.push_back(sink);
            playing.push_back(std::make_shared<PlaybackEngine>(
                PlaybackID(), path, "corv://recordings/job_x/1", 1.0, std::nullopt, std::nullopt,
                [sink](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
                    return sink;
                },
                [&ended](const PlaybackID&) { ended.hit(); }));
        }

        std::vector<std::jthread> stoppers;
        for (int i = 0; i < engines; ++i) {
            // Delays run from 0 to 319 ms while an engine lasts about 300 ms, so stops fall in the
            // audio, in the tail and just past the end. The second stopper waits half as long: for
            // a delay of 200 ms the calls come at 100 and 200 ms.
            const auto delay = std::chrono::milliseconds(random() % 320);
            playing[i]->start();
            // The stoppers capture their own shared_ptr, so the engine outlives their calls.
            auto engine = playing[i];
            stoppers.emplace_back([engine, delay] {
                std::this_thread::sleep_for(delay);
                engine->setPaused(true);
                engine->stop();
            });
            stoppers.emplace_back([engine, delay] {
                std::this_thread::sleep_for(delay / 2);
                engine->setPaused(false);
                engine->stop();
            });
        }
        stoppers.clear(); // joins
        ASSERT_TRUE(ended.waitFor(engines));
        for (int i = 0; i < engines; ++i) {
            EXPECT_TRUE(playing[i]->stopped());
            EXPECT_EQ(sinks[i]->closes(), 1);
        }
        // The count is read again after the test lets go of its engines, to show that releasing a
        // finished engine does not call onEnd a second time.
        playing.clear();
        EXPECT_EQ(ended.count(), engines);
    }
}

// The file lasts 10 ms and its tail 250 ms, while the other stop comes at 0 to 285 ms, so the last
// rounds aim past the natural end. In earlier rounds the outside stop may itself bring on the
// callback that calls stop again.
TEST(PlaybackEngineConcurrencyTest, OnEndStopsOnItsOwnThreadWhileAnotherThreadStops) {
    TempDir dir;
    const std::string path = dir / "short.wav";
    writeMonoWav(path, 96000, rampSamples(960));
    for (int round = 0; round < 20; ++round) {
        auto sink = std::make_shared<RecordingSink>();
        CallCounter ended;
        std::mutex slotMutex;
        std::shared_ptr<PlaybackEngine> slot;
        auto engine = std::make_shared<PlaybackEngine>(
            PlaybackID(), path, "", 1.0, std::nullopt, std::nullopt,
            [sink](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
                return sink;
            },
            [&](const PlaybackID&) {
                std::shared_ptr<PlaybackEngine> self;
                {
                    std::lock_guard lock(slotMutex);
                    // Taking the engine out of the slot under the lock and stopping it after the
                    // lock is released keeps slotMutex from being held during stop().
                    self = std::move(slot);
                }
                if (self)
                    self->stop();
                ended.hit();
            });
        {
            // The slot is filled before start(), otherwise a quick end could find it empty and
            // skip the stop this test is about.
            std::lock_guard lock(slotMutex);
            slot = engine;
        }
        engine->start();
        std::jthread other([engine, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 15));
            engine->stop();
        });
        other.join();
        ASSERT_TRUE(ended.waitFor(1));
        engine.reset();
        {
            std::lock_guard lock(slotMutex);
            slot.reset();
        }
        EXPECT_EQ(sink->closes(), 1);
        EXPECT_EQ(ended.count(), 1);
    }
}

} // namespace
} // namespace corvane::server
