/*
 * Runs the store's playback calls on generated WAV files and checks what clients can observe: the
 * returned description, the list of running playbacks, and the events with the client that caused
 * them. A fixture swaps the audio output for recording sinks and subscribes before any playback
 * starts, so the events of a start, pause, stop or reap can be read back in order. Playbacks run
 * on threads of their own. Tests therefore either wait for the next event, or drain the queue
 * without waiting once a call has returned that finishes its emitting first.
 */
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/PlaybackEngine.hpp"
#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using engine::PlaybackID;
using namespace testing;
using namespace std::chrono_literals;

// Two clients with different ids, so that a test can tell who created a playback from who paused
// or stopped it.
const ClientContext app{"app_01HZY3K2M0V7Q8W9X0Y1Z2A3B4", "app", "Corvane"};
const ClientContext cli{"cli_01HZY3K2M0V7Q8W9X0Y1Z2A3B5", "cli", "corv"};

// The end of a playback is announced by a playback event whose state is unspecified. The check for
// the kind must come first: on an event of another kind playback() returns a default message, and
// its unset state would look like an end.
bool isFinal(const corvane::v1::Event& event) {
    return event.has_playback() && event.playback().state() == corvane::v1::PLAYBACK_STATE_UNSPECIFIED;
}

// Gives each test its own store, timers and sinks. The factory lambda holds `this`, so no playback
// may be started once the fixture is being destroyed.
class SessionPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Matters to tests that remove the sink hook below and so fall back to the system factory:
        // they then play without a sound.
        engine::SinkFactory::setSilenced(true);
        store_ = SessionStore::create(engine::DefaultDeviceRegistry::create(std::nullopt, 10, false),
                                      DaemonInfo{}, 5'000'000'000, nullptr, timers_);
        store_->setPlaybackSink(
            [this](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
                // The fixture keeps a reference to each sink it hands out, so a test can still
                // count the closes after the playback has let go of it. The lock pairs with the
                // one in sinks().
                auto sink = std::make_shared<RecordingSink>();
                std::lock_guard lock(sinksMutex_);
                sinks_.push_back(sink);
                return sink;
            });
        // Opened without a replay and before any playback, so the first event a test reads is that
        // of its own first start.
        events_ = store_->events(EventScopeFilter::daemon(), std::nullopt);
    }

    // Playbacks still running are ended here, while the members they rely on exist; sinks_ and its
    // mutex are declared after store_ and so are destroyed before it. Two playbacks of one client
    // lead to a second reap of the same id, which finds nothing and does no harm. The timers stop
    // last.
    void TearDown() override {
        for (const auto& playback : store_->playbackProtos())
            store_->reapPlaybacks(playback.created_by().client_id());
        timers_->stop();
    }

    // A part of `seconds` of ramp frames at 8 kHz.
    std::string part(const std::string& name, double seconds) {
        const std::string path = dir_ / name;
        // The length sets the sample counts the tests expect: 5 seconds give 40000 frames and 1
        // second gives 8000.
        writeMonoWav(path, 8000, rampSamples(static_cast<std::size_t>(seconds * 8000)));
        return path;
    }

    corvane::v1::Playback start(const std::string& path, const std::string& uri,
                                const ClientContext& by = app,
                                const std::optional<PlaybackRange>& range = std::nullopt) {
        return store_->startPlayback(path, uri, 0.8, std::nullopt, range, by);
    }

    // The next event, waiting generously.
    corvane::v1::Event next(std::chrono::milliseconds timeout = 10s) {
        EventPtr event = events_.pop(timeout);
        // The wait ran out or the stream ended. The failure is recorded without throwing, and the
        // empty event returned has no playback, which is what makes untilFinal give up instead of
        // waiting again and again.
        if (!event) {
            ADD_FAILURE() << "no event";
            return {};
        }
        return *event;
    }

    // Events up to and including the final event of `id`.
    std::vector<corvane::v1::Event> untilFinal(const std::string& id) {
        std::vector<corvane::v1::Event> seen;
        // The bound keeps a playback that ticks without ever ending from hanging the test. The
        // caller must still check that the last event is a final one, since the loop can also end
        // here or at an event of another kind.
        for (int i = 0; i < 200; ++i) {
            seen.push_back(next());
            if (isFinal(seen.back()) && seen.back().playback().playback_id() == id)
                break;
            if (!seen.back().has_playback())
                break;
        }
        return seen;
    }

    // The events already queued, without waiting.
    std::vector<corvane::v1::Event> drain() {
        std::vector<corvane::v1::Event> seen;
        // An empty queue gives null and ends the loop. An event still on its way from another
        // thread is missed, so this suits only calls that have emitted everything before they
        // return.
        while (EventPtr event = events_.queue()->tryPop())
            seen.push_back(*event);
        return seen;
    }

    // Hands out a copy taken under the lock, so callers can index it while further sinks are being
    // added.
    std::vector<std::shared_ptr<RecordingSink>> sinks() {
        std::lock_guard lock(sinksMutex_);
        return sinks_;
    }

    TempDir dir_;
    std::shared_ptr<TimerService> timers_ = std::make_shared<TimerService>();
    std::shared_ptr<SessionStore> store_;
    // Declared after store_ and therefore destroyed before it.
    EventSubscription events_;
    std::mutex sinksMutex_;
    std::vector<std::shared_ptr<RecordingSink>> sinks_;
};

TEST_F(SessionPlaybackTest, StartDescribesThePlaybackAndAnnouncesIt) {
    const std::string path = part("p1.wav", 5);
    // The first two numbers are returned unchanged as start_sample and end_sample. The inner pair
    // selects frames of the file and is clamped to its length: the part has 5 x 8000 = 40000
    // frames, so 8000 to 900000 becomes 8000 to 40000, which leaves 32000 samples.
    const PlaybackRange range{480000, 9600000, {8000, 900000}}; // upper end beyond the part
    const corvane::v1::Playback started = start(path, "corv://recordings/job_A/1", app, range);

    EXPECT_TRUE(PlaybackID::fromString(started.playback_id()));
    EXPECT_EQ(started.resource_uri(), "corv://recordings/job_A/1");
    EXPECT_EQ(started.path(), path);
    EXPECT_EQ(started.sample_rate(), 8000u);
    EXPECT_EQ(started.samples(), 32000u); // clamped to the part
    // An upper bound instead of 0, because the playback's thread may have started sending before
    // the description was taken.
    EXPECT_LE(started.position(), 960u);
    EXPECT_EQ(started.volume(), 0.8);
    EXPECT_EQ(started.created_by().client_id(), app.id);
    EXPECT_EQ(started.created_by().kind(), "app");
    EXPECT_EQ(started.created_by().label(), "Corvane");
    EXPECT_EQ(started.state(), corvane::v1::PLAYBACK_PLAYING);
    EXPECT_FALSE(started.paused());
    EXPECT_EQ(started.start_sample(), 480000u);
    EXPECT_EQ(started.end_sample(), 9600000u);

    const corvane::v1::Event first = next();
    EXPECT_EQ(first.caused_by().client_id(), app.id);
    // Comparing the serialized bytes covers every field, the position included: the event carries
    // the same description that the caller got.
    EXPECT_EQ(first.playback().SerializeAsString(), started.SerializeAsString());

    // With no range the whole part plays, and both session bounds stay 0.
    const corvane::v1::Playback whole = start(path, "corv://recordings/job_A/1", cli);
    EXPECT_EQ(whole.samples(), 40000u);
    EXPECT_EQ(whole.start_sample(), 0u);
    EXPECT_EQ(whole.end_sample(), 0u);

    const auto listed = store_->playbackProtos();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].playback_id(), started.playback_id()); // oldest first
    EXPECT_EQ(listed[1].playback_id(), whole.playback_id());
    for (const auto& playback : listed)
        EXPECT_EQ(playback.state(), corvane::v1::PLAYBACK_PLAYING);
    EXPECT_EQ(sinks().size(), 2u);
}

TEST_F(SessionPlaybackTest, AFailedStartLeavesNothing) {
    const std::string missing = dir_ / "missing.wav";
    EXPECT_EQ(errorOf([&] { start(missing, "corv://recordings/job_A/1"); }),
              EngineError::invalidArgument("cannot open " + missing, missing));

    const EngineError refused = EngineError::deviceIO("PortAudio stream start failed: busy", "sink_x");
    store_->setPlaybackSink(
        [&](const engine::SinkID&, std::uint32_t, double,
            const std::optional<std::string>&) -> std::shared_ptr<engine::AudioSink> { throw refused; });
    // The sink's error reaches the caller unchanged, with neither its code nor its text replaced.
    EXPECT_EQ(errorOf([&] { start(part("p1.wav", 1), "corv://recordings/job_A/1"); }), refused);
    EXPECT_TRUE(store_->playbackProtos().empty());
    // Neither failure took an event number, so no client was told of a playback that then had to
    // be withdrawn.
    EXPECT_EQ(store_->seq(), 0u);
}

// No thread to play on: the call fails in words, and nothing is registered, announced or left open.
TEST_F(SessionPlaybackTest, AStartWithNoThreadFailsInWordsAndLeavesNothing) {
    const std::string path = part("p1.wav", 1);
    for (const ThreadRefusal& refusal : threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        // Shared with the hook, because the store may hold on to it beyond this round of the loop.
        auto asked = std::make_shared<std::atomic<int>>(0);
        store_->setThreadStart(refusingJThreads(refusal, asked));
        EXPECT_EQ(whatThrown([&] { start(path, "corv://recordings/job_A/1"); }),
                  "INTERNAL: the playback's thread could not start: " + refusal.why);
        // One attempt only: a refused thread is reported at once and not tried again.
        EXPECT_EQ(asked->load(), 1);
        EXPECT_TRUE(store_->playbackProtos().empty());
        EXPECT_EQ(store_->seq(), 0u);
        // Calling back() on an empty vector is undefined, so the check has to stop the test here.
        ASSERT_FALSE(sinks().empty());
        // The sink is opened before the thread is asked for, so the failed start has to close it,
        // and exactly once.
        EXPECT_EQ(sinks().back()->closes(), 1);
    }
    // A null hook brings back the normal way to start threads. The same store and file then play,
    // which shows that the refusals left nothing behind that blocks a later start.
    store_->setThreadStart(nullptr);
    EXPECT_EQ(start(path, "corv://recordings/job_A/1").state(), corvane::v1::PLAYBACK_PLAYING);
}

// What the daemon's stop meets after a playback found no thread: the client's reap and then the
// session's and the timers' own stops all return.
TEST_F(SessionPlaybackTest, AfterAPlaybackFoundNoThreadTheReapAndTheStopReturn) {
    // A store of its own, because this test needs a client to be reaped after a millisecond and
    // the fixture's store waits far longer.
    auto timers = std::make_shared<TimerService>();
    auto store = SessionStore::create(engine::DefaultDeviceRegistry::create(std::nullopt, 10, false),
                                      DaemonInfo{}, 1'000'000, nullptr, timers);
    store->setPlaybackSink(
        [](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
            return std::make_shared<RecordingSink>();
        });
    store->setThreadStart(refusingJThreads(threadRefusals().front()));
    // Shared with the hook, which then stays valid for as long as the store keeps it. A promise
    // can be set only once, so the test counts on a single client being reaped.
    auto gone = std::make_shared<std::promise<void>>();
    std::future<void> reaped = gone->get_future();
    store->setClientGoneHook([gone](const std::string&) { gone->set_value(); });

    EXPECT_FALSE(whatThrown([&] {
                     store->startPlayback(part("p1.wav", 1), "corv://recordings/job_A/1", 0.8, std::nullopt,
                                          std::nullopt, cli);
                 }).empty());
    store->touchUnary(cli); // reaped a millisecond later, on the timers' thread
    // Waits with a limit, so a reap that blocks shows up as a failure and not as a hung test run.
    ASSERT_EQ(reaped.wait_for(10s), std::future_status::ready) << "the reap is stuck on the playback";
    // The lambda holds its own references to the store and the timers, so both stay alive even if
    // a stop is stuck and the wait is given up. The session shuts down before the timers it was
    // given.
    EXPECT_TRUE(returnsWithin(
        [store, timers] {
            store->shutdown();
            timers->stop();
        },
        10s));
}

TEST_F(SessionPlaybackTest, PlaysToItsEndWithPositionEventsThenAFinalOneByTheDaemon) {
    store_->setPlaybackSink(nullptr); // the system factory, silenced: real time into a discarding sink
    // Taken before the start, so the measured time covers the whole playback and can serve as a
    // lower bound for its pace.
    const auto began = std::chrono::steady_clock::now();
    const corvane::v1::Playback started = start(part("p1.wav", 1), "corv://recordings/job_A/1");
    const std::vector<corvane::v1::Event> seen = untilFinal(started.playback_id());
    const auto took = std::chrono::steady_clock::now() - began;

    // Must stop the test when it fails: the size is unsigned, and the subtraction of 2 below would
    // wrap around to a huge number.
    ASSERT_GE(seen.size(), 2u);
    ASSERT_TRUE(isFinal(seen.back()));
    const corvane::v1::Playback& last = seen.back().playback();
    EXPECT_EQ(seen.back().caused_by().client_id(), "daemon");
    EXPECT_EQ(seen.back().caused_by().kind(), "daemon");
    EXPECT_EQ(seen.back().caused_by().label(), "corvaned");
    // The final event reports the full length, and not the position of the last tick before it.
    EXPECT_EQ(last.position(), last.samples());
    EXPECT_EQ(last.samples(), 8000u);
    EXPECT_GE(took, 1s); // paced, then the tail

    // Between the start event and the final one: only ticks, by the daemon, moving forward.
    std::uint64_t position = 0;
    const std::size_t ticks = seen.size() - 2;
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        const corvane::v1::Event& tick = seen[i];
        EXPECT_EQ(tick.caused_by().client_id(), "daemon");
        EXPECT_EQ(tick.playback().state(), corvane::v1::PLAYBACK_PLAYING);
        EXPECT_GE(tick.playback().position(), position);
        position = tick.playback().position();
    }
    // One tick per 250 ms at most, measured from the end of the previous one.
    EXPECT_GE(ticks, 2u);
    // The limit grows with the time really taken, so a slow machine does not break the test. The
    // division drops the remainder: 1.1 seconds give 4, and with the one added at most 5 ticks are
    // allowed.
    EXPECT_LE(ticks, static_cast<std::size_t>(took / 250ms) + 1);
    // By the time the final event can be read, the playback is off the list as well.
    EXPECT_TRUE(store_->playbackProtos().empty());
}

TEST_F(SessionPlaybackTest, PausingTwiceEmitsOnceAndAPausedPlaybackIsSilent) {
    const corvane::v1::Playback started = start(part("long.wav", 20), "corv://recordings/job_A/1");
    const PlaybackID id = *PlaybackID::fromString(started.playback_id());

    // The client that pauses is not the one that started the playback, so control is not tied to
    // ownership. The state stays PLAYBACK_PLAYING, and only the paused flag tells the two apart.
    const corvane::v1::Playback paused = store_->setPlaybackPaused(id, true, cli);
    EXPECT_TRUE(paused.paused());
    EXPECT_EQ(paused.state(), corvane::v1::PLAYBACK_PLAYING);
    // Asked by the other client on purpose: if this call emitted an event, it would show up below
    // as an extra "paused" entry of app.
    const corvane::v1::Playback again = store_->setPlaybackPaused(id, true, app);
    EXPECT_TRUE(again.paused());
    // Room for ticks that must not come; the position holds (a block under way at the pause may land).
    std::this_thread::sleep_for(350ms);
    // Read only after the first wait, so that a block already under way has been counted. The
    // second wait is longer than the 250 ms between ticks and would reveal a playback that still
    // moves.
    const std::uint64_t heldAt = store_->playbackProtos().at(0).position();
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(store_->playbackProtos().at(0).position(), heldAt);
    const corvane::v1::Playback resumed = store_->setPlaybackPaused(id, false, cli);
    EXPECT_FALSE(resumed.paused());
    EXPECT_GE(resumed.position(), heldAt); // the resumed thread may already have sent a block
    EXPECT_LE(resumed.position(), heldAt + PlaybackEngine::blockFrames);

    // Ticks before the pause are the daemon's; after the pause event nothing until the resume.
    std::vector<corvane::v1::Event> seen = drain();
    std::vector<std::string> byClients;
    bool inPause = false;
    for (const auto& event : seen) {
        const std::string& who = event.caused_by().client_id();
        if (who == "daemon") {
            EXPECT_FALSE(inPause) << "a paused playback ticked";
            continue;
        }
        byClients.push_back(who + (event.playback().paused() ? " paused" : " playing"));
        // Follows the flag in each client event, so the ban on ticks starts with the pause event
        // and ends with the resume event, whatever the timing of the thread.
        inPause = event.playback().paused();
    }
    // The start, the first pause and the resume. The second pause is missing because it changed
    // nothing.
    const std::vector<std::string> expected = {app.id + " playing", cli.id + " paused", cli.id + " playing"};
    EXPECT_EQ(byClients, expected);
}

TEST_F(SessionPlaybackTest, StoppingEndsAPlaybackOnceAndUnknownIDsAreRefused) {
    // The part lasts 20 seconds, so neither round can reach its natural end before the stop, and
    // the final event must come from the stop itself.
    for (const bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst ? "paused" : "playing");
        const corvane::v1::Playback started = start(part("long.wav", 20), "corv://recordings/job_A/1");
        const PlaybackID id = *PlaybackID::fromString(started.playback_id());
        if (pauseFirst)
            store_->setPlaybackPaused(id, true, app);
        store_->stopPlaybackChecked(id, cli);

        // The engine's own end ran before the stop returned: anything it emitted is queued now.
        const std::vector<corvane::v1::Event> seen = drain();
        int finals = 0;
        for (const auto& event : seen) {
            if (isFinal(event)) {
                ++finals;
                // The end is credited to the client that stopped the playback, unlike a natural
                // end, which is credited to the daemon.
                EXPECT_EQ(event.caused_by().client_id(), cli.id);
                EXPECT_EQ(event.playback().playback_id(), started.playback_id());
                // Stopping does not clear the pause: the final event keeps the flag as it was.
                EXPECT_EQ(event.playback().paused(), pauseFirst);
            }
        }
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(sinks().back()->closes(), 1);
        EXPECT_TRUE(store_->playbackProtos().empty());

        // An id whose playback has ended is treated like one that never existed, for a pause as
        // well as for a second stop.
        for (const auto& call : {std::function<void()>([&] { store_->stopPlaybackChecked(id, cli); }),
                                 std::function<void()>([&] { store_->setPlaybackPaused(id, false, cli); })}) {
            EXPECT_EQ(errorOf(call),
                      EngineError(EngineError::Code::sinkNotFound, "no such playback", id.string()));
        }
    }
}

// A playback is stopped when its URI equals the given one or continues it with a slash. job_A/1,
// job_A/2 and job_A itself match, whoever started them, while job_AB/1 begins with the same text
// but belongs to another recording.
TEST_F(SessionPlaybackTest, DeletingARecordingStopsItsPartsButNotARecordingThatSharesAPrefix) {
    const std::string path = part("long.wav", 20);
    const std::vector<std::string> ids = {
        start(path, "corv://recordings/job_A/1").playback_id(),
        start(path, "corv://recordings/job_A/2", cli).playback_id(),
        start(path, "corv://recordings/job_AB/1").playback_id(),
        start(path, "corv://recordings/job_A").playback_id(),
    };
    // Throws away the start events, so that only what the deletion causes is counted below.
    drain();
    const ClientContext deleter{"cli_01HZY3K2M0V7Q8W9X0Y1Z2A3B6", "cli", "corv rm"};
    engine::ScopedLogCapture log(spdlog::level::info);
    store_->stopPlaybacks("corv://recordings/job_A", deleter);

    std::vector<std::string> ended;
    for (const auto& event : drain()) {
        if (isFinal(event)) {
            ended.push_back(event.playback().playback_id());
            EXPECT_EQ(event.caused_by().client_id(), deleter.id);
        }
    }
    // This order also relies on ids made later sorting after earlier ones, since the starts ran in
    // the order of the list.
    const std::vector<std::string> expected = {ids[0], ids[1], ids[3]}; // by id text
    EXPECT_EQ(ended, expected);
    const auto listed = store_->playbackProtos();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].playback_id(), ids[2]);
    EXPECT_EQ(log.count("stopping playback " + ids[0] + ": corv://recordings/job_A is being deleted"), 1u);
    // One line for each stopped playback and none for the one that was spared.
    EXPECT_EQ(log.count("is being deleted"), 3u);
}

// The reap picks playbacks by their creator, and the daemon is named as the cause because the
// client itself is no longer there to act.
TEST_F(SessionPlaybackTest, ReapingAClientEndsItsPlaybacksOnBehalfOfTheDaemon) {
    const std::string path = part("long.wav", 20);
    const std::string mine = start(path, "corv://recordings/job_A/1", cli).playback_id();
    const std::string other = start(path, "corv://recordings/job_B/1", app).playback_id();
    drain();
    engine::ScopedLogCapture log(spdlog::level::info);
    store_->reapPlaybacks(cli.id);
    // A client without playbacks is no error: the call adds neither an event nor a stopped
    // playback.
    store_->reapPlaybacks("cli_01HZY3K2M0V7Q8W9X0Y1Z2A3ZZ"); // owns nothing

    const std::vector<corvane::v1::Event> seen = drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(isFinal(seen[0]));
    EXPECT_EQ(seen[0].playback().playback_id(), mine);
    EXPECT_EQ(seen[0].caused_by().client_id(), "daemon");
    EXPECT_EQ(log.count("stopping playback " + mine + " of absent client " + cli.id), 1u);
    ASSERT_EQ(store_->playbackProtos().size(), 1u);
    EXPECT_EQ(store_->playbackProtos()[0].playback_id(), other);
}

} // namespace
} // namespace corvane::server
