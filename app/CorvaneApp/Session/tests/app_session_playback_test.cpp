/*
 * Runs an AppSession's playback of recording parts against a fake daemon: play all, day queues,
 * refused and overtaken starts, pausing, and tuning a recorded channel. Session tasks move on as a
 * test pumps the harness queue, while the fake answers calls on its own, so a test can hold an
 * answer back and act in between. The session learns what is playing from its mirror, which the
 * tests rewrite by hand: listing a playback and then delisting it is how a clip ends. Results are
 * read from the session's fields, the fake's record of calls and the "playback" log.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

// These must equal the uri that group() sets plus a slash and the part number, as the tests
// compare them with the uris the session itself sends to the daemon.
const std::string part1 = "corv://recordings/job_a/1";
const std::string part2 = "corv://recordings/job_a/2";
const std::string part3 = "corv://recordings/job_a/3";

// The window on its channel chn_1 with its own live sink snk_1, against the fake.
struct PlaybackTest : ::testing::Test {
    tools::testing::TuneFake fake;
    SessionHarness h;
    // Refers to a session that h opens, so h has to stay declared above it: members are
    // initialised in declaration order.
    OpenSession& s = h.open();
    v1::Sink sink;

    // Puts one sink in three places, the daemon's state, the mirror and the session's hold, so
    // each test starts with a live sink on which all sides agree. The mirror state is copied after
    // holdLive and stored back with the sink added, which keeps whatever was there before.
    PlaybackTest() {
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        v1::Channel ch;
        ch.set_channel_id("chn_1");
        ch.set_capture_id("cap_1");
        ch.set_mode(v1::NFM);
        ch.set_state(v1::CHANNEL_ACTIVE);
        sink.set_sink_id("snk_1");
        sink.set_channel_id("chn_1");
        sink.set_state(v1::SINK_ACTIVE);
        fake.edit([&](v1::GetStateResponse& st) { *st.add_sinks() = sink; });
        h.holdLive(s, cap, ch);
        MirrorState m = s.fields().state;
        m.sinks.push_back(sink);
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Sink> held;
        held.adopted("snk_1", h.now());
        s.store(Field::heldSink, s.f_.heldSink, held);
        // Differs from a plain 0 or 1, so the play all test can tell that start requests carry the
        // session's own volume.
        s.f_.volume = 0.4;
    }
    // The body runs before the members are destroyed, so the session stops while the fake and the
    // harness still exist.
    ~PlaybackTest() override { s.stop(); }

    // The mirror lists these playbacks, and no longer the live sink once a clip started.
    void listed(const std::vector<std::string>& ids) {
        // Replaces the whole playback list rather than adding to it, then runs the follow-up
        // directly instead of waiting for a timer. Calling it with an id and then with an empty
        // list takes that playback from seen to gone, which the session treats as its end.
        MirrorState m = s.fields().state;
        m.playbacks = {};
        for (const std::string& id : ids) {
            v1::Playback p;
            p.set_playback_id(id);
            m.playbacks.push_back(p);
        }
        m.sinks = {};
        s.store(Field::state, s.f_.state, m);
        s.followPlayback();
    }
    // A failed ASSERT returns from this helper alone: the test is marked failed, but the caller's
    // next lines still run.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(h.runQueuedUntil(done)); }
    // A task passed as a temporary lives until the call returns, so it stays alive for as long as
    // the queue is pumped here.
    void finish(const Task<>& task) {
        waitFor([&] { return task.done(); });
    }
    // Parts are numbered from 1, so index 0 becomes part 1 and the three parts match part1 to
    // part3.
    RecordingGroup group() const {
        std::vector<RecordingPart> parts(3);
        for (int i = 0; i < 3; ++i) {
            parts[i].part = i + 1;
        }
        RecordingManifest m = testing::manifestOf("job_a", parts);
        m.uri = "corv://recordings/job_a";
        return RecordingGroup(testing::recording("job_a", 446'006'250), m, false);
    }
    std::vector<std::string> playback() const { return h.log->linesOf("playback"); }
    std::vector<std::string> started() const {
        std::vector<std::string> out;
        for (const auto& r : fake.playbackStarts()) {
            out.push_back(r.resource_uri());
        }
        return out;
    }
};

TEST_F(PlaybackTest, PlayAllPlaysThePartsInOrderThenAttachesTheLiveSinkAgain) {
    finish(s.playAll(group()));
    EXPECT_EQ(s.fields().selectedPartURI, part1);
    // The id is set once the start's answer has run on the queue, so each round waits for it
    // before listing the clip. Delisting pb_1 is what brings on the start of pb_2.
    for (const std::string& id : {"pb_1", "pb_2", "pb_3"}) {
        waitFor([&] { return s.fields().partPlayback.playbackID == id; });
        listed({id});
        listed({});
    }
    // Two waits, because the fake counts the call before the session has handled its answer and
    // logged the line.
    waitFor([&] { return fake.count("AttachSink") == 1; });
    waitFor([&] { return playback().back() == "live sink attached again"; });
    EXPECT_EQ(started(), (std::vector<std::string>{part1, part2, part3}));
    for (const auto& r : fake.playbackStarts()) {
        EXPECT_EQ(r.volume(), 0.4) << "at the session's volume";
        EXPECT_EQ(r.start_sample(), 0u);
        EXPECT_EQ(r.end_sample(), 0u);
        EXPECT_EQ(r.audio_device_uid(), "");
    }
    EXPECT_EQ(fake.count("DetachSink snk_1"), 1u) << "detached once, for the whole run";
    // Waited for however long they take: a clip the daemon starts after a bound would play unseen.
    EXPECT_EQ(fake.deadlines("StartPlayback"), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(fake.deadlines("DetachSink"), std::vector<bool>{false});
    // The number "after it" counts the parts still pending behind the next one: when part 1 ends,
    // part 2 is next and part 3 remains, giving 1, then 0.
    const std::vector<std::string> expected = {
        "play all corv://recordings/job_a: 3 parts",
        "live sink snk_1 detached for the clip",
        "pb_1 playing " + part1 + ": 96000 frames at 48000 Hz",
        "pb_1 ended",
        "play all: " + part2 + " next, 1 after it",
        "pb_2 playing " + part2 + ": 96000 frames at 48000 Hz",
        "pb_2 ended",
        "play all: " + part3 + " next, 0 after it",
        "pb_3 playing " + part3 + ": 96000 frames at 48000 Hz",
        "pb_3 ended",
        "live sink attached again",
    };
    EXPECT_EQ(playback(), expected);
    EXPECT_FALSE(s.fields().partPlayback.playingURI);
    EXPECT_FALSE(s.fields().partPlayback.reattachAfterPlayback);
}

TEST_F(PlaybackTest, NextInADayQueuePlaysThatPartAloneAndInPlayAllGoesOn) {
    // After a step from part 1 to part 2, pending holds what is still to play: a day leaves
    // nothing, though its third row follows, while play all leaves part 3.
    struct Case {
        const char* name;
        bool day;
        std::vector<std::string> pending;
    };
    const Case cases[] = {{"a day", true, {}}, {"play all", false, {part3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.f_.manifests["job_a"] = *group().manifest;
        s.setRecordings({testing::recording("job_a", 446'006'250)});
        if (c.day) {
            DayRows day;
            day.id = "2026-12-01";
            for (const std::string& uri : {part1, part2, part3}) {
                PartRow row;
                row.uri = uri;
                day.rows.push_back(row);
            }
            finish(s.playDay(day));
        } else {
            finish(s.playAll(group()));
        }
        waitFor([&] { return s.fields().partPlayback.playbackID.has_value(); });
        finish(s.stepPart(1));
        EXPECT_EQ(s.fields().selectedPartURI, part2);
        EXPECT_EQ(s.fields().partPlayback.playingURI, part2);
        EXPECT_EQ(s.fields().partPlayback.queue.pending, c.pending);
        // Each call of playback() builds a new vector, so one copy is kept to give find a begin
        // and an end from the same range.
        const auto lines = playback();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "player: next part " + part2), lines.end());
        // Both cases share one session, so the clip is stopped and delisted before the next case
        // begins.
        finish(s.stopPlayback());
        listed({});
    }
    // The number of stops is not fixed here, so the expected list takes its size from the actual
    // one; the check for an empty list keeps that comparison from passing with nothing in it.
    const std::vector<bool> stops = fake.deadlines("StopPlayback");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops, std::vector<bool>(stops.size(), false)) << "every stop waits for the daemon";
}

// The sink is detached before the start is sent, so a refused start has to undo that, or the live
// channel would stay silent.
TEST_F(PlaybackTest, AFailedStartShowsItsCodeAndAttachesTheSinkAgain) {
    fake.onStartPlayback = [](grpc::ServerContext* ctx, const v1::StartPlaybackRequest&) -> std::optional<grpc::Status> {
        return tools::testing::daemonRefusal(ctx, "RESOURCE_NOT_FOUND", "");
    };
    finish(s.play(part1, std::nullopt));
    EXPECT_EQ(s.fields().notice, "Could not play the part: RESOURCE_NOT_FOUND");
    EXPECT_FALSE(s.fields().partPlayback.playingURI);
    EXPECT_EQ(playback(), (std::vector<std::string>{"live sink snk_1 detached for the clip",
                                                    part1 + " not played: RESOURCE_NOT_FOUND ",
                                                    "live sink attached again"}));
}

// The mirror never hears of pb_1 here. At 3,000 ms the session still holds it, and by 3,100 ms it
// has given up and cleared the id.
TEST_F(PlaybackTest, APlaybackTheMirrorNeverListsEndsAtTheFollowUp) {
    finish(s.play(part1, std::nullopt));
    ASSERT_EQ(s.fields().partPlayback.playbackID, "pb_1");
    h.queue->advance(3000ms);
    EXPECT_EQ(s.fields().partPlayback.playbackID, "pb_1") << "3 s";
    h.queue->advance(100ms);
    EXPECT_FALSE(s.fields().partPlayback.playbackID) << "3.1 s";
    EXPECT_NE(std::find(playback().begin(), playback().end(), "pb_1 ended"), playback().end());
}

TEST_F(PlaybackTest, AnAnswerToAStartThatWasOvertakenIsStoppedAtOnce) {
    // No live sink, so a start goes straight to the daemon; the fake answers at once, and the answer
    // waits in the queue until the test runs it.
    s.store(Field::heldSink, s.f_.heldSink, HeldObject<v1::Sink>());
    // Spins in real time for the fake's side without pumping the queue, so the request has arrived
    // while its answer stays unhandled. The 10 s bound turns a lost request into a failure instead
    // of a hang.
    const auto sent = [&](const std::string& uri) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (fake.count("StartPlayback " + uri) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        ASSERT_EQ(fake.count("StartPlayback " + uri), 1u);
    };
    Task<> first = s.play(part1, std::nullopt);
    sent(part1);
    // Overtakes the first start before its answer is handled. When pb_1 then arrives it is no
    // longer wanted and is stopped, while pb_2 is kept.
    Task<> second = s.play(part2, std::nullopt);
    finish(first);
    finish(second);
    EXPECT_EQ(s.fields().partPlayback.playingURI, part2);
    EXPECT_EQ(s.fields().partPlayback.playbackID, "pb_2");
    EXPECT_EQ(fake.count("StopPlayback pb_1"), 1u);
    EXPECT_EQ(fake.count("StopPlayback pb_2"), 0u);
    // Plays pb_2 to its end, so the third start begins from an idle player.
    listed({"pb_2"});
    listed({});
    h.settle();

    // A stop pressed while a start is in flight stops that start's playback when it is answered.
    Task<> third = s.play(part3, std::nullopt);
    sent(part3);
    finish(s.stopPlayback());
    EXPECT_FALSE(s.fields().partPlayback.playingURI) << "idle at once";
    finish(third);
    EXPECT_FALSE(s.fields().partPlayback.playbackID);
    EXPECT_EQ(fake.count("StopPlayback pb_3"), 1u);
    // Waited for however long they take: a stop that gave up would leave the window unsure.
    EXPECT_EQ(fake.deadlines("StopPlayback"), (std::vector<bool>{false, false}));
    // The two lines belong to pb_1, overtaken by another start, and pb_3, overtaken by a stop.
    const auto lines = playback();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.ends_with(" stopped: superseded"); }),
              2);
}

// The same click has three outcomes: it starts an idle part, only selects one whose playback is
// not yet listed, and pauses one that is.
TEST_F(PlaybackTest, ARowClickPausesAndResumesThePlayingPart) {
    finish(s.clickRow(part1));
    ASSERT_EQ(s.fields().partPlayback.playbackID, "pb_1");
    finish(s.clickRow(part1));
    EXPECT_EQ(fake.count("PausePlayback pb_1"), 0u) << "not listed yet: only selects";
    listed({"pb_1"});
    finish(s.clickRow(part1));
    EXPECT_EQ(fake.count("PausePlayback pb_1"), 1u);
    EXPECT_EQ(playback().back(), "pb_1 paused");
    fake.onPausePlayback = [](grpc::ServerContext* ctx, const v1::SetPlaybackPausedRequest&) -> std::optional<grpc::Status> {
        return tools::testing::daemonRefusal(ctx, "PLAYBACK_NOT_FOUND", "it ended");
    };
    finish(s.togglePlayer());
    // This refusal carries a message, and the notice shows that text rather than the code.
    EXPECT_EQ(s.fields().notice, "Could not pause the part: it ended");
}

// A recorded mode wins over the band plan: 7.1 MHz gives LSB when none was recorded, but AM when
// AM was.
TEST_F(PlaybackTest, TuningARecordingChannelPicksItsMode) {
    const std::vector<Band>& bands = s.fields().bands;
    struct Case {
        uint64_t hz;
        v1::DemodMode recorded;
        v1::DemodMode tuned;
    };
    const Case cases[] = {
        {7'100'000, v1::DEMOD_MODE_UNSPECIFIED, v1::LSB},
        {14'200'000, v1::DEMOD_MODE_UNSPECIFIED, v1::USB},
        {1'234'567'890, v1::DEMOD_MODE_UNSPECIFIED, v1::NFM},
        {7'100'000, v1::AM, v1::AM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppSession::tuneMode(c.hz, c.recorded, bands), c.tuned) << c.hz;
    }
    RecordingChannel channel;
    channel.frequencyHz = 145'500'000;
    s.f_.place = WindowPlace::library;
    s.tune(channel);
    // Checked straight after the call with no queue pumped, so the window's place and the log line
    // must change within tune itself.
    EXPECT_EQ(s.fields().place, WindowPlace::radio);
    EXPECT_EQ(h.log->linesOf("tune").at(0), "recording channel 145.5000 at 145500000 Hz");
}

} // namespace
} // namespace corvane::app
