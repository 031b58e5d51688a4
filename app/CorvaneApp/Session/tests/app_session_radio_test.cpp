/*
 * Checks how an AppSession opens, retunes, switches and gives back a radio. Its actions leave by
 * two routes, calls to a fake daemon and field writes through a coalescer into a fake stream, and
 * the tests compare the exact order on each. The session decides from its mirror of the daemon's
 * state, which the tests edit by hand: a change counts as confirmed when the mirror shows it, and
 * leaving the mirror alone plays out a timeout. Waits follow the harness queue's clock, which
 * tests advance themselves. Most table tests build a new harness per case, so holds, logs and
 * preferences do not carry over.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "TuningFixture.hpp"

namespace corvane::app {
namespace radio_tests {

namespace v1 = corvane::v1;
using testing::OpenSession;
using Strings = std::vector<std::string>;

struct SessionRadioTest : testing::TuningFixture {};

// The held capture is on dev_1 at 100 MHz and 2,400,000 S/s, while each case asks for 1,024,000
// S/s. The radio decides between reuse and creation, and the centre decides whether a reuse needs
// a write.
TEST_F(SessionRadioTest, EnsureCaptureReusesTheHeldOneOnTheSameRadio) {
    struct Case {
        const char* what;
        std::string radio;
        uint64_t centre;
        Strings calls;
        Strings writes;
        std::string held;
    };
    const Case cases[] = {
        {"same radio, same centre: nothing", "dev_1", 100'000'000, {}, {}, "cap_1"},
        {"same radio, another centre: one write", "dev_1", 101'000'000, {}, {"cap_1 center_hz=101000000"}, "cap_1"},
        {"another radio: a new capture", "dev_2", 101'000'000, {"CreateCapture"}, {"cap_new1 gain=LNA:28.000000"},
         "cap_new1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake daemon;
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        // A remembered gain for dev_2 alone, so it should surface in the one case that opens a
        // capture there: the stored text 28.0 becomes the write LNA:28.000000.
        lh.preferences->setText("gain.dev_2.LNA", "28.0");
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.devices.push_back(radio("dev_1"));
        m.devices.push_back(radio("dev_2"));
        m.captures.push_back(capture(100'000'000, 2'400'000, "dev_1"));
        m.channels.push_back(channel(0));
        s.store(Field::state, s.f_.state, m);
        const Task<v1::Capture> ensure = s.ensureCapture(radio(c.radio), c.centre, 1'024'000);
        ASSERT_TRUE(lh.queue->runUntil([&] { return ensure.done(); }, std::chrono::seconds(20)));
        const v1::Capture got = ensure.await_resume();
        // On a reuse with a new centre the returned capture already carries that centre, although
        // nothing here updates the mirror, which still says 100 MHz.
        EXPECT_EQ(got.center_hz(), c.centre);
        EXPECT_EQ(got.sample_rate(), c.radio == "dev_1" ? 2'400'000u : 1'024'000u); // a reuse keeps its rate
        EXPECT_EQ(daemon.calls(), c.calls);
        EXPECT_EQ(s.fields().heldCapture.id, c.held);
        if (!c.writes.empty()) {
            ASSERT_TRUE(local.awaitWrites(c.writes.size()));
        }
        // Stopped before the list is read, and the whole list is compared, so a surplus write
        // fails the case as well as a missing one.
        s.f_.writes->stop();
        EXPECT_EQ(words(local.writes()), c.writes);
        if (c.radio == "dev_2") {
            EXPECT_EQ(lh.log->linesOf("session"), Strings{"created capture cap_new1 on RTL dev_2 at 101000000 Hz, 1024000 S/s"});
            EXPECT_EQ(lh.log->linesOf("gain"), Strings{"LNA 28.0 dB, remembered for this radio"});
            EXPECT_FALSE(s.fields().heldChannel.id); // dropped locally, left in the daemon
        } else {
            // Reusing a capture is silent, even when its centre moves.
            EXPECT_TRUE(lh.log->lines().empty());
        }
        s.stop();
    }
}

// With no connection the three tasks finish at once and keep their error, which surfaces when the
// result is taken. So done() can be asserted first and the throw checked afterwards.
TEST_F(SessionRadioTest, WithoutADaemonTheEnsureOperationsSaySo) {
    OpenSession& s = h.open();
    const Task<v1::Capture> cap = s.ensureCapture(radio("dev_1"), 1, 1);
    const Task<v1::Channel> ch = s.ensureChannel(capture(1), 0, v1::NFM, 12'500);
    const Task<> sink = s.ensureSink(channel(0));
    ASSERT_TRUE(cap.done() && ch.done() && sink.done());
    // The tasks have different result types, so each is wrapped in a function of one common type
    // to share the same check.
    for (const auto& fail : {std::function<void()>([&] { cap.await_resume(); }),
                             std::function<void()>([&] { ch.await_resume(); }),
                             std::function<void()>([&] { sink.await_resume(); })}) {
        try {
            fail();
            ADD_FAILURE() << "no error";
        } catch (const CorvaneError& e) {
            EXPECT_EQ(e.code(), CorvaneError::unavailable);
            EXPECT_EQ(e.message(), "The daemon is not dialled");
        }
    }
}

// The second ask comes while the first attach is unanswered. It finishes at once without a call of
// its own, so two quick asks cannot leave two sinks on one channel.
TEST_F(SessionRadioTest, TwoSinkAsksBeforeTheAnswerMakeOneAttach) {
    OpenSession& s = open();
    v1::Capture cap = capture(100'000'000);
    v1::Channel ch = channel(0);
    fake.edit([&](v1::GetStateResponse& st) {
        *st.add_captures() = cap;
        *st.add_channels() = ch;
    });
    holding(s, cap, ch);
    s.f_.volume = 0.5;
    const Task<> first = s.ensureSink(ch);
    const Task<> second = s.ensureSink(ch);
    EXPECT_TRUE(second.done());
    await(first);
    EXPECT_EQ(fake.count("AttachSink"), 1u);
    EXPECT_EQ(s.fields().heldSink.id, "snk_new1");
    // The flag must be clear once the attach is answered, or later asks would find an attach still
    // under way.
    EXPECT_FALSE(s.fields().attachingSink);
    // Another client's sink already plays the channel: nothing to attach.
    v1::Sink theirs;
    theirs.set_sink_id("snk_theirs");
    theirs.set_channel_id("chan_2");
    // The sink on chan_2 appears in the mirror only, not in the session's hold, and that is enough
    // for the ask to make no call.
    mirror(s, [&](MirrorState& m) { m.sinks.push_back(theirs); });
    await(s.ensureSink(channel(0, 12'500, v1::NFM, "chan_2")));
    EXPECT_EQ(fake.count("AttachSink"), 1u);
    s.stop();
}

// A measurement notes the row count when called and waits for it to grow by two on the right
// capture. Starting at 5 it needs 7, so the first 120 ms pass without a result, and the step after
// rows becomes 7 completes it.
TEST_F(SessionRadioTest, TheSquelchIsMeasuredFromTwoFreshRowsOrLeftOff) {
    OpenSession& s = open(false);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribedCapture = "cap_1";
    feed.rows = 5; // rows before the call do not count
    // A flat level of -80 across 2,048 bins. At 2,048,000 S/s that is 1 kHz a bin, so a 12,500 Hz
    // channel covers about twelve of them, and the threshold comes out at -59, which is 21 dB
    // above the flat level.
    feed.latest.assign(2048, -80.0f);
    const Task<> measure = s.measureSquelch(channel(0), 2'048'000, 12'500);
    h.queue->advance(std::chrono::milliseconds(120));
    EXPECT_FALSE(measure.done());
    feed.rows = 7;
    h.queue->advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(measure.done());
    const auto expected = SpectrumFold::autoSquelch(feed.latest, 2'048'000, 12'500);
    EXPECT_DOUBLE_EQ(expected.thresholdDB, -59.0);
    EXPECT_EQ(lines("session"), Strings{"auto squelch -59.0 dBFS from floor " + shortestText(expected.floorDB)});
    EXPECT_EQ(words(sent(1)), Strings{"chan_1 squelch_auto_db=-59.000000"});
    // The feed follows another capture for the whole 3 s: left off, the capture named.
    feed.subscribedCapture = "cap_other";
    const Task<> none = s.measureSquelch(channel(0), 2'048'000, 12'500);
    // Far more than two new rows, yet none count, because the feed is subscribed to another
    // capture.
    feed.rows = 100;
    drain();
    ASSERT_TRUE(none.done());
    EXPECT_EQ(lines("session").back(),
              "no two rows of capture cap_1 within 3 s; squelch left off, so no station is muted by another band's floor");
    // Width 0: no write, no line.
    feed.subscribedCapture = "cap_1";
    // The earlier lines stay in the log, so silence is shown by an unchanged count. Fresh rows on
    // the right capture are supplied below, so a lack of rows cannot be the reason for it.
    const size_t before = lines("session").size();
    const Task<> zero = s.measureSquelch(channel(0), 2'048'000, 0);
    feed.rows = 200;
    drain();
    EXPECT_EQ(lines("session").size(), before);
}

// The window's own channel goes in each table case. The capture goes too only when this client
// created it and the mirror shows no other channel on it. When both reasons to keep it apply, as
// in the last case, the other channels are the one reported.
TEST_F(SessionRadioTest, StoppingGivesTheRadioBackWhenNobodyElseNeedsIt) {
    struct Case {
        const char* what;
        bool ours;
        bool otherChannel;
        Strings calls;
        std::string line;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"ours, alone", true, false, {"DestroyChannel", "DestroyCapture"}, "stopped; radio free", std::nullopt},
        {"ours, another channel", true, true, {"DestroyChannel"}, "stopped; capture cap_1 left running: 1 other channels on it",
         "Stopped. The radio stays tuned for the other channels on it."},
        {"theirs, alone", false, false, {"DestroyChannel"}, "stopped; capture cap_1 left running: another client made it",
         "Stopped. The radio stays tuned: another client opened it."},
        {"theirs, another channel", false, true, {"DestroyChannel"},
         "stopped; capture cap_1 left running: 1 other channels on it",
         "Stopped. The radio stays tuned for the other channels on it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake daemon;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        v1::Capture cap = capture(100'000'000);
        // Ownership is a comparison of client ids, so "ours" has to use the id of this very
        // connection.
        cap.mutable_created_by()->set_client_id(c.ours ? s.f_.daemon->identity().id : "cli_other");
        const v1::Channel mine = channel(0);
        const v1::Channel other = channel(50'000, 12'500, v1::NFM, "chan_2");
        // The daemon holds both channels in each case, while the mirror below gets the second only
        // where the case asks for it. The choice to free the capture therefore rests on what the
        // mirror says.
        daemon.edit([&](v1::GetStateResponse& st) {
            *st.add_captures() = cap;
            *st.add_channels() = mine;
            *st.add_channels() = other;
        });
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.captures.push_back(cap);
        m.channels.push_back(mine);
        if (c.otherChannel) {
            m.channels.push_back(other);
        }
        s.store(Field::state, s.f_.state, m);
        const Task<> stop = s.stopListening();
        ASSERT_TRUE(lh.queue->runUntil([&] { return stop.done(); }, std::chrono::seconds(20)));
        Strings calls = daemon.calls();
        // The order matters: the channel is removed before its capture. For the deadlines check
        // that follows, the condition serves as a list length, giving one entry when the capture
        // was destroyed and none otherwise.
        EXPECT_EQ(calls, c.calls);
        // A radio slow to close is waited for: a bound would report it kept while the daemon frees it.
        EXPECT_EQ(daemon.deadlines("DestroyCapture"), std::vector<bool>(c.ours && !c.otherChannel, false));
        EXPECT_EQ(daemon.deadlines("DestroyChannel"), std::vector<bool>{false});
        EXPECT_EQ(lh.log->linesOf("session"), Strings{c.line});
        EXPECT_EQ(s.fields().notice, c.notice);
        EXPECT_TRUE(s.fields().listeningStopped);
        EXPECT_FALSE(s.fields().heldCapture.id);
        s.stop();
    }
    // Refused: the error and a line; everything still held. Without a channel: nothing at all.
    OpenSession& s = open();
    // This session's fake was not given chan_1, so the removal is refused. The hold must survive
    // that, since giving it up would leave the window without a channel that may still be running.
    holding(s, capture(100'000'000), channel(0));
    await(s.stopListening());
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->code(), "CHANNEL_NOT_FOUND");
    EXPECT_TRUE(lines("session").back().starts_with("stop listening: chan_1 not removed: "));
    EXPECT_EQ(s.fields().heldChannel.id, "chan_1");
    EXPECT_FALSE(s.fields().listeningStopped);
    s.dropChannel();
    // Calls from the refused stop are already recorded, so the count before and after shows that a
    // stop with no channel sends nothing.
    const size_t calls = fake.calls().size();
    await(s.stopListening());
    EXPECT_EQ(fake.calls().size(), calls);
    s.stop();
}

// The held capture's radio comes first, even when marked in use, unless it is disconnected. Next
// comes the chosen radio if free, then the first free one, then one in use. With {dev_1 free,
// dev_2 in use} and dev_2 chosen, the choice is passed over and dev_1 is picked.
TEST_F(SessionRadioTest, PickDevicePrefersTheHeldThenTheChosenThenAFreeRadio) {
    struct Case {
        const char* what;
        std::vector<v1::DeviceDescriptor> devices;
        std::optional<std::string> held; // the held capture's device
        std::optional<std::string> chosen;
        std::string picked; // empty: DEVICE_NOT_FOUND
    };
    const Case cases[] = {
        {"the held capture's radio", {radio("dev_1", v1::IN_USE), radio("dev_2")}, "dev_1", std::nullopt, "dev_1"},
        {"held radio gone: the free one", {radio("dev_1", v1::DISCONNECTED), radio("dev_2")}, "dev_1", std::nullopt, "dev_2"},
        {"only in use left", {radio("dev_1", v1::DISCONNECTED), radio("dev_2", v1::IN_USE)}, "dev_1", std::nullopt, "dev_2"},
        {"two free: the first", {radio("dev_1"), radio("dev_2")}, std::nullopt, std::nullopt, "dev_1"},
        {"two free: the chosen one", {radio("dev_1"), radio("dev_2")}, std::nullopt, "dev_2", "dev_2"},
        {"the chosen one no longer free", {radio("dev_1"), radio("dev_2", v1::IN_USE)}, std::nullopt, "dev_2", "dev_1"},
        {"an unspecified state is never picked", {radio("dev_1", v1::DEVICE_STATE_UNSPECIFIED)}, std::nullopt,
         std::nullopt, ""},
        {"no radio", {}, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        MirrorState m;
        for (const auto& d : c.devices) {
            m.devices.push_back(d);
        }
        // The device is reached through the held capture, so the case needs both a capture on that
        // device in the mirror and a hold on it.
        if (c.held) {
            m.captures.push_back(capture(100'000'000, 2'400'000, *c.held));
            lh.hold(s, "cap_1", "chan_1");
        }
        s.store(Field::state, s.f_.state, m);
        s.f_.chosenDeviceID = c.chosen;
        if (c.picked.empty()) {
            // pickDevice returns a device directly rather than a task, so its error is thrown from
            // the call itself.
            try {
                s.pickDevice();
                ADD_FAILURE() << "picked one";
            } catch (const CorvaneError& e) {
                EXPECT_EQ(e.code(), "DEVICE_NOT_FOUND");
                EXPECT_EQ(e.message(), "No radio is plugged in");
            }
        } else {
            EXPECT_EQ(s.pickDevice().device_id(), c.picked);
        }
    }
}

// With two free radios, choosing the second in the device menu tunes the second.
TEST_F(SessionRadioTest, ChoosingARadioOpensTheBandOnThatRadio) {
    OpenSession& s = open();
    mirror(s, [&](MirrorState& m) {
        m.devices.push_back(radio("dev_1"));
        m.devices.push_back(radio("dev_2"));
    });
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    await(s.choose(radio("dev_2")));
    // Exactly one request, so no capture was opened on the first radio along the way.
    ASSERT_EQ(fake.captureRequests().size(), 1u);
    EXPECT_EQ(fake.captureRequests()[0].device_id(), "dev_2");
    s.stop();
}

// From a wide radio on FM to a file radio that tunes only 446.1 MHz: the band that holds its centre
// opens rather than FM refused, the views are told once the new radio is held with no frame
// between, and the capture left is closed when the window made it; another's keeps its capture.
TEST_F(SessionRadioTest, ASwitchOfRadioTakesABandItReachesShowsAsOneChangeAndClosesWhatItLeft) {
    struct Case {
        const char* what;
        bool leftIsOwn;
        Strings closing;
    };
    const Case cases[] = {
        {"the window's capture: closed", true, {"DestroyCapture"}},
        {"another client's capture: only the window's channel goes", false, {"DestroyChannel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::testing::TuneFake daemon;
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        // Looked up from the session's own band list, so the selected id stored further down is
        // one the session knows.
        const Band* fm = Bands::band(98'000'000, s.f_.bands);
        ASSERT_NE(fm, nullptr);
        v1::Capture left = capture(98'000'000, 2'400'000, "dev_2");
        if (c.leftIsOwn) {
            left.mutable_created_by()->set_client_id(s.selfClientID());
        }
        MirrorState m;
        // The lowest and highest frequency are both 446.1 MHz, so the selected FM band at 98 MHz
        // is out of reach on this radio.
        m.devices.push_back(radio("dev_1", v1::AVAILABLE, 446'100'000, 446'100'000));
        m.devices.push_back(radio("dev_2", v1::IN_USE));
        m.captures.push_back(left);
        m.channels.push_back(channel(0, 200'000, v1::WFM));
        s.store(Field::state, s.f_.state, m);
        lh.hold(s, "cap_1", "chan_1");
        s.store(Field::selectedBandID, s.f_.selectedBandID, std::optional(fm->id()));
        // Lets the changes made during setup be announced before the recorder is connected, so the
        // first recorded frame belongs to the switch.
        lh.settle();
        std::vector<std::string> frames;
        // Each signal records what a view would draw at that moment. A notice sent halfway would
        // show up as a frame with the old device, with "none" or with "untuned" ahead of "dev_1
        // tuned".
        QObject::connect(&s, &AppSession::changed, [&](const FieldSet&) {
            const auto cap = s.capture();
            frames.push_back((cap ? cap->device_id() : std::string("none")) +
                             (s.channel() ? " tuned" : " untuned"));
        });
        // The mirror learns what the daemon made, as its events would tell.
        const auto reflect = [&] {
            MirrorState next = s.fields().state;
            const auto& f = s.fields();
            const auto requests = daemon.captureRequests();
            // An object is added only when the session holds its id and the mirror lacks it, so
            // repeated calls add nothing twice. The capture takes its centre, rate and device from
            // the last request the daemon received.
            if (f.heldCapture.id && !next.capture(*f.heldCapture.id) && !requests.empty()) {
                v1::Capture made = capture(requests.back().center_hz(), requests.back().sample_rate(),
                                           requests.back().device_id(), *f.heldCapture.id);
                made.mutable_created_by()->set_client_id(s.selfClientID());
                next.captures.push_back(made);
            }
            if (f.heldChannel.id && !next.channel(*f.heldChannel.id) && f.heldCapture.id) {
                next.channels.push_back(channel(0, 12'500, v1::NFM, *f.heldChannel.id, *f.heldCapture.id));
            }
            if (f.heldSink.id && f.heldChannel.id && !s.sink()) {
                v1::Sink sink;
                sink.set_sink_id(*f.heldSink.id);
                sink.set_channel_id(*f.heldChannel.id);
                next.sinks.push_back(sink);
            }
            // Stores only a real difference, because this runs on each check of the waits below
            // and should not feed the session needless updates.
            if (!(next == s.fields().state)) {
                s.store(Field::state, s.f_.state, next);
            }
        };
        const Task<> chosen = s.choose(radio("dev_1", v1::AVAILABLE, 446'100'000, 446'100'000));
        // The clock kept: the new radio held, and the views not yet told of anything.
        ASSERT_TRUE(lh.runQueuedUntil([&] {
            reflect();
            const auto cap = s.capture();
            return cap && cap->device_id() == "dev_1" && s.channel() && s.sink();
        }));
        // The rest of the switch may let time pass. The mirror is still fed on each check, as the
        // session can be waiting for objects it has just made.
        ASSERT_TRUE(lh.queue->runUntil(
            [&] {
                reflect();
                return chosen.done();
            },
            std::chrono::seconds(20)));
        lh.settle();
        ASSERT_EQ(daemon.captureRequests().size(), 1u);
        EXPECT_EQ(daemon.captureRequests()[0].device_id(), "dev_1");
        EXPECT_EQ(s.fields().selectedBandID, "70cm");
        // The streamed notice is evaluated only when the check fails, and it can fail only with a
        // notice set, so the dereference is not reached on an empty one.
        EXPECT_FALSE(s.fields().notice &&
                     s.fields().notice->find("what this radio tunes") != std::string::npos)
            << *s.fields().notice;
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), "dev_1 tuned") << ::testing::PrintToString(frames) << "\n"
                                                 << ::testing::PrintToString(lh.log->lines());
        // Only removals are compared, since the same run also creates a capture. For the window's
        // own capture that is a single DestroyCapture, with no separate call for the channel on
        // it.
        Strings closing;
        for (const std::string& call : daemon.calls()) {
            if (call.starts_with("Destroy")) {
                closing.push_back(call);
            }
        }
        EXPECT_EQ(closing, c.closing);
        s.stop();
    }
}

// The value is remembered before the stage is checked: IF is saved for the radio although it has
// no such stage, but it gets a notice instead of a log line and a write. Without a capture there
// is no radio to remember for, so nothing is saved.
TEST_F(SessionRadioTest, GainIsRememberedPerRadioAndWrittenOnlyToAStageTheRadioHas) {
    OpenSession& s = open(false);
    s.setGain("LNA", 28); // no capture: nothing at all
    EXPECT_TRUE(h.preferences->writes.empty());
    holding(s, capture(100'000'000), channel(0));
    s.setGain("LNA", 28);
    s.setGainAuto("MIX");
    s.setGain("IF", 10);
    EXPECT_EQ(h.preferences->writes, (Strings{"gain.dev_1.LNA=28.0", "gain.dev_1.MIX=auto", "gain.dev_1.IF=10.0"}));
    EXPECT_EQ(lines("gain"), (Strings{"LNA 28.0 dB", "MIX auto"}));
    EXPECT_EQ(s.fields().notice, "This radio reports no IF gain stage, so there is nothing to set.");
    EXPECT_EQ(words(sent(2)), (Strings{"cap_1 gain=LNA:28.000000", "cap_1 gain=MIX:auto"}));
}

// The channel sits at 101 MHz, 1 MHz above the centre, but 1,024,000 S/s reaches only 512,000 Hz
// to each side. The centre moves to 100,500,500 Hz, putting the channel 499,500 Hz away, one
// 12,500 Hz width inside the edge. That write goes first, since narrowing first would leave the
// channel outside the capture.
TEST_F(SessionRadioTest, ASampleRateChangeKeepsTheChannelInsideAndHoldsTheCentreUntilConfirmed) {
    struct Case {
        const char* what;
        uint64_t from;
        uint64_t to;
        int64_t offset;
        uint32_t width;
        Strings writes;
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"narrowing near the edge: centre first", 2'400'000, 1'024'000, 1'000'000, 12'500,
         {"cap_1 center_hz=100500500", "cap_1 rate=1024000"}, std::nullopt},
        {"widening: rate first", 1'024'000, 2'400'000, 0, 12'500, {"cap_1 rate=2400000"}, std::nullopt},
        {"narrower than the width: refused", 2'400'000, 240'000, 0, 250'000, {},
         "NFM at " + BookmarkNaming::frequencyWords(250'000) + " wide does not fit a " +
             BookmarkNaming::frequencyWords(240'000) + " capture. Pick a narrower width first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        // With no bands in the session, the new centre follows from the channel and the rate
        // alone.
        s.f_.bands.clear();
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.devices.push_back(radio("dev_1"));
        m.captures.push_back(capture(100'000'000, c.from));
        m.channels.push_back(channel(c.offset, c.width));
        s.store(Field::state, s.f_.state, m);
        // The refused case changes nothing on the radio: 250,000 Hz cannot fit in 240,000 S/s, so
        // it gets a notice and no write.
        s.setSampleRate(c.to, false);
        EXPECT_EQ(s.fields().notice, c.notice);
        if (!c.writes.empty()) {
            ASSERT_TRUE(local.awaitWrites(c.writes.size()));
            EXPECT_EQ(lh.preferences->writes, Strings{"sampleRate=" + std::to_string(c.to)});
            // A second change before the capture confirms is refused.
            s.setSampleRate(240'000, false);
            EXPECT_EQ(lh.log->linesOf("rate").back(), "240000 S/s refused: a centre move is in flight");
            // The mirror never confirms the change, so the hold on the centre must lapse by itself
            // within 3 s, or later rate changes would stay refused.
            lh.queue->advance(std::chrono::seconds(3));
            EXPECT_FALSE(s.fields().retunes.centreInFlight());
        }
        s.f_.writes->stop();
        // Comparing the full list also shows that the refused second change wrote nothing.
        EXPECT_EQ(words(local.writes()), c.writes);
    }
}

// Going from 12,500 to 200,000 Hz writes the mode first, and going from 200,000 to 2,800 Hz writes
// the width first. The mirror stays as it was, so neither order is confirmed: the session tries
// one, then the other, logs a line for each and stops there.
TEST_F(SessionRadioTest, AModeChangeWritesInASafeOrderAndTriesTheOtherOnce) {
    struct Case {
        const char* what;
        v1::DemodMode fromMode;
        uint32_t fromWidth;
        v1::DemodMode to;
        uint32_t width;
        Strings writes;
        Strings lines;
    };
    const Case cases[] = {
        {"widening: mode first", v1::NFM, 12'500, v1::WFM, 200'000,
         {"chan_1 mode=WFM", "chan_1 bandwidth_hz=200000"},
         {"channel chan_1 did not confirm WFM 200000 Hz (mode first); is NFM 12500",
          "channel chan_1 did not confirm WFM 200000 Hz (width first); is NFM 12500"}},
        {"narrowing: width first", v1::WFM, 200'000, v1::USB, 2'800,
         {"chan_1 bandwidth_hz=2800", "chan_1 mode=USB"},
         {"channel chan_1 did not confirm USB 2800 Hz (width first); is WFM 200000",
          "channel chan_1 did not confirm USB 2800 Hz (mode first); is WFM 200000"}},
        {"same mode, new width: one write, no line", v1::NFM, 12'500, v1::NFM, 25'000, {"chan_1 bandwidth_hz=25000"}, {}},
        {"same mode and width: nothing", v1::NFM, 12'500, v1::NFM, 12'500, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeWriteStream local;
        testing::SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), local.stream());
        lh.hold(s, "cap_1", "chan_1");
        MirrorState m;
        m.devices.push_back(radio("dev_1"));
        m.captures.push_back(capture(100'000'000));
        m.channels.push_back(channel(0, c.fromWidth, c.fromMode));
        s.store(Field::state, s.f_.state, m);
        const Task<> apply = s.apply(c.to, c.width, channel(0, c.fromWidth, c.fromMode));
        // The first write goes out before the wait; awaited so the coalescer cannot fold two into one.
        if (!c.writes.empty()) {
            ASSERT_TRUE(local.awaitWrites(1));
        }
        // Long enough for both attempts to run out, so the task ends without a confirmation.
        lh.queue->advance(std::chrono::seconds(5));
        ASSERT_TRUE(apply.done());
        EXPECT_EQ(lh.log->linesOf("tune"), c.lines);
        s.f_.writes->stop();
        // The second attempt writes too, so only the leading writes, those of the first order, are
        // compared. The size check before it keeps the range inside the list.
        const Strings w = words(local.writes());
        ASSERT_GE(w.size(), c.writes.size());
        EXPECT_EQ(Strings(w.begin(), w.begin() + static_cast<long>(c.writes.size())), c.writes);
    }
}

// Follows the path the mode table leaves out, where the mirror confirms each step. The test plays
// the daemon's part one change at a time and advances 60 ms after each, so the session can notice
// it and go on.
TEST_F(SessionRadioTest, AConfirmedModeChangeSaysSoAndAWideOneWidensTheCaptureFirst) {
    OpenSession& s = open(false);
    holding(s, capture(100'000'000, 240'000), channel(0));
    const Task<> apply = s.apply(v1::WFM, 200'000, channel(0));
    EXPECT_EQ(lines("tune"), Strings{"capture 240000 -> 1024000 S/s to hold 200000 Hz"});
    // Confirms the wider rate. The log line above is written as soon as the change is asked for,
    // before the capture has it.
    moveCapture(s, 100'000'000, 1'024'000);
    h.queue->advance(std::chrono::milliseconds(60));
    // The daemon applies the mode, then the width.
    mirror(s, [&](MirrorState& m) {
        // The list is emptied first so that the channel is replaced; a plain append would leave
        // two entries for chan_1.
        m.channels = {};
        m.channels.push_back(channel(0, 12'500, v1::WFM));
    });
    // Now the mode matches but the width is still 12,500 Hz, so the change is only half confirmed.
    h.queue->advance(std::chrono::milliseconds(60));
    mirror(s, [&](MirrorState& m) {
        m.channels = {};
        m.channels.push_back(channel(0, 200'000, v1::WFM));
    });
    h.queue->advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(apply.done());
    EXPECT_EQ(lines("tune").back(), "channel chan_1 is WFM 200000 Hz");
    // The order over both objects matters: the capture is widened before the channel is asked to
    // take 200,000 Hz.
    EXPECT_EQ(words(sent(3)), (Strings{"cap_1 rate=1024000", "chan_1 mode=WFM", "chan_1 bandwidth_hz=200000"}));
}

// Each mode choice brings a width with it: 10,000 Hz for AM, 25,000 for NFM and 12,500 for raw IQ.
// The lines are expected right after the calls, with no queue run, so they record the choice and
// not its confirmation. Setting the squelch adds no line under "tune".
TEST_F(SessionRadioTest, ModeAndWidthChoices) {
    OpenSession& s = open(false);
    holding(s, capture(100'000'000), channel(0, 25'000, v1::NFM));
    s.setMode(v1::AM);
    s.setMode(v1::NFM);
    s.setMode(v1::RAW_IQ);
    s.setBandwidth(6'000);
    s.setSquelch(-40);
    EXPECT_EQ(lines("tune"), (Strings{"mode AM chosen, width 10000 Hz", "mode NFM chosen, width 25000 Hz",
                                      "mode raw IQ chosen, width 12500 Hz", "width 6000 Hz chosen"}));
    // The mode changes were started but not awaited, so the session is stopped before the test
    // leaves.
    s.stop();
}

} // namespace radio_tests
} // namespace corvane::app
