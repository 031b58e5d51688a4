// Folding events into the mirrored state.
#include "FakeDaemon.hpp"
#include "internal/session/Session.hpp"

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace cs = corvane::tools::session;
namespace v1 = corvane::v1;
using namespace std::chrono_literals;

v1::GetStateResponse snapshot() {
    v1::GetStateResponse s;
    s.set_event_seq(10);
    for (const char* id : {"cap_1", "cap_2", "cap_3"}) {
        auto* c = s.add_captures();
        c->set_capture_id(id);
        c->set_state(v1::CAPTURE_ACTIVE);
        c->set_center_hz(100000000);
    }
    auto* ch = s.add_channels();
    ch->set_channel_id("chn_1");
    ch->set_capture_id("cap_1");
    ch->set_state(v1::CHANNEL_ACTIVE);
    auto* conv = s.add_conversations();
    conv->set_conversation_id("cnv_1");
    conv->set_seq(4);
    conv->set_model("kept");
    return s;
}

// Each test gets its own fake daemon and a session opened on snapshot(). The tests then hand
// events to Apply directly, so the order and sequence numbers are set by the test and not by a
// stream.
class SessionFold : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = ct::Dial(ct::Context(), fake_.socketPath());
        ASSERT_TRUE(client.ok());
        auto s = cs::Session::Open(ct::Context(), client.value(), snapshot());
        ASSERT_TRUE(s.ok()) << s.error().message();
        session_.emplace(std::move(s.value()));
    }
    cs::Session& s() { return *session_; }

    // Members are destroyed in reverse order, so the session goes before the daemon whose socket
    // it was opened on.
    ct::testing::FakeDaemon fake_;
    std::optional<cs::Session> session_;
};

// State 0 makes Apply drop the capture from State, while the tests pass 1 for one that stays. The
// int parameter lets a test write either directly.
v1::Event captureEvent(uint64_t seq, const char* id, int state, uint64_t centre = 0) {
    v1::Event e;
    e.set_seq(seq);
    e.mutable_capture()->set_capture_id(id);
    e.mutable_capture()->set_state(static_cast<v1::CaptureState>(state));
    e.mutable_capture()->set_center_hz(centre);
    return e;
}

TEST_F(SessionFold, SequenceRules) {
    EXPECT_FALSE(s().Apply(captureEvent(10, "cap_1", 1, 5))) << "the snapshot's own sequence is not new";
    EXPECT_TRUE(s().Apply(captureEvent(11, "cap_1", 1, 5)));
    // A repeated 11 is refused, and centre 5 in the next check shows that the refused 6 was not
    // written.
    EXPECT_FALSE(s().Apply(captureEvent(11, "cap_1", 1, 6)));
    EXPECT_EQ(s().State.captures(0).center_hz(), 5u);
    EXPECT_TRUE(s().Apply(captureEvent(0, "cap_1", 1, 7))) << "seq 0 is always taken";
    // Taking seq 0 must leave the counter at 11. If it fell back, events up to 11 could be folded
    // in a second time.
    EXPECT_EQ(s().Seq(), 11u);
    v1::Event rejected;
    // A write rejection is accepted even though its 3 is below 11, and it does not move the
    // counter either.
    rejected.set_seq(3);
    rejected.mutable_write_rejected()->set_tag(1);
    EXPECT_TRUE(s().Apply(rejected));
    EXPECT_EQ(s().Seq(), 11u);
}

TEST_F(SessionFold, ObjectsReplacedAppendedAndRemovedInOrder) {
    // With cap_2 tracked, Capture has to show later events for it: centre 200 after seq 11 and
    // state 0 after seq 13.
    s().TrackCapture(s().State.captures(1));
    s().Apply(captureEvent(11, "cap_2", 1, 200));
    EXPECT_EQ(s().Capture->center_hz(), 200u);
    // cap_9 is appended before cap_2 goes, so the list runs 1, 2, 3, 9 and then 1, 3, 9. Filling
    // the gap with the last entry would give 1, 9, 3 and fail the checks below.
    s().Apply(captureEvent(12, "cap_9", 1));
    s().Apply(captureEvent(13, "cap_2", 0));
    ASSERT_EQ(s().State.captures_size(), 3);
    EXPECT_EQ(s().State.captures(0).capture_id(), "cap_1");
    EXPECT_EQ(s().State.captures(1).capture_id(), "cap_3");
    EXPECT_EQ(s().State.captures(2).capture_id(), "cap_9");
    EXPECT_EQ(s().Capture->state(), 0) << "the held capture shows that it is gone";

    s().TrackChannel(s().State.channels(0));
    v1::Event gone;
    // The state is left unset, which reads as 0, so this event removes the channel.
    gone.set_seq(14);
    gone.mutable_channel()->set_channel_id("chn_1");
    s().Apply(gone);
    EXPECT_EQ(s().State.channels_size(), 0);
    ASSERT_TRUE(s().Channel);
    EXPECT_EQ(s().Channel->state(), 0);
}

TEST_F(SessionFold, AnchorsAiUsageAndConversations) {
    s().TrackCapture(s().State.captures(0));
    // An anchor event carries only a capture id and the anchor, and must reach both the list entry
    // and the tracked capture.
    v1::Event anchor;
    anchor.set_seq(11);
    anchor.mutable_anchor()->set_capture_id("cap_1");
    anchor.mutable_anchor()->set_sample_rate(48000);
    s().Apply(anchor);
    EXPECT_EQ(s().State.captures(0).anchor().sample_rate(), 48000u);
    EXPECT_EQ(s().Capture->anchor().sample_rate(), 48000u);
    // Comparing the serialized state catches a stray new capture as well as a changed field.
    const auto before = s().State.SerializeAsString();
    anchor.set_seq(12);
    anchor.mutable_anchor()->set_capture_id("cap_unknown");
    s().Apply(anchor);
    EXPECT_EQ(s().State.SerializeAsString(), before) << "an anchor for an unknown capture changes nothing";

    v1::Event usage;
    usage.set_seq(13);
    auto* u = usage.mutable_usage();
    u->set_provider("openai");
    u->set_feature("speech");
    u->set_day("2026-12-15");
    // The first two usage events share provider, feature and day, so the second replaces the first
    // and leaves 2 requests. The third has another day and adds a second row.
    u->set_requests(1);
    s().Apply(usage);
    usage.set_seq(14);
    u->set_requests(2);
    s().Apply(usage);
    usage.set_seq(15);
    u->set_day("2026-12-16");
    s().Apply(usage);
    ASSERT_EQ(s().State.usage_size(), 2);
    EXPECT_EQ(s().State.usage(0).requests(), 2u);

    v1::Event conv;
    conv.set_seq(16);
    conv.mutable_conversation()->set_conversation_id("cnv_1");
    // Two sequences are at work: the event's 16 is new, but the conversation's own 4 equals the
    // stored 4, so its content is kept. At 5 it is replaced.
    conv.mutable_conversation()->set_seq(4);
    conv.mutable_conversation()->set_model("same seq");
    s().Apply(conv);
    EXPECT_EQ(s().State.conversations(0).model(), "kept");
    conv.set_seq(17);
    conv.mutable_conversation()->set_seq(5);
    conv.mutable_conversation()->set_model("newer");
    s().Apply(conv);
    EXPECT_EQ(s().State.conversations(0).model(), "newer");
    conv.set_seq(18);
    conv.mutable_conversation()->set_conversation_id("cnv_2");
    s().Apply(conv);
    ASSERT_EQ(s().State.conversations_size(), 2);
    EXPECT_EQ(s().State.conversations(0).conversation_id(), "cnv_2") << "a new conversation goes first";

    v1::Event ai;
    ai.set_seq(19);
    ai.mutable_ai()->add_credentials()->set_provider("openai");
    s().Apply(ai);
    EXPECT_EQ(s().State.ai().credentials_size(), 1);
}

TEST_F(SessionFold, MineAndStateEvents) {
    v1::Event e;
    EXPECT_FALSE(s().Mine(e));
    e.mutable_caused_by()->set_client_id(ct::ProcessClientID());
    EXPECT_TRUE(s().Mine(e));
    e.mutable_caused_by()->set_client_id("cli_someone_else");
    EXPECT_FALSE(s().Mine(e));

    // Three captures and one channel give four events, captures first, and the conversation gives
    // none. They carry the snapshot's sequence and no cause.
    const auto events = cs::stateEvents(snapshot());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].capture().capture_id(), "cap_1");
    EXPECT_EQ(events[3].channel().channel_id(), "chn_1");
    EXPECT_EQ(events[3].seq(), 10u);
    EXPECT_FALSE(events[3].has_caused_by());
}

TEST(SessionOpen, FollowsFromTheSnapshotsSequence) {
    ct::testing::FakeDaemon fake({"--events", "count", "--count", "1", "--then", "silent"});
    auto client = ct::Dial(ct::Context(), fake.socketPath());
    ASSERT_TRUE(client.ok());
    auto s = cs::Session::Open(ct::Context(), client.value(), snapshot());
    ASSERT_TRUE(s.ok());
    v1::Event first;
    // Waiting for the first event proves that the WatchEvents call has reached the fake daemon
    // before its recorded calls are read.
    ASSERT_EQ(s->Events().pop(first, ct::WithTimeout(ct::Context(), 60s).first), ct::Take::Value);
    const auto calls = fake.calls("WatchEvents");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].json.find("\"since_seq\": 10"), std::string::npos) << calls[0].json;
}

} // namespace
