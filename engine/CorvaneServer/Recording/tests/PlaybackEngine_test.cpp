/*
 * Tests of a single playback engine from creation to its end, and of the replaceable system sink
 * factory. The fixture writes a ramp WAV, builds an engine whose factory hands out a recording
 * sink, and counts end callbacks. Because sample values encode frame numbers, tests can tell which
 * frames were played, while block sizes, stamps and write times show the pacing. Other tests cover
 * pausing, stopping in different states, a thread that cannot be started and creation that fails.
 */
#include "CorvaneServer/Recording/PlaybackEngine.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using engine::PlaybackID;
using namespace testing;
using namespace std::chrono_literals;

// The engine asks for its sink while it is being constructed, so a test that wants a fresh sink
// for another case must replace sink_ before it calls make().
class PlaybackEngineTest : public ::testing::Test {
protected:
    // A part of `frames` ramp frames at 8 kHz.
    std::string part(std::size_t frames) {
        const std::string path = dir_ / ("part" + std::to_string(frames) + ".wav");
        writeMonoWav(path, 8000, rampSamples(frames));
        return path;
    }

    // Without an onEnd of its own, a test gets one that checks the id and counts in ended_. A test
    // that passes its own callback must hit ended_ itself if it wants to wait on it.
    std::shared_ptr<PlaybackEngine> make(const std::string& path,
                                         std::optional<PlaybackRange> range = std::nullopt,
                                         PlaybackEngine::EndCallback onEnd = nullptr) {
        if (!onEnd)
            onEnd = [this](const PlaybackID& id) {
                EXPECT_EQ(id, id_);
                ended_.hit();
            };
        return std::make_shared<PlaybackEngine>(
            id_, path, "corv://recordings/job_x/1", 0.5, std::nullopt, range,
            [this](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
                return sink_;
            },
            std::move(onEnd));
    }

    TempDir dir_;
    const PlaybackID id_;
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    // Counts up over all engines of one test and is not reset, so tests with several cases wait
    // for a running total.
    CallCounter ended_;
};

// At 8 kHz a block of 960 frames lasts 120 ms, so 4000 frames make four full blocks and a rest of
// 160. The fifth block is stamped 3840 and is due at 4 x 120 = 480 ms.
TEST_F(PlaybackEngineTest, PlaysThePartInPacedBlocksThenEndsOnce) {
    const auto path = part(4000); // half a second
    auto engine = make(path);
    EXPECT_EQ(engine->sampleRate(), 8000u);
    EXPECT_EQ(engine->frames(), 4000u);
    EXPECT_EQ(engine->position(), 0u);
    const auto began = std::chrono::steady_clock::now();
    engine->start();
    ASSERT_TRUE(ended_.waitFor(1));
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(engine->position(), 4000u);
    EXPECT_TRUE(engine->stopped());
    EXPECT_EQ(sink_->closes(), 1);
    const std::vector<float> got = sink_->received();
    ASSERT_EQ(got.size(), 4000u);
    // Spot checks at a stride of 137; the expected number wraps at 1000 as the ramp does, so
    // sample 1096 must read back as 96.
    for (std::size_t i = 0; i < got.size(); i += 137)
        EXPECT_EQ(frameNumberOf(got[i]), int(i % 1000));
    const std::vector<std::ptrdiff_t> expectedBlocks = {960, 960, 960, 960, 160};
    EXPECT_EQ(sink_->blockSizes(), expectedBlocks);
    const std::vector<std::uint64_t> expectedStamps = {0, 960, 1920, 2880, 3840};
    EXPECT_EQ(sink_->stamps(), expectedStamps);
    // Real time: the last block goes out 480 ms in, and the end waits 250 ms more.
    EXPECT_GE(sink_->lastWrite() - began, 470ms);
    // 480 ms plus the 250 ms wait is 730 ms, so 700 leaves some slack. The time checks are lower
    // bounds, which a slow machine cannot break.
    EXPECT_GE(took, 700ms);

    engine->stop(); // after the end: nothing more
    EXPECT_EQ(sink_->closes(), 1);
    EXPECT_EQ(ended_.count(), 1);
}

// The frame range is cut to the 1000 frames of the part: {900, 5000} leaves 100 frames. An empty
// result is still a playback that starts, ends and calls onEnd.
TEST_F(PlaybackEngineTest, ClampsTheRangeToThePart) {
    const auto path = part(1000);
    struct Case {
        FrameRange asked;
        std::uint64_t frames;
        int first; // frame number of the first sample played, -1 for none
    };
    const Case cases[] = {
        {{100, 300}, 200, 100},
        {{900, 5000}, 100, 900}, // upper bound beyond the part
        {{2000, 3000}, 0, -1},   // starts beyond the end: plays nothing, still ends
        {{600, 200}, 0, -1},     // inverted: nothing, and no wrap-around
    };
    int ends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.lower);
        sink_ = std::make_shared<RecordingSink>();
        const PlaybackRange range{48000, 96000, c.asked};
        auto engine = make(path, range);
        EXPECT_EQ(engine->frames(), c.frames);
        // range() gives back what was asked for, not the clamped range; the clamping shows in
        // frames().
        EXPECT_EQ(engine->range(), range);
        engine->start();
        ASSERT_TRUE(ended_.waitFor(++ends));
        const std::vector<float> got = sink_->received();
        ASSERT_EQ(got.size(), c.frames);
        // front() on an empty vector is undefined, so the cases that play nothing skip this check.
        if (c.first >= 0) {
            EXPECT_EQ(frameNumberOf(got.front()), c.first);
        }
        EXPECT_EQ(engine->position(), c.frames);
    }
}

// Position and sink must stay untouched while paused, and pacing must count from the resume rather
// than from start().
TEST_F(PlaybackEngineTest, APausedPlaybackHoldsItsPositionAndResumesWithoutCatchingUp) {
    const auto path = part(4000);
    auto engine = make(path);
    // setPaused returns the state before the call: false at first, then true for the repeated
    // pause, and true again for the resume below.
    EXPECT_FALSE(engine->setPaused(true));
    EXPECT_TRUE(engine->setPaused(true));
    EXPECT_TRUE(engine->paused());
    engine->start();
    std::this_thread::sleep_for(300ms); // the pause to outlast, not a synchronisation
    EXPECT_EQ(engine->position(), 0u);
    EXPECT_TRUE(sink_->received().empty());

    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine->setPaused(false));
    ASSERT_TRUE(ended_.waitFor(1));
    EXPECT_EQ(engine->position(), 4000u);
    // Catching up on the 300 ms paused would send the last block at once.
    EXPECT_GE(sink_->lastWrite() - resumed, 470ms);
}

TEST_F(PlaybackEngineTest, StoppingEndsItOnceWhateverItIsDoing) {
    const auto path = part(80000); // ten seconds: only a stop ends these
    struct Case {
        const char* name;
        bool pauseFirst;
        bool startIt;
    };
    // An engine that was never started has no end to report, so stop() closes its sink without
    // calling onEnd. The expected count therefore grows only for started cases.
    const Case cases[] = {{"playing", false, true}, {"paused", true, true}, {"never started", false, false}};
    int ends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<RecordingSink>();
        auto engine = make(path);
        engine->setPaused(c.pauseFirst);
        if (c.startIt) {
            engine->start();
            ends++;
        }
        engine->stop();
        // The second stop must change nothing: the sink stays at one close and the end count does
        // not move.
        engine->stop();
        EXPECT_TRUE(engine->stopped());
        EXPECT_EQ(sink_->closes(), 1);
        EXPECT_EQ(ended_.count(), ends); // the thread has called onEnd before stop() returned
        engine->start();                 // a stopped engine never starts again
        engine.reset();
        EXPECT_EQ(ended_.count(), ends);
        // Fewer samples than the part holds shows that the stop cut the playback short.
        EXPECT_LT(sink_->received().size(), 80000u);
    }
}

TEST_F(PlaybackEngineTest, OnEndMayStopAndReleaseTheEngineOnItsOwnThread) {
    // What the store does: onEnd ends the playback, which stops the engine and drops the last owner.
    const auto path = part(100);
    std::shared_ptr<PlaybackEngine> owner;
    std::mutex ownerMutex;
    owner = make(path, std::nullopt, [&](const PlaybackID&) {
        std::shared_ptr<PlaybackEngine> engine;
        {
            std::lock_guard lock(ownerMutex);
            engine = std::move(owner);
        }
        // A failed ASSERT returns from this lambda alone, so ended_ is not hit and the wait below
        // fails too.
        ASSERT_TRUE(engine);
        engine->stop();
        // The reference goes away on the engine's own thread, where the engine cannot wait for
        // that thread, since a thread cannot join itself.
        engine.reset();
        ended_.hit();
    });
    {
        // Holding the lock across start() makes a quick callback wait at ownerMutex, so it cannot
        // move the engine out of owner while start() is still being called through it.
        std::lock_guard lock(ownerMutex);
        owner->start();
    }
    ASSERT_TRUE(ended_.waitFor(1));
    EXPECT_EQ(sink_->closes(), 1);
    EXPECT_EQ(sink_->received().size(), 100u);
}

// No thread to play on: the start fails in words and leaves the engine as if never started, so a stop
// returns at once and closes it, and a later start with a thread plays it whole.
TEST_F(PlaybackEngineTest, AStartWithNoThreadFailsInWordsAndLeavesItUnstarted) {
    const auto path = part(800);
    // Both follow-ups are tried for each kind of refusal, because a stop and a second start depend
    // on different parts of the state that a failed start leaves behind.
    for (const ThreadRefusal& refusal : threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        for (const bool stopAfter : {true, false}) {
            SCOPED_TRACE(stopAfter ? "then stopped" : "then started again");
            sink_ = std::make_shared<RecordingSink>();
            const int endsBefore = ended_.count();
            auto engine = make(path);
            // Counts the requests for a thread, so the test can tell that the error came from the
            // injected thread source.
            auto asked = std::make_shared<std::atomic<int>>(0);
            EXPECT_EQ(whatThrown([&] { engine->start(refusingJThreads(refusal, asked)); }),
                      "INTERNAL: the playback's thread could not start: " + refusal.why);
            EXPECT_EQ(asked->load(), 1) << "the start takes its thread from the seam";
            EXPECT_FALSE(engine->stopped());
            if (stopAfter) {
                // The stop is timed, so a wait for a thread that never ran shows up as a failed
                // check with a message.
                EXPECT_TRUE(returnsWithin([engine] { engine->stop(); }, 10s))
                    << "the stop waits for a thread that never ran";
                EXPECT_EQ(sink_->closes(), 1);
                // The start failed, so no playback began and onEnd must stay silent.
                EXPECT_EQ(ended_.count(), endsBefore);
            } else {
                engine->start();
                EXPECT_TRUE(ended_.waitFor(endsBefore + 1, 5s))
                    << "the failed start left it marked as started";
                EXPECT_EQ(sink_->received().size(), 800u);
            }
            // The engine is moved into the lambda so that dropping this reference is timed as
            // well; the lambda is mutable because reset() changes its captured pointer.
            EXPECT_TRUE(returnsWithin([last = std::move(engine)]() mutable { last.reset(); }, 10s));
        }
    }
}

// Three ways for the constructor to fail: the sink factory throws, it returns null, or the file
// cannot be opened. The factory's own error must come through unchanged.
TEST_F(PlaybackEngineTest, CreationFailuresLeaveNothingBehind) {
    const auto path = part(100);
    const EngineError refused = EngineError::deviceIO("PortAudio stream start failed: no device", "sink_x");
    std::uint32_t askedRate = 0;
    double askedVolume = 0;
    std::optional<std::string> askedDevice;
    const auto failing = [&](const engine::SinkID&, std::uint32_t rate, double volume,
                             const std::optional<std::string>& device) -> std::shared_ptr<engine::AudioSink> {
        askedRate = rate;
        askedVolume = volume;
        askedDevice = device;
        throw refused;
    };
    EXPECT_EQ(errorOf([&] {
                  PlaybackEngine(id_, path, "corv://recordings/job_x/1", 0.25, "Speakers", std::nullopt,
                                 failing, nullptr);
              }),
              refused);
    // The rate handed to the factory comes from the WAV header; volume and device are passed on as
    // given to the constructor.
    EXPECT_EQ(askedRate, 8000u);
    EXPECT_EQ(askedVolume, 0.25);
    EXPECT_EQ(askedDevice, "Speakers");

    const auto none = [](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
        return std::shared_ptr<engine::AudioSink>();
    };
    EXPECT_THROW(PlaybackEngine(id_, path, "", 1.0, std::nullopt, std::nullopt, none, nullptr), EngineError);

    // The same throwing factory is used here, yet the expected error names the file, so the file
    // must be opened before a sink is asked for.
    const std::string missing = dir_ / "missing.wav";
    EXPECT_EQ(
        errorOf([&] { PlaybackEngine(id_, missing, "", 1.0, std::nullopt, std::nullopt, failing, nullptr); }),
        EngineError::invalidArgument("cannot open " + missing, missing));
}

TEST(SystemPlaybackSinkTest, SilencedAudioGivesASilentSinkAndTheFactoryIsReplaceable) {
    // With audio silenced, the default factory gives a sink that needs no output device.
    engine::SinkFactory::setSilenced(true);
    const engine::SinkID id;
    auto sink = systemPlaybackSink()(id, 8000, 1.0, std::nullopt);
    EXPECT_NE(dynamic_cast<engine::SilentAudioSink*>(sink.get()), nullptr);
    EXPECT_EQ(sink->id(), id);

    auto replacement = std::make_shared<RecordingSink>();
    // The lambda captures a local by reference, so it must be uninstalled before this test
    // returns.
    setSystemPlaybackSink([&](const engine::SinkID&, std::uint32_t, double,
                              const std::optional<std::string>&) { return replacement; });
    EXPECT_EQ(systemPlaybackSink()(id, 8000, 1.0, std::nullopt), replacement);
    // Null brings the default factory back, which the silent sink below confirms.
    setSystemPlaybackSink(nullptr);
    sink = systemPlaybackSink()(id, 8000, 1.0, std::nullopt);
    EXPECT_NE(dynamic_cast<engine::SilentAudioSink*>(sink.get()), nullptr);
}

} // namespace
} // namespace corvane::server
