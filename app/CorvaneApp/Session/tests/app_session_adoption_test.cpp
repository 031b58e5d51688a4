/*
 * Checks how a session takes over what the daemon already runs, and what it opens, follows or
 * replaces when something is missing. Each test builds a snapshot, stores it as the session's
 * mirror and mostly in the fake daemon too, calls one session operation, and then runs the harness
 * queue until the asynchronous part has ended. Results are read from the session's fields, the
 * calls the fake counted, the recorded writes and the log lines. The fake outlasts the single
 * cases of a test, so tests with several cases compare counts with those taken before.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

// The one sample rate offered, 2.4 MS/s, is the rate the band test expects a new capture to ask
// for.
v1::DeviceDescriptor radioIn(v1::DeviceState state, uint64_t minHz = 24'000'000,
                             uint64_t maxHz = 1'766'000'000) {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_state(state);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(minHz);
    r->set_max_hz(maxHz);
    d.add_sample_rates(2'400'000);
    return d;
}

// The default centre and the 960 kS/s rate are the numbers in the expected "adopted capture"
// lines.
v1::Capture captureIn(const std::string& id, v1::CaptureState state, uint64_t centreHz = 446'100'000) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_device_id("dev_1");
    c.set_center_hz(centreHz);
    c.set_sample_rate(960'000);
    c.set_state(state);
    return c;
}

// The default owner cli_1 makes this another client's channel; an id that starts with app_ gets
// the kind "app". The offset of 6250 Hz is not zero, so a replacement that copies it can be told
// from a channel opened at the capture's centre.
v1::Channel ownedChannel(const std::string& id, const std::string& captureID,
                         const std::string& ownerID = "cli_1") {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_capture_id(captureID);
    c.set_offset_hz(6'250);
    c.set_mode(v1::NFM);
    c.set_bandwidth_hz(12'500);
    c.set_state(v1::CHANNEL_ACTIVE);
    c.mutable_owner()->set_client_id(ownerID);
    c.mutable_owner()->set_kind(ownerID.starts_with("app_") ? "app" : "cli");
    return c;
}

v1::Sink sink(const std::string& id, const std::string& channelID) {
    v1::Sink s;
    s.set_sink_id(id);
    s.set_channel_id(channelID);
    // The mutable accessor alone marks the field as set, though nothing is written into the
    // message.
    s.mutable_system_audio();
    s.set_state(v1::SINK_ACTIVE);
    return s;
}

// A session whose link is live: the daemon is the in-process fake, the writes are recorded.
struct AdoptionTest : ::testing::Test {
    // The fake and the stream stand before the harness, so they are destroyed after it and outlive
    // the session that uses them.
    tools::testing::TuneFake fake;
    testing::FakeWriteStream stream;
    SessionHarness h;
    OpenSession* s = nullptr;

    void SetUp() override {
        s = &h.open();
        s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        s->f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
        s->store(Field::connection, s->f_.connection, MirrorConnection::live());
    }
    // Runs before the members are destroyed, so the session stops while the daemon and the stream
    // it talks to still exist.
    void TearDown() override {
        s->stop();
    }
    // Another session on the same fake, live, with a link of its own: stop() closes the one it holds.
    OpenSession& openLive(SessionHarness& local) {
        OpenSession& ls = local.open();
        ls.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        // The writer is the fixture's, so writes from either session reach the same recording
        // stream.
        ls.f_.writes = s->f_.writes;
        ls.store(Field::connection, ls.f_.connection, MirrorConnection::live());
        return ls;
    }
    std::string self() const { return s->selfClientID(); }
    // The same state for the daemon and the session's mirror.
    void mirror(const v1::GetStateResponse& snapshot, const std::vector<std::string>& ownSinks = {}) {
        // Replaces the daemon's whole state, so nothing from an earlier case stays in it.
        fake.edit([&](v1::GetStateResponse& st) { st = snapshot; });
        MirrorState m(snapshot);
        for (const std::string& id : ownSinks) {
            v1::ClientInfo by;
            by.set_client_id(self());
            m.sinkAttachedBy.insertOrAssign(id, by);
        }
        s->store(Field::state, s->f_.state, m);
    }
    void holdCapture(const std::string& id) {
        HeldObject<v1::Capture> held;
        held.adopted(id, h.now());
        s->store(Field::heldCapture, s->f_.heldCapture, held);
    }
    // Marks the id as held without looking it up in the mirror, which lets a test hold a channel
    // that no longer exists, such as chan_gone.
    void holdChannel(const std::string& id) {
        HeldObject<v1::Channel> held;
        held.adopted(id, h.now());
        s->store(Field::heldChannel, s->f_.heldChannel, held);
    }
    std::vector<std::string> sessionLines() const { return h.log->linesOf("session"); }
    // Runs the queue while it waits and tells whether the condition came true; a plain wait would
    // leave the session's queued work undone.
    bool waitFor(const std::function<bool()>& done) { return h.queue->runUntil(done); }
};

// The first active capture wins over an earlier one that is detached; with no active one, the
// first in the list is taken. Its channel is held along with it.
TEST_F(AdoptionTest, TheActiveCaptureIsAdoptedElseTheFirst) {
    struct Case {
        const char* name;
        std::vector<v1::CaptureState> states;
        std::string adopted;
    };
    // Ids follow the position in the list, and cap_N carries chan_N. In the first case cap_0 is
    // detached and cap_1 active, so cap_1 and chan_1 are adopted.
    const std::vector<Case> cases = {
        {"detached then active", {v1::CAPTURE_DETACHED, v1::CAPTURE_ACTIVE}, "cap_1"},
        {"only detached", {v1::CAPTURE_DETACHED, v1::CAPTURE_DETACHED}, "cap_0"},
        {"active first", {v1::CAPTURE_ACTIVE, v1::CAPTURE_ACTIVE}, "cap_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one session, so what the last one adopted is let go first; otherwise the
        // session would come to adopt() already holding a capture and a channel.
        s->store(Field::heldCapture, s->f_.heldCapture, HeldObject<v1::Capture>());
        s->store(Field::heldChannel, s->f_.heldChannel, HeldObject<v1::Channel>());
        v1::GetStateResponse snap;
        *snap.add_devices() = radioIn(v1::IN_USE);
        for (size_t i = 0; i < c.states.size(); ++i) {
            const std::string id = "cap_" + std::to_string(i);
            *snap.add_captures() = captureIn(id, c.states[i]);
            *snap.add_channels() = ownedChannel("chan_" + std::to_string(i), id);
        }
        mirror(snap);
        s->adopt();
        EXPECT_TRUE(s->fields().adopted);
        EXPECT_EQ(s->fields().heldCapture.id, c.adopted);
        // Cuts off the four characters of "cap_": "cap_1" leaves "1", which gives "chan_1".
        const std::string ch = "chan_" + c.adopted.substr(4);
        EXPECT_EQ(s->fields().heldChannel.id, ch);
        EXPECT_EQ(sessionLines().back(),
                  "adopted capture " + c.adopted + " at 446100000 Hz, 960000 S/s, channel " + ch);
    }
    // Each capture came with a channel, so no case had to make one.
    EXPECT_EQ(fake.count("CreateChannel"), 0u);
}

TEST_F(AdoptionTest, ACaptureWithoutChannelsIsListenedToAtItsCentre) {
    v1::GetStateResponse snap;
    *snap.add_devices() = radioIn(v1::IN_USE);
    *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
    mirror(snap);
    s->adopt();
    // Logged by adopt() itself, before the queue has run and the new channel exists, hence
    // "channel none".
    EXPECT_EQ(sessionLines().back(), "adopted capture cap_a at 446100000 Hz, 960000 S/s, channel none");
    // The sink comes after the channel it plays, so once AttachSink is counted the channel request
    // is there to be read.
    ASSERT_TRUE(waitFor([&] { return fake.count("AttachSink") == 1; }));
    const auto asked = fake.channelRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].capture_id(), "cap_a");
    // Offset 0 is the capture's own centre, 446.1 MHz here.
    EXPECT_EQ(asked[0].offset_hz(), 0);
    EXPECT_TRUE(s->fields().heldChannel.id.has_value());
    EXPECT_EQ(fake.count("CreateCapture"), 0u);
}

// With nothing to adopt, the session opens the selected band, or fm when none is selected or the
// id is unknown. Where no connected radio reaches the band, nothing is opened and adopted stays
// false.
TEST_F(AdoptionTest, WithoutACaptureTheLastBandOpensWhenTheRadioReachesIt) {
    struct Case {
        const char* name;
        std::vector<v1::DeviceDescriptor> devices;
        std::optional<std::string> selected;
        bool adopted;
        std::optional<std::string> opened; // the band selected
    };
    const std::vector<Case> cases = {
        {"no radio", {}, std::nullopt, false, std::nullopt},
        {"only a disconnected radio", {radioIn(v1::DISCONNECTED)}, std::nullopt, false, std::nullopt},
        {"no band selected opens fm", {radioIn(v1::AVAILABLE)}, std::nullopt, true, "fm"},
        {"an unknown band falls back to fm", {radioIn(v1::AVAILABLE)}, "no-such-band", true, "fm"},
        {"fm beyond the radio",
         {radioIn(v1::AVAILABLE, 400'000'000, 500'000'000)},
         std::nullopt,
         false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own preferences: a lastBand stored by an earlier case would break the
        // check that a case which opens nothing stores none.
        SessionHarness local;
        OpenSession& ls = openLive(local);
        ls.store(Field::selectedBandID, ls.f_.selectedBandID, c.selected);
        v1::GetStateResponse snap;
        for (const auto& d : c.devices) {
            *snap.add_devices() = d;
        }
        ls.store(Field::state, ls.f_.state, MirrorState(snap));
        // The fake is shared by the cases, so its calls are counted from here and not from zero.
        const size_t before = fake.count("CreateCapture");
        ls.adopt();
        EXPECT_EQ(ls.fields().adopted, c.adopted);
        if (c.opened) {
            // The selection is replaced as well: "no-such-band" becomes "fm", in the field and
            // under lastBand.
            EXPECT_EQ(ls.fields().selectedBandID, c.opened);
            EXPECT_EQ(local.preferences->text("lastBand"), c.opened);
            ASSERT_TRUE(local.queue->runUntil([&] { return fake.count("CreateCapture") == before + 1; }));
            const v1::CreateCaptureRequest asked = fake.captureRequests().back();
            const Band* fm = Bands::resolve("fm", ls.fields().bands);
            ASSERT_NE(fm, nullptr);
            EXPECT_EQ(asked.center_hz(), fm->centerHz());
            EXPECT_EQ(asked.sample_rate(), 2'400'000u);
        } else {
            EXPECT_FALSE(local.preferences->text("lastBand"));
            // Runs what adopt() may have queued first, so that a capture request waiting there
            // would show in the count.
            local.queue->runQueued();
            EXPECT_EQ(fake.count("CreateCapture"), before);
        }
        ls.stop();
    }
}

TEST_F(AdoptionTest, ABandTheRadioCannotReachOpensAtTheNearestFrequencyItsCaptureHolds) {
    // A radio that tunes only 446.1 MHz, as a file radio does; the capture is 2.4 MS/s wide.
    struct Case {
        const char* name;
        std::optional<uint64_t> at;
        int64_t offset;
    };
    const Band* band = Bands::resolve("70cm", s->fields().bands);
    ASSERT_NE(band, nullptr);
    // A band that names no width is taken as 12.5 kHz wide.
    const uint32_t width = band->bandwidthHz != 0 ? band->bandwidthHz : 12'500;
    // The furthest offset at which the whole channel still lies inside the capture: half of 2.4
    // MHz less half the channel's width. For 12500 Hz that is 1200000 - 6250 = 1193750 Hz.
    const int64_t room = 1'200'000 - width / 2;
    // 446.2 MHz lies 100000 Hz above the centre and is kept. 447.9 MHz would need 1800000 Hz,
    // beyond the capture's half width, so the offset stops at room. For the band's own centre, the
    // sign depends on the side of 446.1 MHz it lies on.
    const std::vector<Case> cases = {
        {"the band's centre lies below the capture", std::nullopt,
         band->centerHz() < 446'100'000 ? -room : room},
        {"a frequency inside the capture is kept", 446'200'000, 100'000},
        {"one beyond the capture's top edge", 447'900'000, room},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& ls = openLive(local);
        v1::GetStateResponse snap;
        *snap.add_devices() = radioIn(v1::AVAILABLE, 446'100'000, 446'100'000);
        ls.store(Field::state, ls.f_.state, MirrorState(snap));
        const size_t channels = fake.channelRequests().size();
        auto task = ls.select(*band, c.at);
        ASSERT_TRUE(local.queue->runUntil([&] { return task.done(); }));
        // The radio's lowest and highest frequency are the same, so the capture can be centred
        // nowhere else.
        EXPECT_EQ(fake.captureRequests().back().center_hz(), 446'100'000u);
        ASSERT_EQ(fake.channelRequests().size(), channels + 1);
        EXPECT_EQ(fake.channelRequests().back().offset_hz(), c.offset);
        // Opening at the nearest frequency counts as success; no error is shown for the
        // difference.
        EXPECT_FALSE(ls.fields().lastError) << ls.fields().lastError->description();
        ls.stop();
    }
}

TEST_F(AdoptionTest, AReconnectionFollowsTheNewestChannelWhenItsOwnIsGone) {
    v1::GetStateResponse snap;
    *snap.add_devices() = radioIn(v1::IN_USE);
    *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
    *snap.add_channels() = ownedChannel("chan_b", "cap_a");
    mirror(snap);
    holdCapture("cap_a");
    // Held by the session but absent from the mirror, as when the channel ended while the link was
    // down.
    holdChannel("chan_gone");
    s->store(Field::requestedHz, s->f_.requestedHz, std::optional<uint64_t>(446'000'000));
    s->adopt();
    EXPECT_EQ(s->fields().heldChannel.id, "chan_b");
    // The frequency asked for belonged to the channel that is gone, so it is cleared when another
    // one is followed.
    EXPECT_FALSE(s->fields().requestedHz);
    // back() on an empty vector is undefined, so the test ends here if nothing was logged.
    ASSERT_FALSE(sessionLines().empty());
    const std::string line = sessionLines().back();
    EXPECT_TRUE(line.starts_with("following chan_b")) << line;
    // The window's own channel is gone from the mirror, so it leaves none behind.
    EXPECT_TRUE(line.ends_with(" on reconnecting, from no channel")) << line;
}

// A sink this client attached but does not hold is either taken back or detached. It is taken back
// only if the window is not muted and holds no other sink; in both other cases it is detached, and
// the held sink stays as it was.
TEST_F(AdoptionTest, TheWindowTakesBackItsOwnSinkOnlyWhenItHoldsNoneAndIsNotMuted) {
    struct Case {
        const char* name;
        bool muted;
        std::optional<std::string> heldSink;
        std::optional<std::string> held; // afterwards
        std::vector<std::string> detached;
    };
    const std::vector<Case> cases = {
        {"taken back", false, std::nullopt, "snk_own", {}},
        {"muted: detached instead", true, std::nullopt, std::nullopt, {"snk_own"}},
        {"another held: detached", false, "snk_other", "snk_other", {"snk_own"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& ls = local.open();
        // Each session its own link: stop() closes the one it holds.
        ls.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        ls.store(Field::connection, ls.f_.connection, MirrorConnection::live());
        v1::GetStateResponse snap;
        *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
        *snap.add_channels() = ownedChannel("chan_a", "cap_a");
        *snap.add_sinks() = sink("snk_own", "chan_a");
        fake.edit([&](v1::GetStateResponse& st) { st = snap; });
        MirrorState m(snap);
        v1::ClientInfo by;
        by.set_client_id(ls.selfClientID());
        // The mirror's record of who attached a sink is what makes snk_own the window's own.
        m.sinkAttachedBy.insertOrAssign("snk_own", by);
        ls.store(Field::state, ls.f_.state, m);
        HeldObject<v1::Channel> ch;
        ch.adopted("chan_a", local.now());
        ls.store(Field::heldChannel, ls.f_.heldChannel, ch);
        if (c.heldSink) {
            HeldObject<v1::Sink> held;
            held.adopted(*c.heldSink, local.now());
            ls.store(Field::heldSink, ls.f_.heldSink, held);
        }
        ls.f_.muted = c.muted;
        const size_t before = fake.count("DetachSink snk_own");
        ls.followOwnSinks();
        // Checked before the queue runs: the choice of the held sink is made at once, and only the
        // detach takes time.
        EXPECT_EQ(ls.fields().heldSink.id, c.held);
        // A second change while the detach runs neither logs nor detaches again.
        ls.followOwnSinks();
        // A sink stays in detachingSinks while its detach runs. In the case that takes the sink
        // back the set is empty from the start, so this returns without waiting.
        ASSERT_TRUE(local.queue->runUntil([&] { return ls.fields().detachingSinks.empty(); }));
        EXPECT_EQ(fake.count("DetachSink snk_own") - before, c.detached.size());
        size_t detachLines = 0;
        for (const std::string& line : local.log->lines()) {
            // The comparison adds 1 for each matching line, so two calls of followOwnSinks() that
            // both logged would give 2 and fail.
            detachLines += line == "session: sink snk_own is the window's own and not held; detached";
        }
        EXPECT_EQ(detachLines, c.detached.size());
        ls.stop();
    }
}

// A step changes the held channel at once but waits a second on the virtual clock before it
// attaches the sink. When that second is over it looks again, and attaches only if the window is
// still unmuted and still holds the channel.
TEST_F(AdoptionTest, AFollowStepAttachesItsSinkOnlyAfterASecondAndWhileStillWanted) {
    struct Case {
        const char* name;
        bool muteMeanwhile;
        bool leaveMeanwhile;
        size_t attached;
    };
    const std::vector<Case> cases = {
        {"attached", false, false, 1},
        {"muted meanwhile", true, false, 0},
        {"another channel held meanwhile", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::GetStateResponse snap;
        *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
        *snap.add_channels() = ownedChannel("chan_a", "cap_a");
        *snap.add_channels() = ownedChannel("chan_b", "cap_a");
        mirror(snap);
        // An earlier case may have left the window muted.
        s->f_.muted = false;
        holdChannel("chan_a");
        ChannelFollow::Step step;
        step.follow = ownedChannel("chan_b", "cap_a");
        step.from = "chan_a";
        step.attachSink = true;
        const size_t before = fake.count("AttachSink");
        // chan_b is held and the line logged when perform() returns, with no need to run the
        // queue; only the sink is put off.
        s->perform(step, s->f_.daemon, std::string());
        EXPECT_EQ(s->fields().heldChannel.id, "chan_b");
        EXPECT_EQ(sessionLines().back(), "following chan_b, from chan_a");
        // 900 ms is short of the second, so nothing may be attached yet; the 200 ms further on
        // make 1100 ms and pass it.
        h.queue->advance(std::chrono::milliseconds(900));
        EXPECT_EQ(fake.count("AttachSink"), before);
        if (c.muteMeanwhile) {
            s->f_.muted = true;
        }
        if (c.leaveMeanwhile) {
            holdChannel("chan_a");
        }
        h.queue->advance(std::chrono::milliseconds(200));
        if (c.attached != 0) {
            ASSERT_TRUE(waitFor([&] { return s->fields().heldSink.id.has_value(); }));
            // rfind with position 0 matches only at the start, so this asks for an id that begins
            // with "snk_new", and an empty id fails.
            EXPECT_EQ(s->fields().heldSink.id.value_or("").rfind("snk_new", 0), 0u);
        }
        // Lets an attach that is still running end before the calls are counted.
        waitFor([&] { return !s->fields().attachingSink; });
        EXPECT_EQ(fake.count("AttachSink"), before + c.attached);
        // Lets the sink go, so the next case begins without one and its wait for a held sink is
        // not met by this one.
        s->store(Field::heldSink, s->f_.heldSink, HeldObject<v1::Sink>());
    }
}

// The replacement copies the lost channel's offset, mode and width in the request that creates it,
// while the squelch follows as a separate write to the new channel.
TEST_F(AdoptionTest, ALostChannelIsReplacedByOneLikeItWithItsSquelch) {
    struct Case {
        const char* name;
        v1::SquelchSource source;
        double squelchDB;
        std::optional<corvane::v1::ParamWrite::ParamCase> written;
    };
    // The source picks the parameter: automatic is written as squelch_auto_db, manual as
    // squelch_db. NaN means the channel has no squelch level, so nothing is written.
    const std::vector<Case> cases = {
        {"automatic", v1::SQUELCH_AUTO, -62.5, corvane::v1::ParamWrite::kSquelchAutoDb},
        {"set by hand", v1::SQUELCH_MANUAL, -40.0, corvane::v1::ParamWrite::kSquelchDb},
        {"no squelch", v1::SQUELCH_MANUAL, std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->store(Field::heldChannel, s->f_.heldChannel, HeldObject<v1::Channel>());
        s->store(Field::heldSink, s->f_.heldSink, HeldObject<v1::Sink>());
        v1::GetStateResponse snap;
        *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
        // Gives cap_a to the daemon as well as to the mirror, so the request for a channel on it
        // can succeed.
        mirror(snap);
        holdCapture("cap_a");
        v1::Channel like = ownedChannel("chan_lost", "cap_a");
        like.set_squelch_source(c.source);
        like.set_squelch_db(c.squelchDB);
        const size_t writesBefore = stream.writes().size();
        auto task = s->listenOnOwn(like);
        // The flag is set by the time listenOnOwn() returns, before the queue runs, and is cleared
        // when the task is done.
        EXPECT_TRUE(s->fields().creatingChannel);
        ASSERT_TRUE(waitFor([&] { return task.done(); }));
        EXPECT_FALSE(s->fields().creatingChannel);
        const v1::CreateChannelRequest asked = fake.channelRequests().back();
        EXPECT_EQ(asked.offset_hz(), 6'250);
        EXPECT_EQ(asked.mode(), v1::NFM);
        EXPECT_EQ(asked.bandwidth_hz(), 12'500u);
        ASSERT_TRUE(s->fields().heldChannel.id);
        EXPECT_EQ(sessionLines().back(), "own channel " + *s->fields().heldChannel.id + " where chan_lost was");
        if (c.written) {
            // The writer sends on its own time, so the write is awaited on the stream and not
            // expected as soon as the task ends.
            ASSERT_TRUE(stream.awaitWrites(writesBefore + 1));
            const v1::ParamWrite w = stream.writes().back();
            EXPECT_EQ(w.param_case(), *c.written);
            EXPECT_EQ(w.target_id(), *s->fields().heldChannel.id);
        } else {
            EXPECT_EQ(stream.writes().size(), writesBefore);
        }
        // The new channel is also heard: its sink is held by the time the task is done, whatever
        // the squelch.
        EXPECT_TRUE(s->fields().heldSink.id);
    }
}

TEST_F(AdoptionTest, ALostChannelThatCannotBeReplacedIsShown) {
    v1::GetStateResponse snap;
    *snap.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
    s->store(Field::state, s->f_.state, MirrorState(snap)); // the daemon has no such capture
    holdCapture("cap_a");
    auto task = s->listenOnOwn(ownedChannel("chan_lost", "cap_a"));
    ASSERT_TRUE(waitFor([&] { return task.done(); }));
    ASSERT_TRUE(s->fields().lastError);
    // The daemon's refusal reaches the session's lastError with its code, and the task still ends
    // normally.
    EXPECT_EQ(s->fields().lastError->code(), "CAPTURE_NOT_FOUND");
    EXPECT_EQ(sessionLines().back(),
              "no channel of its own where chan_lost was: " + s->fields().lastError->description());
    // Cleared on failure too; if it stayed set, an adoption that waits for the channel would never
    // run.
    EXPECT_FALSE(s->fields().creatingChannel);
    EXPECT_FALSE(s->fields().heldChannel.id);
}

TEST_F(AdoptionTest, AnAdoptionPutOffWhileAChannelIsMadeRunsWhenThatEnds) {
    // The window replaces a lost channel on cap_a; before the daemon answers, it restarts: its state
    // has another capture and another client's channel, and cap_a is gone.
    v1::GetStateResponse before;
    *before.add_devices() = radioIn(v1::IN_USE);
    *before.add_captures() = captureIn("cap_a", v1::CAPTURE_ACTIVE);
    s->store(Field::state, s->f_.state, MirrorState(before));
    holdCapture("cap_a");
    v1::GetStateResponse after;
    *after.add_devices() = radioIn(v1::IN_USE);
    *after.add_captures() = captureIn("cap_new", v1::CAPTURE_ACTIVE);
    *after.add_channels() = ownedChannel("chan_b", "cap_new");
    // Only the daemon changes here. The mirror still shows cap_a, so the replacement starts, and
    // its request then names a capture the daemon does not have.
    fake.edit([&](v1::GetStateResponse& st) { st = after; });
    auto task = s->listenOnOwn(ownedChannel("chan_lost", "cap_a"));
    ASSERT_TRUE(s->fields().creatingChannel);
    // The reconnection's reconciliation, while the channel is still being made: cap_a never comes
    // back, so it is let go, and the adoption has to wait.
    s->store(Field::state, s->f_.state, MirrorState(after));
    s->dropCapture();
    // creatingChannel is still set, so this call adopts nothing; the end of the task has to take
    // the adoption up again.
    s->adoptIfDue();
    EXPECT_FALSE(s->fields().adopted);
    ASSERT_TRUE(waitFor([&] { return task.done(); }));
    EXPECT_FALSE(s->fields().creatingChannel);
    // No mirror change follows, yet the window is not left without a channel.
    EXPECT_TRUE(s->fields().adopted);
    // Taken from the state after the restart: the other client's channel is adopted with its
    // capture, and the failed replacement leaves nothing held from before.
    EXPECT_EQ(s->fields().heldCapture.id, "cap_new");
    EXPECT_EQ(s->fields().heldChannel.id, "chan_b");
}

TEST_F(AdoptionTest, WithoutADaemonTheOperationsSayItIsNotDialled) {
    // With no daemon the operation fails before it has anything to wait for, so its task is done
    // without the queue being run.
    s->f_.daemon.reset();
    auto task = s->ensureChannel(captureIn("cap_a", v1::CAPTURE_ACTIVE), 0, v1::NFM, 12'500);
    ASSERT_TRUE(task.done());
    try {
        // await_resume() on a finished task throws the error the task ended with; reaching the
        // next line means there was none.
        task.await_resume();
        FAIL() << "no error";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.code(), "UNAVAILABLE");
        EXPECT_EQ(e.message(), "The daemon is not dialled");
    }
}

} // namespace
} // namespace corvane::app
