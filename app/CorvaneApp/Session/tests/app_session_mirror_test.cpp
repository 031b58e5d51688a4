/*
 * Feeds a session hand-built mirror states and events and checks what its fields, its log and the
 * fake daemon show afterwards. Most cases change the fixture's mirror state, call reconcile and
 * then settle, which returns the field announcements made since the last settle. One case runs a
 * real mirror over a scripted source instead. Time comes from the harness queue, so a test moves
 * the clock or runs the queue until a condition holds. The snapshot count passed with the state
 * matters as much as the state, since it tells the session whether the copy is a fresh snapshot or
 * the one it already follows.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "FakeAssistantCalls.hpp"
#include "FakeMirrorSource.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

// One device, one capture and one channel that refer to each other by id. The channel sits at
// 446,100,000 - 93,750 = 446,006,250 Hz, inside the 960 kHz around the centre. The sequence
// defaults to 10, which is why the tests number their first event 11.
v1::GetStateResponse snapshot(uint64_t seq = 10) {
    v1::GetStateResponse s;
    s.set_event_seq(seq);
    s.mutable_daemon()->set_version("0.2.0+abc1234");
    auto* d = s.add_devices();
    d->set_device_id("dev_1");
    d->set_state(v1::IN_USE);
    auto* c = s.add_captures();
    c->set_capture_id("cap_1");
    c->set_device_id("dev_1");
    c->set_center_hz(446'100'000);
    c->set_sample_rate(960'000);
    c->set_state(v1::CAPTURE_ACTIVE);
    auto* ch = s.add_channels();
    ch->set_channel_id("chan_1");
    ch->set_capture_id("cap_1");
    ch->set_offset_hz(-93'750);
    ch->set_mode(v1::NFM);
    ch->set_bandwidth_hz(12'500);
    ch->set_state(v1::CHANNEL_ACTIVE);
    return s;
}

// The event carries the whole channel, not a difference, so a test copies the mirror's channel,
// changes one field and sends it back.
v1::Event channelEvent(uint64_t seq, v1::Channel ch) {
    v1::Event e;
    e.set_seq(seq);
    *e.mutable_channel() = std::move(ch);
    return e;
}

// The tag names the refused write and caused_by names the client that made it. That client id is
// the one thing that separates the window's own refusals from another client's here. No sequence
// number is set on the event.
v1::Event rejection(uint64_t tag, const std::string& writer) {
    v1::Event e;
    e.mutable_write_rejected()->set_tag(tag);
    e.mutable_write_rejected()->mutable_error()->set_code("OFFSET_OUT_OF_CAPTURE");
    e.mutable_write_rejected()->mutable_error()->set_message("the offset lies outside the capture");
    e.mutable_write_rejected()->mutable_error()->set_target("chan_1");
    e.mutable_caused_by()->set_client_id(writer);
    return e;
}

// Holds one session together with the mirror state the test plays to it. The fake daemon and the
// write stream are declared before the harness, so they are destroyed after it and outlive the
// session that uses them.
struct MirrorTest : ::testing::Test {
    tools::testing::TuneFake fake;
    testing::FakeWriteStream stream;
    SessionHarness h;
    OpenSession* s = nullptr;
    MirrorState state;
    // Passed to each reconcile. Raising it says that the state came from a new snapshot; replacing
    // the state without raising it plays a change inside the snapshot already followed.
    int64_t snapshots = 1;

    // The session starts with a mirror state but no daemon connection. Tests that expect calls to
    // arrive run dial() first.
    void SetUp() override {
        s = &h.open();
        state = MirrorState(snapshot());
    }
    void TearDown() override { s->stop(); }
    // The fake daemon gets the same snapshot as the mirror state, so calls that name cap_1 or
    // chan_1 find them there too.
    void dial() {
        fake.edit([](v1::GetStateResponse& st) { st = snapshot(); });
        s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        s->f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
    }
    void reconcile(MirrorConnection c = MirrorConnection::live()) { s->reconcile(state, c, snapshots); }
    void hold(const std::string& capture, const std::string& channel) { h.hold(*s, capture, channel); }
    std::vector<std::string> sessionLines() const { return h.log->linesOf("session"); }
    // Matches by prefix, so a number at the end of the prefix must be closed off by the text after
    // it: "write 1" would also count "write 100", while "write 1 rejected: " does not.
    size_t linesStarting(const std::string& prefix) const {
        const auto lines = sessionLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
};

TEST_F(MirrorTest, AnEventThatOnlyMovesTheSequenceChangesNothingShown) {
    hold("cap_1", "chan_1");
    reconcile();
    // Takes away the announcements of the first reconcile, so the next settle reports only what
    // the sequence-only event caused.
    h.settle();
    v1::Channel same = *state.channel("chan_1");
    ASSERT_TRUE(state.apply(channelEvent(11, same)));
    ASSERT_EQ(state.seq, 11u);
    reconcile();
    EXPECT_TRUE(h.settle().empty());
    // A real change is told.
    same.set_offset_hz(-81'250);
    // The offset went from -93,750 to -81,250 Hz, one 12.5 kHz step up, under the next sequence
    // number.
    ASSERT_TRUE(state.apply(channelEvent(12, same)));
    reconcile();
    const auto told = h.settle();
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told[0].contains(Field::state));
}

// The held capture is marked as just made and is missing from the mirror. The two cases lie 100 ms
// either side of the 3 s limit: at 2.9 s it is still held, at 3.1 s it is dropped and one line
// says so.
TEST_F(MirrorTest, AHeldCaptureThatNeverAppearsIsDroppedAfterThreeSeconds) {
    struct Case {
        std::chrono::milliseconds after;
        bool held;
    };
    for (const Case& c : {Case{2900ms, true}, Case{3100ms, false}}) {
        SCOPED_TRACE(c.after.count());
        SessionHarness local;
        OpenSession& ls = local.open();
        HeldObject<v1::Capture> made;
        v1::Capture reply;
        reply.set_capture_id("cap_new");
        // Stamps the hold with the harness clock. The wait is measured from this moment, so the
        // clock may only be advanced after it.
        made.made(reply, "cap_new", local.now());
        ls.store(Field::heldCapture, ls.f_.heldCapture, made);
        ls.store(Field::adopted, ls.f_.adopted, true);
        local.queue->advance(c.after);
        ls.reconcile(state, MirrorConnection::live(), 1);
        // One comparison serves both cases: the id must still be cap_new exactly when the case
        // expects it to be held.
        EXPECT_EQ(ls.fields().heldCapture.id == "cap_new", c.held);
        const std::string line =
            "session: the mirror has no capture cap_new 3 s after the window took it; a new one will be made";
        const auto lines = local.log->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.held ? 0 : 1);
        if (!c.held) {
            // Dropped with the adoption, so the same change adopts again: the mirror's capture.
            EXPECT_EQ(ls.fields().heldCapture.id, "cap_1");
            EXPECT_TRUE(ls.fields().adopted);
        }
        // TearDown stops only the fixture's session, so a session opened on a local harness is
        // stopped here.
        ls.stop();
    }
}

TEST_F(MirrorTest, AFollowedChannelThatGoesIsReplacedByOneLikeIt) {
    dial();
    hold("cap_1", "chan_1");
    // The followed channel is the pattern for the replacement: the request checked below repeats
    // its offset, mode and bandwidth.
    s->f_.follow.followed = state.channel("chan_1");
    s->store(Field::adopted, s->f_.adopted, true);
    reconcile();
    ASSERT_TRUE(s->fields().heldChannel.seen);
    v1::Channel gone = *state.channel("chan_1");
    // An event with the unspecified state takes the channel out of the mirror, as the check after
    // the apply confirms.
    gone.set_state(v1::CHANNEL_STATE_UNSPECIFIED);
    ASSERT_TRUE(state.apply(channelEvent(11, gone)));
    ASSERT_FALSE(state.channel("chan_1"));
    reconcile();
    EXPECT_EQ(linesStarting("channel chan_1 is gone"), 1u);
    EXPECT_FALSE(s->fields().follow.followed);
    // Waits for both sides. The fake can count the call before the session has taken the reply,
    // and only the cleared creatingChannel shows that the session is done with it.
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("CreateChannel") == 1 && !s->fields().creatingChannel; }));
    const v1::CreateChannelRequest asked = fake.channelRequests().back();
    EXPECT_EQ(asked.capture_id(), "cap_1");
    EXPECT_EQ(asked.offset_hz(), -93'750);
    EXPECT_EQ(asked.mode(), v1::NFM);
    EXPECT_EQ(asked.bandwidth_hz(), 12'500u);
    EXPECT_EQ(linesStarting("own channel "), 1u);
}

TEST_F(MirrorTest, LosingAndRegainingTheLinkIsLoggedOnceEach) {
    dial();
    hold("cap_1", "chan_1");
    // Begins from a link still being made, so the reconcile after it is the change to live, which
    // logs one line and lists the resources once.
    reconcile(MirrorConnection::connecting());
    reconcile();
    EXPECT_EQ(linesStarting("live: corvaned 0.2.0+abc1234, 1 devices, 1 captures"), 1u);
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("ListResources") == 1; }));
    EXPECT_TRUE(s->fields().adopted);
    EXPECT_TRUE(s->fields().heldCapture.seen);

    const auto down = MirrorConnection::unavailable(CorvaneError("UNAVAILABLE", "connection refused"), 500ms);
    // The same outage is reported twice and must give one line. Losing the link also clears the
    // adoption and the seen marks, because what the mirror showed no longer vouches for the held
    // objects.
    reconcile(down);
    reconcile(down);
    EXPECT_EQ(linesStarting("not live: unavailable (connection refused [UNAVAILABLE]; retrying in 0.5 seconds)"), 1u);
    EXPECT_FALSE(s->fields().adopted);
    EXPECT_FALSE(s->fields().heldCapture.seen);
    EXPECT_FALSE(s->fields().heldChannel.seen);

    // A regained link comes with a new snapshot. The counts below are totals over the whole test,
    // so 2 means one more live line and one more listing than before the outage.
    ++snapshots;
    reconcile();
    EXPECT_EQ(linesStarting("live: corvaned"), 2u);
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("ListResources") == 2; }));
    EXPECT_TRUE(s->fields().heldCapture.seen);
    // After the reconnect the follower's floor is the sequence of the state just taken.
    EXPECT_EQ(s->fields().follow.floor, state.seq);
}

// Both cases start with a view of 445.65 to 445.75 MHz and a channel at 446.00625 MHz. Without a
// pan the view must move until it contains the channel; with one it must stay, although the tuned
// frequency is recorded in both.
TEST_F(MirrorTest, TheViewFollowsTheTunedFrequencyExceptDuringAPan) {
    struct Case {
        const char* name;
        bool panning;
        bool centreMoves;
    };
    for (const Case& c : {Case{"no pan", false, true}, Case{"a pan", true, false}}) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& ls = local.open();
        local.hold(ls, "cap_1", "chan_1");
        // A narrow view far below the channel.
        ls.store(Field::viewSpanHz, ls.f_.viewSpanHz, std::optional<uint64_t>(100'000));
        ls.store(Field::viewCentreHz, ls.f_.viewCentreHz, std::optional<uint64_t>(445'700'000));
        if (c.panning) {
            // A stored pan centre is what marks a pan as in progress.
            ls.store(Field::panCentre, ls.f_.panCentre, std::optional<int64_t>(445'700'000));
        }
        ls.reconcile(state, MirrorConnection::live(), 1);
        const uint64_t tuned = 446'100'000 - 93'750;
        EXPECT_EQ(ls.fields().viewTunedHz, tuned);
        const auto shown = ls.visibleRange();
        ASSERT_TRUE(shown);
        // The tuned frequency being inside the shown range stands for the view having moved, since
        // it lay outside the range the test set.
        EXPECT_EQ(shown->lower <= tuned && tuned <= shown->upper, c.centreMoves);
        ls.stop();
    }
}

TEST_F(MirrorTest, AToneErrorBelongsToItsFrequency) {
    hold("cap_1", "chan_1");
    // 446,006,250 Hz, the frequency of the held channel. The error is stored with it, so the first
    // reconcile finds the two equal and keeps the error.
    const uint64_t tuned = 446'100'000 - 93'750;
    s->store(Field::toneError, s->f_.toneError, std::optional<std::string>("no such tone"));
    s->store(Field::toneErrorHz, s->f_.toneErrorHz, std::optional<uint64_t>(tuned));
    reconcile();
    EXPECT_TRUE(s->fields().toneError);
    v1::Channel moved = *state.channel("chan_1");
    // Moves the channel to 446,018,750 Hz, which no longer matches the frequency stored with the
    // error, so both the text and its frequency are cleared.
    moved.set_offset_hz(-81'250);
    ASSERT_TRUE(state.apply(channelEvent(11, moved)));
    reconcile();
    EXPECT_FALSE(s->fields().toneError);
    EXPECT_FALSE(s->fields().toneErrorHz);
}

TEST_F(MirrorTest, EveryOwnRejectionIsShownPastTheKeptThirtyTwoAndNoOtherClients) {
    dial();
    const std::string self = s->selfClientID();
    reconcile();
    // Forty rounds of two refusals are more than the mirror keeps. Once the list is full its
    // length stops growing, so a new refusal must still be noticed while old ones drop out.
    for (uint64_t tag = 1; tag <= 40; ++tag) {
        SCOPED_TRACE(tag);
        state.apply(rejection(1000 + tag, "cli_other"));
        state.apply(rejection(tag, self));
        // Emptied before each reconcile, because every refusal here has the same code and an error
        // left from the round before would pass the checks.
        s->store(Field::lastError, s->f_.lastError, std::optional<CorvaneError>());
        reconcile();
        ASSERT_TRUE(s->fields().lastError);
        EXPECT_EQ(s->fields().lastError->code(), "OFFSET_OUT_OF_CAPTURE");
        EXPECT_EQ(s->fields().lastError->target(), "chan_1");
        EXPECT_EQ(sessionLines().back(), "write " + std::to_string(tag) +
                                             " rejected: OFFSET_OUT_OF_CAPTURE the offset lies outside the capture");
    }
    EXPECT_EQ(state.rejections.size(), MirrorState::rejectionsKept);
    // Another client's refusal alone shows nothing.
    s->store(Field::lastError, s->f_.lastError, std::optional<CorvaneError>());
    state.apply(rejection(2000, "cli_other"));
    reconcile();
    EXPECT_FALSE(s->fields().lastError);
    // A new snapshot starts the count again without showing anything.
    ++snapshots;
    // The new state has no refusals, and the session's count of those seen must go back to 0 with
    // it.
    state = MirrorState(snapshot(50));
    reconcile();
    EXPECT_FALSE(s->fields().lastError);
    EXPECT_EQ(s->fields().rejectionsSeen, 0);
}

// Through the mirror itself: a gap re-sync keeps the refusals and who made them, so the window's
// refusals after it, forty in a row with the list full of another client's, each show.
TEST_F(MirrorTest, EveryOwnRejectionAfterAGapResyncIsShown) {
    dial();
    const std::string self = s->selfClientID();
    auto source = std::make_shared<testing::FakeMirrorSource>();
    // Two answers are needed: the first snapshot at 10 and the one fetched after the gap.
    source->answerState(snapshot(10));
    source->answerState(snapshot(20));
    testing::FakeMirrorSource::Stream stream;
    // Fills the list with another client's refusals, so the window's own refusal that follows
    // already meets a full list.
    for (uint64_t tag = 1; tag <= MirrorState::rejectionsKept; ++tag) {
        stream.events.push_back(rejection(1000 + tag, "cli_other"));
    }
    stream.events.push_back(rejection(1, self));
    // 15 after the snapshot at 10: a gap, so a fresh snapshot.
    stream.events.push_back(channelEvent(15, *state.channel("chan_1")));
    for (uint64_t tag = 100; tag < 140; ++tag) {
        stream.events.push_back(rejection(2000 + tag, "cli_other"));
        stream.events.push_back(rejection(tag, self));
    }
    source->script(stream);
    auto mirror = DaemonMirror::make(source, h.queue, {std::chrono::milliseconds(500)});
    // The session is driven by the mirror's own callback here, not by the fixture's reconcile, so
    // the fixture's state and snapshot count play no part in what it sees.
    mirror->setOnChange([this](const DaemonMirror& m) { s->mirrorChanged(m); });
    mirror->run();
    const auto shown = [&] { return linesStarting("write "); };
    // 41 is the one refusal before the gap plus the forty with tags 100 to 139.
    const bool all = h.queue->runUntil([&] { return shown() >= 41; }, std::chrono::seconds(60));
    mirror->cancel();
    ASSERT_TRUE(all) << shown() << " refusals shown";
    EXPECT_EQ(mirror->snapshots(), 2);
    EXPECT_EQ(linesStarting("write 1 rejected: "), 1u);
    for (uint64_t tag = 100; tag < 140; ++tag) {
        EXPECT_EQ(linesStarting("write " + std::to_string(tag) + " rejected: OFFSET_OUT_OF_CAPTURE"), 1u)
            << tag;
    }
    // The other client's, 2100 to 2139, are not.
    EXPECT_EQ(linesStarting("write 21"), 0u);
    ASSERT_TRUE(s->fields().lastError);
    EXPECT_EQ(s->fields().lastError->code(), "OFFSET_OUT_OF_CAPTURE");
}

TEST_F(MirrorTest, OutOfCaptureIsHeldOnlyAfterASecond) {
    struct Case {
        std::chrono::milliseconds outFor;
        bool held;
    };
    for (const Case& c : {Case{500ms, false}, Case{1100ms, true}}) {
        SCOPED_TRACE(c.outFor.count());
        SessionHarness local;
        OpenSession& ls = local.open();
        local.hold(ls, "cap_1", "chan_1");
        // Works on a copy, so the fixture's state keeps the channel inside its capture for the
        // return in the short case and for the start of the next one.
        MirrorState m = state;
        v1::Channel out = *m.channel("chan_1");
        out.set_state(v1::OUT_OF_CAPTURE);
        ASSERT_TRUE(m.apply(channelEvent(11, out)));
        ls.reconcile(m, MirrorConnection::live(), 1);
        local.queue->advance(c.outFor);
        if (!c.held) {
            ASSERT_TRUE(state.channel("chan_1"));
            ls.reconcile(state, MirrorConnection::live(), 1); // back inside
        }
        // Runs well past the second in both cases. In the short one this shows that coming back
        // inside ended the wait, and did not merely delay the mark.
        local.queue->advance(2s);
        EXPECT_EQ(ls.fields().outOfCaptureHeld.has_value(), c.held);
        if (c.held) {
            EXPECT_EQ(ls.fields().outOfCaptureHeld, "chan_1");
        }
        ls.stop();
    }
}

// The turn's text repeats the sequence number, so a test can tell from the content which copy the
// session holds.
v1::Conversation conversation(const std::string& id, uint64_t seq) {
    v1::Conversation c;
    c.set_conversation_id(id);
    c.set_seq(seq);
    c.add_turns()->set_text("turn " + std::to_string(seq));
    return c;
}

// The mirror carries every conversation; the session hands the assistant only a newer copy of the
// one it holds, and the window hears of it once.
TEST_F(MirrorTest, TheAssistantTakesTheMirrorsNewerCopyOfItsConversationOnce) {
    auto calls = std::make_shared<testing::FakeAssistantCalls>(h.queue);
    // The fake gives the same conversation at seq 3 whatever is asked, which makes 3 the held copy
    // when the steps begin.
    calls->answer = [](const std::string&) { return conversation("conv_1", 3); };
    s->makeAssistant(calls);
    const auto assistant = s->fields().assistant;
    ASSERT_TRUE(assistant);
    ASSERT_TRUE(assistant->start().await_resume());
    h.settle();
    struct Step {
        const char* name;
        std::vector<v1::Conversation> mirrored;
        uint64_t heldSeq;
        bool announced;
    };
    // The steps build on one another. The second raises the held seq to 4, and the later ones
    // offer 4 again, then 2, then nothing, none of which may replace it or be announced.
    const std::vector<Step> steps = {
        {"another conversation only", {conversation("conv_2", 9)}, 3, false},
        {"a newer copy beside another", {conversation("conv_2", 9), conversation("conv_1", 4)}, 4, true},
        {"the same copy again", {conversation("conv_2", 10), conversation("conv_1", 4)}, 4, false},
        {"an older copy", {conversation("conv_1", 2)}, 4, false},
        {"none at all", {}, 4, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        v1::GetStateResponse snap = snapshot();
        for (const auto& c : step.mirrored) {
            *snap.add_conversations() = c;
        }
        // The snapshot count stays the same through all steps, so each is a change within one
        // followed mirror, where only a higher seq counts as newer.
        state = MirrorState(snap);
        reconcile();
        const auto announced = h.settle();
        const auto told = std::count_if(announced.begin(), announced.end(),
                                        [](const FieldSet& f) { return f.contains(Field::conversation); });
        EXPECT_EQ(told, step.announced ? 1 : 0);
        ASSERT_TRUE(s->fields().conversation);
        EXPECT_EQ(s->fields().conversation->seq(), step.heldSeq);
        EXPECT_EQ(s->fields().conversation->turns(0).text(), "turn " + std::to_string(step.heldSeq));
    }
}

// A call that ended in failure is given as done with the error flag set, not as a state of its
// own.
v1::ToolCall toolCall(const std::string& id, const std::string& tool, v1::ToolCallState state,
                      bool error = false) {
    v1::ToolCall c;
    c.set_call_id(id);
    c.set_tool(tool);
    c.set_state(state);
    c.set_is_error(error);
    return c;
}

// The daemon tells no client that a recording went: a delete_recording step of the held
// conversation, once a copy shows it done, is what lists the recordings again, and only then.
TEST_F(MirrorTest, AnAssistantStepThatDeletedARecordingListsTheRecordingsAgain) {
    dial();
    const auto resource = [](const std::string& id) {
        v1::Resource r;
        r.set_uri("corv://recordings/" + id);
        r.set_kind(v1::RECORDING);
        return r;
    };
    fake.recordings({resource("rec_1"), resource("rec_2")});
    auto calls = std::make_shared<testing::FakeAssistantCalls>(h.queue);
    calls->answer = [](const std::string&) { return conversation("conv_1", 3); };
    s->makeAssistant(calls);
    ASSERT_TRUE(s->fields().assistant->start().await_resume());
    // A listing may be running while another is already asked for. Both must be clear before the
    // list or the call count is read, or a late listing would be missed.
    const auto listingDone = [&] {
        return h.queue->runUntil([&] {
            return !s->f_.recordingsAgain && (!s->f_.recordingsLoad || s->f_.recordingsLoad->done());
        });
    };
    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const auto& r : s->fields().recordings) {
            ids.push_back(r.jobID);
        }
        return ids;
    };
    reconcile();
    ASSERT_TRUE(listingDone());
    ASSERT_EQ(shown(), (std::vector<std::string>{"rec_1", "rec_2"}));

    // The same call id passes through three states, as one step does in successive copies of the
    // conversation.
    const v1::ToolCall asks = toolCall("c1", "delete_recording", v1::TOOL_CALL_AWAITING_APPROVAL);
    const v1::ToolCall runs = toolCall("c1", "delete_recording", v1::TOOL_CALL_RUNNING);
    const v1::ToolCall deleted = toolCall("c1", "delete_recording", v1::TOOL_CALL_DONE);
    const v1::ToolCall band = toolCall("c2", "show_band", v1::TOOL_CALL_DONE);
    const v1::ToolCall declined = toolCall("c3", "delete_recording", v1::TOOL_CALL_REFUSED);
    const v1::ToolCall failed = toolCall("c4", "delete_recording", v1::TOOL_CALL_DONE, true);
    const std::vector<v1::Resource> both = {resource("rec_1"), resource("rec_2")};
    const std::vector<v1::Resource> second = {resource("rec_2")};
    struct Step {
        const char* name;
        std::vector<v1::ToolCall> calls;  // the answer's steps in the newer copy
        std::vector<v1::Resource> stored; // what the daemon keeps by then
        bool lists;
        std::vector<std::string> shown;
    };
    // Two rows list. The first is c1 reaching done, and the repeated done step after it must not
    // list again. The second is c4, which failed but is done too, and the listing then shows that
    // the recording is gone anyway.
    const std::vector<Step> steps = {
        {"the delete asks", {asks}, both, false, {"rec_1", "rec_2"}},
        {"allowed, it runs and the daemon deletes", {runs}, second, false, {"rec_1", "rec_2"}},
        {"done", {deleted}, second, true, {"rec_2"}},
        {"the same done step beside another", {deleted, band}, second, false, {"rec_2"}},
        {"a second delete declined", {deleted, band, declined}, second, false, {"rec_2"}},
        {"a third that failed, the recording gone by another client's hand",
         {deleted, band, declined, failed},
         {},
         true,
         {}},
    };
    uint64_t seq = 3;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The daemon's store changes before the new copy is shown, so a listing picks up the
        // change and a row without one keeps showing the older list.
        fake.recordings(step.stored);
        // The seq rises by one for each step, from 4 to 9, so the session takes every copy as
        // newer.
        v1::Conversation copy = conversation("conv_1", ++seq);
        v1::Turn* answer = copy.add_turns();
        answer->set_role(v1::ROLE_ASSISTANT);
        for (const v1::ToolCall& c : step.calls) {
            *answer->add_tools() = c;
        }
        v1::GetStateResponse snap = snapshot();
        *snap.add_conversations() = copy;
        state = MirrorState(snap);
        const size_t lists = fake.count("ListResources");
        reconcile();
        h.settle();
        ASSERT_EQ(s->fields().conversation->seq(), seq);
        ASSERT_TRUE(listingDone());
        // Counted against the number taken just before the reconcile, so an extra listing fails
        // the row as surely as a missing one.
        EXPECT_EQ(fake.count("ListResources"), lists + (step.lists ? 1 : 0));
        EXPECT_EQ(shown(), step.shown);
    }
}

// kill -9 of the daemon mid-turn: the watch had shown the turn thinking at seq 5, the message's own
// call failed, and the daemon, restarted from a save one commit older, numbers its closed turn 5 too.
// Its watch sends nothing from seq 5, so the snapshot after the reconnect is what shows it idle.
TEST_F(MirrorTest, AfterARestartMidTurnTheSnapshotsCopyAtTheHeldSeqReplacesThinking) {
    dial();
    auto calls = std::make_shared<testing::FakeAssistantCalls>(h.queue);
    v1::Conversation thinking = conversation("conv_1", 5);
    thinking.set_state(v1::CONVERSATION_THINKING);
    thinking.add_turns()->set_text("ponder again");
    // Copied from the thinking conversation, so it keeps seq 5 and differs only in its state and
    // in one more turn.
    v1::Conversation closed = thinking;
    closed.set_state(v1::CONVERSATION_IDLE);
    closed.add_turns()->set_text("the turn was closed when the daemon restarted");
    // The return type is spelled out because one branch returns an error and the other a
    // conversation. For a send, the watch delivers the thinking copy before the call fails, which
    // leaves the session holding seq 5 although its message was reported as failed.
    calls->answer = [&](const std::string& line) -> testing::FakeAssistantCalls::Answer {
        if (line.starts_with("send")) {
            calls->watches.back().buffer->push(thinking); // the daemon took the message
            return CorvaneError("UNAVAILABLE", "Socket closed");
        }
        v1::Conversation c = conversation("conv_1", 3);
        c.set_state(v1::CONVERSATION_IDLE);
        return c;
    };
    s->makeAssistant(calls);
    const auto assistant = s->fields().assistant;
    ASSERT_TRUE(assistant);
    Task<bool> sent = assistant->send("ponder again");
    ASSERT_TRUE(h.queue->runUntil([&] { return sent.done(); }));
    EXPECT_FALSE(sent.await_resume());
    h.settle();
    ASSERT_TRUE(s->fields().conversation);
    ASSERT_EQ(s->fields().conversation->state(), v1::CONVERSATION_THINKING);

    // The daemon goes; the watch breaks and reopens from the held seq, to no copy.
    calls->watches.back().buffer->finish(CorvaneError("UNAVAILABLE", "Socket closed"));
    reconcile(MirrorConnection::unavailable(CorvaneError("UNAVAILABLE", "Socket closed"), 500ms));
    // Gives the broken watch time to open again. It resumes from seq 5, the held copy, and the
    // fake sends nothing on it.
    h.queue->advance(1s);
    ASSERT_EQ(calls->watches.size(), 2u);
    EXPECT_EQ(calls->watches.back().sinceSeq, 5u);

    struct Step {
        const char* name;
        bool freshSnapshot;
        v1::Conversation mirrored;
        v1::ConversationState shown;
    };
    v1::Conversation older = conversation("conv_1", 4);
    older.set_state(v1::CONVERSATION_IDLE);
    // Only the last row may replace the thinking copy. A fresh snapshot does not help an older
    // seq, and an equal seq does not count without a fresh snapshot; it takes both an equal seq
    // and a raised snapshot count.
    const std::vector<Step> steps = {
        {"an older copy in a fresh snapshot", true, older, v1::CONVERSATION_THINKING},
        {"the same seq from the followed mirror", false, closed, v1::CONVERSATION_THINKING},
        {"the same seq in a fresh snapshot", true, closed, v1::CONVERSATION_IDLE},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        v1::GetStateResponse snap = snapshot();
        *snap.add_conversations() = step.mirrored;
        state = MirrorState(snap);
        if (step.freshSnapshot) {
            ++snapshots;
        }
        reconcile();
        h.settle();
        ASSERT_TRUE(s->fields().conversation);
        EXPECT_EQ(s->fields().conversation->state(), step.shown);
    }
    // Compares the whole message, so the added closing turn must have arrived and not just the
    // idle state.
    EXPECT_EQ(s->fields().conversation->SerializeAsString(), closed.SerializeAsString());

    // The same copy in the next snapshot is no change.
    ++snapshots;
    reconcile();
    const auto announced = h.settle();
    EXPECT_EQ(std::count_if(announced.begin(), announced.end(),
                            [](const FieldSet& f) { return f.contains(Field::conversation); }),
              0);
}

// Without a held conversation nothing of the mirror's reaches the assistant.
TEST_F(MirrorTest, AnAssistantWithoutAConversationTakesNoneFromTheMirror) {
    // The assistant is made but never started, so it holds no conversation that the mirror's copy
    // could be newer than.
    s->makeAssistant(std::make_shared<testing::FakeAssistantCalls>(h.queue));
    v1::GetStateResponse snap = snapshot();
    *snap.add_conversations() = conversation("conv_1", 4);
    state = MirrorState(snap);
    reconcile();
    h.settle();
    EXPECT_FALSE(s->fields().assistant->conversation());
    EXPECT_FALSE(s->fields().conversation);
}

} // namespace
} // namespace corvane::app
