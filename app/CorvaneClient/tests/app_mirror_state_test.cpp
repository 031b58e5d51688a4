/*
 * Tests MirrorState, which is built from a GetStateResponse and then carried forward by apply(),
 * one event at a time, together with the records of who changed what. The builders below make
 * small captures, channels and events, and an event may name the client that caused it; that
 * author decides whether a change is recorded. Several tests compare whole states to show that
 * nothing else moved. This relies on two NaN squelch values being equal, and on setting seq back
 * first where only the number was meant to change.
 */
#include "CorvaneClient/Link/MessageEquality.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::AttributedChange;
using corvane::app::MirrorState;

// NaN is how a channel says that its squelch is off. NaN == NaN is false in C++, so a plain
// comparison would see a change in a channel nobody touched.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

v1::ClientInfo mirrorClient(const std::string& id, const std::string& kind = "cli") {
    v1::ClientInfo c;
    c.set_client_id(id);
    c.set_kind(kind);
    c.set_label(kind);
    return c;
}

v1::Capture mirrorCapture(const std::string& id, std::uint64_t center, int state = 1) {
    v1::Capture c;
    c.set_capture_id(id);
    c.set_center_hz(center);
    c.set_sample_rate(2'400'000);
    c.set_state(static_cast<v1::CaptureState>(state));
    return c;
}

// The defaults give a present channel with its squelch off. State 0 turns the same message into a
// removal when it is applied.
v1::Channel channel(const std::string& id, const std::string& cap, std::int64_t offset, int state = 1,
                    double squelch = kNaN) {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_capture_id(cap);
    c.set_offset_hz(offset);
    c.set_bandwidth_hz(12'500);
    c.set_mode(v1::NFM);
    c.set_squelch_db(squelch);
    c.set_state(static_cast<v1::ChannelState>(state));
    return c;
}

// An event with a number and no content, which the other builders fill in.
v1::Event event(std::uint64_t seq) {
    v1::Event e;
    e.set_seq(seq);
    return e;
}

// The author is a pointer so that nullptr leaves caused_by unset, which is not the same as naming
// a client with an empty id.
v1::Event captureEvent(std::uint64_t seq, const v1::Capture& c, const v1::ClientInfo* by = nullptr) {
    v1::Event e = event(seq);
    *e.mutable_capture() = c;
    if (by) {
        *e.mutable_caused_by() = *by;
    }
    return e;
}

v1::Event channelEvent(std::uint64_t seq, const v1::Channel& c, const v1::ClientInfo* by = nullptr) {
    v1::Event e = event(seq);
    *e.mutable_channel() = c;
    if (by) {
        *e.mutable_caused_by() = *by;
    }
    return e;
}

// The number is a parameter so that a test can show it is ignored: a refusal with seq 2 is still
// taken by a state at 10.
v1::Event rejection(std::uint64_t seq, std::uint64_t tag) {
    v1::Event e = event(seq);
    e.mutable_write_rejected()->set_tag(tag);
    e.mutable_write_rejected()->mutable_error()->set_code("OFFSET_OUT_OF_CAPTURE");
    return e;
}

// Keeps the list's order, so a comparison also checks that an updated channel stays in its place.
std::vector<std::string> channelIds(const MirrorState& s) {
    std::vector<std::string> out;
    for (const auto& c : s.channels) {
        out.push_back(c.channel_id());
    }
    return out;
}

TEST(MirrorStateTest, EmptyAndSnapshot) {
    MirrorState empty;
    EXPECT_EQ(empty.seq, 0u);
    v1::GetStateResponse r;
    r.set_event_seq(9);
    MirrorState fromEmpty(r);
    EXPECT_EQ(fromEmpty.seq, 9u);
    // With the number set back, a state built from an otherwise empty response must equal a
    // default one.
    fromEmpty.seq = 0;
    EXPECT_EQ(fromEmpty, empty);
}

TEST(MirrorStateTest, AStateWithAnOffSquelchEqualsItself) {
    v1::GetStateResponse r;
    *r.add_channels() = channel("chn_1", "cap_1", 0, 1, kNaN);
    // Two states built separately from one response, each with a NaN squelch. They must be equal,
    // or every comparison of states with an off squelch would report a change.
    const MirrorState a(r);
    const MirrorState b(r);
    EXPECT_EQ(a, b);
    MirrorState c(r);
    // The counterpart: going from off to -40 must still be noticed.
    c.channels[0].set_squelch_db(-40);
    EXPECT_FALSE(a == c);
}

// Equal values can be written in different bytes; only the field values decide.
TEST(MirrorStateTest, MessagesCompareByValueNotByTheirBytes) {
    // Negation flips the sign bit, so this NaN is written in other bytes than kNaN although both
    // mean off.
    const double otherNaN = -std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double squelchA;
        double squelchB;
        std::int64_t offsetB;
        bool equal;
    };
    const Case cases[] = {
        {"the same", -40, -40, 0, true},
        {"two NaNs of other bits", kNaN, otherNaN, 0, true},
        {"another squelch", -40, -41, 0, false},
        {"NaN and a number", kNaN, -40, 0, false},
        {"another offset", -40, -40, 12'500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const v1::Channel a = channel("chn_1", "cap_1", 0, 1, c.squelchA);
        const v1::Channel b = channel("chn_1", "cap_1", c.offsetB, 1, c.squelchB);
        EXPECT_EQ(corvane::app::messagesEqual(a, b), c.equal);
        // Equality must not depend on which side a message stands, above all when only one of the
        // two holds a NaN.
        EXPECT_EQ(corvane::app::messagesEqual(b, a), c.equal);
    }
}

// A numbered event is taken only if it is newer than the state: at 10, events 10 and 3 are stale
// and 11 moves seq to 11. Number 0 is taken without moving seq, and a refusal is taken whatever
// its number.
TEST(MirrorStateTest, SequenceRules) {
    struct Case {
        const char* name;
        std::uint64_t stateSeq;
        v1::Event event;
        // True means that the event was taken, not that something changed: removing an unknown
        // channel returns true and moves seq to 12 with the list still empty.
        bool expectedResult;
        std::uint64_t expectedSeq;
        std::size_t expectedChannels;
        std::size_t expectedRejections;
    };
    const std::vector<Case> cases = {
        {"equal seq is stale", 10, channelEvent(10, channel("chn_9", "cap_1", 0)), false, 10, 0, 0},
        {"older seq is stale", 10, channelEvent(3, channel("chn_9", "cap_1", 0)), false, 10, 0, 0},
        {"newer seq is taken", 10, channelEvent(11, channel("chn_9", "cap_1", 0)), true, 11, 1, 0},
        {"seq 0 is taken and leaves seq", 10, channelEvent(0, channel("chn_9", "cap_1", 0)), true, 10, 1, 0},
        {"a refusal ignores seq", 10, rejection(2, 7), true, 10, 0, 1},
        {"removal of an unknown channel", 10, channelEvent(12, channel("chn_9", "cap_1", 0, 0)), true, 12, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorState s;
        s.seq = c.stateSeq;
        const MirrorState before = s;
        EXPECT_EQ(s.apply(c.event), c.expectedResult);
        EXPECT_EQ(s.seq, c.expectedSeq);
        EXPECT_EQ(s.channels.size(), c.expectedChannels);
        EXPECT_EQ(s.rejections.size(), c.expectedRejections);
        // A stale event must leave no trace at all, so the whole state is compared, not just the
        // counts.
        if (!c.expectedResult) {
            EXPECT_EQ(s, before);
        }
    }
}

TEST(MirrorStateTest, RejectionsKeepTheNewest32) {
    MirrorState s;
    // One refusal more than is kept: the 33rd pushes out tag 1, so the list runs from 2 to 33,
    // oldest first.
    for (std::uint64_t tag = 1; tag <= 33; ++tag) {
        s.apply(rejection(0, tag));
    }
    ASSERT_EQ(s.rejections.size(), MirrorState::rejectionsKept);
    EXPECT_EQ(s.rejections.front().write.tag(), 2u);
    EXPECT_EQ(s.rejections.back().write.tag(), 33u);
}

// A known id is replaced where it stands, a new one goes to the end, and state 0 takes a channel
// out. Moving chn_a to offset 500 therefore leaves it first in the list.
TEST(MirrorStateTest, ObjectsUpsertInPlaceAndRemoveOnStateZero) {
    v1::GetStateResponse r;
    *r.add_channels() = channel("chn_a", "cap_1", 0);
    *r.add_channels() = channel("chn_b", "cap_1", 0);
    MirrorState s(r);
    s.apply(channelEvent(1, channel("chn_c", "cap_1", 0)));
    EXPECT_EQ(channelIds(s), (std::vector<std::string>{"chn_a", "chn_b", "chn_c"}));
    s.apply(channelEvent(2, channel("chn_a", "cap_1", 500)));
    EXPECT_EQ(channelIds(s), (std::vector<std::string>{"chn_a", "chn_b", "chn_c"}));
    EXPECT_EQ(s.channels[0].offset_hz(), 500);
    s.apply(channelEvent(3, channel("chn_b", "cap_1", 0, 0)));
    EXPECT_EQ(channelIds(s), (std::vector<std::string>{"chn_a", "chn_c"}));

    // Devices, jobs and conversations stay whatever their state.
    v1::Event dev = event(4);
    dev.mutable_device()->set_device_id("dev_1");
    // State 0 would remove a channel; a device with it is still added. The job and the
    // conversation below set no state at all.
    dev.mutable_device()->set_state(static_cast<v1::DeviceState>(0));
    s.apply(dev);
    v1::Event job = event(5);
    job.mutable_job()->set_job_id("job_1");
    s.apply(job);
    v1::Event conv = event(6);
    conv.mutable_conversation()->set_conversation_id("cnv_1");
    s.apply(conv);
    EXPECT_EQ(s.devices.size(), 1u);
    EXPECT_EQ(s.jobs.size(), 1u);
    EXPECT_EQ(s.conversations.size(), 1u);
}

TEST(MirrorStateTest, AnchorsAndUsage) {
    v1::GetStateResponse r;
    *r.add_captures() = mirrorCapture("cap_1", 1000);
    MirrorState s(r);
    // An anchor event carries no capture, only the id of one; the anchor is written into the
    // capture with that id.
    v1::Event anchor = event(1);
    anchor.mutable_anchor()->set_capture_id("cap_1");
    anchor.mutable_anchor()->set_host_time_ns(77);
    EXPECT_TRUE(s.apply(anchor));
    EXPECT_EQ(s.captures[0].anchor().host_time_ns(), 77);
    // An anchor for an unknown capture is still taken and moves seq to 2, but neither changes a
    // capture nor adds one.
    v1::Event stray = event(2);
    stray.mutable_anchor()->set_capture_id("cap_none");
    const MirrorState before = s;
    EXPECT_TRUE(s.apply(stray));
    EXPECT_EQ(s.seq, 2u);
    // Puts back the one expected difference, so the comparison covers everything else.
    s.seq = before.seq;
    EXPECT_EQ(s, before);

    // These events have no number, so seq is 0 and none of them can be stale.
    auto usage = [](const char* day, std::uint64_t requests) {
        v1::Event e;
        e.mutable_usage()->set_provider("anthropic");
        e.mutable_usage()->set_day(day);
        e.mutable_usage()->set_requests(requests);
        return e;
    };
    s.apply(usage("2026-01-01", 1));
    s.apply(usage("2026-01-02", 2));
    // The first day comes again and replaces its own line in place: requests go from 1 to 3, and
    // the list still has two lines.
    s.apply(usage("2026-01-01", 3));
    ASSERT_EQ(s.usage.size(), 2u);
    EXPECT_EQ(s.usage[0].requests(), 3u);
    EXPECT_EQ(s.usage[1].requests(), 2u);
}

TEST(MirrorStateTest, Lookups) {
    v1::GetStateResponse r;
    *r.add_captures() = mirrorCapture("cap_1", 1000);
    *r.add_channels() = channel("chn_1", "cap_1", -250);
    *r.add_channels() = channel("chn_2", "cap_1", -1500);
    *r.add_channels() = channel("chn_3", "cap_x", 0);
    auto* sink = r.add_sinks();
    sink->set_sink_id("snk_1");
    sink->set_channel_id("chn_1");
    const MirrorState s(r);
    // The channel's frequency is the capture's centre plus the offset: 1000 - 250 = 750. For chn_2
    // the sum would be 1000 - 1500 = -500, which an unsigned frequency cannot hold, so there is no
    // answer; chn_3 has none because cap_x is not in the state.
    EXPECT_EQ(s.frequencyHz(s.channels[0]), std::optional<std::uint64_t>(750));
    EXPECT_EQ(s.frequencyHz(s.channels[1]), std::nullopt);
    EXPECT_EQ(s.frequencyHz(s.channels[2]), std::nullopt);
    EXPECT_EQ(s.channelsIn("cap_1").size(), 2u);
    EXPECT_TRUE(s.channelsIn("cap_zz").empty());
    EXPECT_EQ(s.sinksOf("chn_1").size(), 1u);
    EXPECT_TRUE(s.sinksOf("chn_zz").empty());
    EXPECT_TRUE(s.capture("cap_1").has_value());
    EXPECT_FALSE(s.channel("chn_zz").has_value());
    EXPECT_FALSE(s.device("dev_1").has_value());
}

// A change is recorded when an event names its author and a setting of the channel differs from
// the mirrored one. A move to another capture does not count, and neither does NaN to NaN.
TEST(AttributionTest, ChannelRecords) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    struct Case {
        const char* name;
        v1::Channel after;
        bool withAuthor;
        bool expectChange;
    };
    // The mirror holds chn_1 with offset 0, NFM, 12.5 kHz and squelch off.
    const std::vector<Case> cases = {
        {"offset moved", channel("chn_1", "cap_1", 100), true, true},
        {"squelch NaN to NaN", channel("chn_1", "cap_1", 0, 1, kNaN), true, false},
        {"squelch NaN to -40", channel("chn_1", "cap_1", 0, 1, -40), true, true},
        {"only the capture changed", channel("chn_1", "cap_2", 0), true, false},
        {"no author", channel("chn_1", "cap_1", 100), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v1::GetStateResponse r;
        *r.add_channels() = channel("chn_1", "cap_1", 0);
        MirrorState s(r);
        s.apply(channelEvent(1, c.after, c.withAuthor ? &cli : nullptr));
        ASSERT_EQ(s.changes.count("chn_1"), c.expectChange ? 1u : 0u);
        // The channel was in the snapshot, so no case may report it as newly made.
        EXPECT_TRUE(s.made.empty());
        if (c.expectChange) {
            const auto& rec = s.changes.at("chn_1");
            EXPECT_EQ(rec.seq, 1u);
            EXPECT_EQ(rec.causedBy.client_id(), "cli_1");
            // The record holds both sides: before is the channel as it was mirrored until this
            // event, with offset 0. std::get throws if the record is of another kind.
            const auto& obj = std::get<AttributedChange::ChannelChange>(rec.object);
            EXPECT_EQ(obj.before.offset_hz(), 0);
            EXPECT_EQ(obj.after.channel_id(), "chn_1");
        }
    }
}

// A channel that the mirror has not seen goes into made, not into changes. Its later move to 200
// is recorded with 0 as the offset before, and the removal clears both records, so nothing points
// at a channel that is gone.
TEST(AttributionTest, MadeThenChangedThenRemoved) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    MirrorState s;
    s.apply(channelEvent(1, channel("chn_1", "cap_1", 0), &cli));
    ASSERT_EQ(s.made.count("chn_1"), 1u);
    EXPECT_TRUE(s.changes.empty());
    s.apply(channelEvent(2, channel("chn_1", "cap_1", 200), &cli));
    ASSERT_EQ(s.changes.count("chn_1"), 1u);
    EXPECT_EQ(std::get<AttributedChange::ChannelChange>(s.changes.at("chn_1").object).before.offset_hz(), 0);
    // A removal clears the records even without an author.
    s.apply(channelEvent(3, channel("chn_1", "cap_1", 200, 0)));
    EXPECT_TRUE(s.changes.empty());
    EXPECT_TRUE(s.made.empty());
}

// The event is newer than the snapshot and has an author, yet it repeats what is already mirrored.
// It must not make the channel look new, and as nothing differs there is no change either.
TEST(AttributionTest, ReplayedChannelAlreadyMirroredIsNotMade) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    v1::GetStateResponse r;
    r.set_event_seq(5);
    *r.add_channels() = channel("chn_1", "cap_1", 0);
    MirrorState s(r);
    s.apply(channelEvent(6, channel("chn_1", "cap_1", 0), &cli));
    EXPECT_TRUE(s.made.empty());
    EXPECT_TRUE(s.changes.empty());
}

TEST(AttributionTest, CaptureRecords) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    // Takes the capture by value, so the one passed in stays as it was.
    auto withGain = [](v1::Capture c, double db) {
        auto* g = c.add_gains();
        g->set_element("LNA");
        g->set_db(db);
        return c;
    };
    struct Case {
        const char* name;
        v1::Capture after;
        bool expectChange;
    };
    // Differs from the mirrored capture in its anchor only, which must not be recorded as
    // something the client did to the settings.
    v1::Capture anchored = withGain(mirrorCapture("cap_1", 1000), 10);
    anchored.mutable_anchor()->set_host_time_ns(5);
    const std::vector<Case> cases = {
        {"centre moved", withGain(mirrorCapture("cap_1", 2000), 10), true},
        {"one gain element's dB", withGain(mirrorCapture("cap_1", 1000), 14.5), true},
        {"only the anchor", anchored, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v1::GetStateResponse r;
        *r.add_captures() = withGain(mirrorCapture("cap_1", 1000), 10);
        MirrorState s(r);
        s.apply(captureEvent(1, c.after, &cli));
        EXPECT_EQ(s.changes.count("cap_1"), c.expectChange ? 1u : 0u);
    }
    // A capture seen for the first time has no earlier values to compare with, so nothing goes
    // into changes.
    MirrorState fresh;
    fresh.apply(captureEvent(1, mirrorCapture("cap_1", 1000), &cli));
    EXPECT_TRUE(fresh.changes.empty());
}

TEST(AttributionTest, SinkKeepsItsFirstAttacher) {
    MirrorState s;
    const v1::ClientInfo a = mirrorClient("app_1", "app");
    const v1::ClientInfo b = mirrorClient("cli_2");
    v1::Event e = event(1);
    e.mutable_sink()->set_sink_id("snk_1");
    e.mutable_sink()->set_state(static_cast<v1::SinkState>(1));
    *e.mutable_caused_by() = a;
    s.apply(e);
    // The same event is sent again under a new author. The number has to rise, or the event would
    // be stale and the test would pass without checking anything.
    e.set_seq(2);
    *e.mutable_caused_by() = b;
    s.apply(e);
    ASSERT_EQ(s.sinkAttachedBy.count("snk_1"), 1u);
    EXPECT_EQ(s.sinkAttachedBy.at("snk_1").client_id(), "app_1");
    // State 0 removes the sink, and the note of who attached it goes too.
    e.set_seq(3);
    e.mutable_sink()->set_state(static_cast<v1::SinkState>(0));
    s.apply(e);
    EXPECT_TRUE(s.sinkAttachedBy.empty());
}

// isCurrent tells whether a record's result is still what is shown. A capture change is held
// against the capture and is not current without one; a channel change or a made channel is held
// against the shown channel. For a made channel the squelch is left out: -30 against off is still
// current, but offset 0 against 100 is not.
TEST(AttributionTest, IsCurrent) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    const v1::Channel shown = channel("chn_1", "cap_1", 100, 1, kNaN);
    const v1::Capture cap = mirrorCapture("cap_1", 1000);
    struct Case {
        const char* name;
        AttributedChange change;
        std::optional<v1::Capture> capture;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"capture change without a capture",
         {cli, 1, AttributedChange::CaptureChange{cap, cap}},
         std::nullopt,
         false},
        {"capture change still shown", {cli, 1, AttributedChange::CaptureChange{cap, cap}}, cap, true},
        {"capture retuned since",
         {cli, 1, AttributedChange::CaptureChange{cap, mirrorCapture("cap_1", 5)}},
         cap,
         false},
        {"channel change, both squelch NaN",
         {cli, 1, AttributedChange::ChannelChange{shown, shown}},
         cap,
         true},
        {"channel offset moved since",
         {cli, 1, AttributedChange::ChannelChange{shown, channel("chn_1", "cap_1", 0)}},
         cap,
         false},
        {"made, squelch differs but does not count",
         {cli, 1, AttributedChange::Made{channel("chn_1", "cap_1", 100, 1, -30)}},
         cap,
         true},
        {"made, moved since", {cli, 1, AttributedChange::Made{channel("chn_1", "cap_1", 0)}}, cap, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change.isCurrent(shown, c.capture), c.expected);
    }
}

// Switching the squelch on or off counts as a move, so a NaN on one side gives true, while a NaN
// on both sides gives false.
TEST(AttributionTest, SquelchMoved) {
    struct Case {
        double before;
        double after;
        bool expected;
    };
    const std::vector<Case> cases = {
        {kNaN, kNaN, false}, {kNaN, -40, true}, {-40, kNaN, true}, {-40, -40, false}, {-40, -35.2, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(corvane::app::squelchMoved(c.before, c.after), c.expected) << c.before << " -> " << c.after;
    }
}

// Copies share their lists and records: a change to one copy must never show in another.
TEST(MirrorStateTest, ACopyKeepsItsStateWhileTheOtherChanges) {
    const v1::ClientInfo cli = mirrorClient("cli_1");
    v1::GetStateResponse r;
    // The state starts at 10 and the events below carry 11, so that they are all taken.
    r.set_event_seq(10);
    *r.add_captures() = mirrorCapture("cap_1", 1000);
    *r.add_channels() = channel("chn_1", "cap_1", 0);
    *r.add_channels() = channel("chn_2", "cap_1", 0);
    auto* sink = r.add_sinks();
    sink->set_sink_id("snk_1");
    sink->set_channel_id("chn_1");
    sink->set_state(static_cast<v1::SinkState>(1));
    r.add_usage()->set_provider("anthropic");

    auto anchor = [] {
        v1::Event e = event(11);
        e.mutable_anchor()->set_capture_id("cap_1");
        e.mutable_anchor()->set_host_time_ns(5);
        return e;
    };
    auto usage = [] {
        v1::Event e = event(11);
        e.mutable_usage()->set_provider("anthropic");
        e.mutable_usage()->set_requests(4);
        return e;
    };
    // snk_2 is not in the response, so state 1 attaches a new sink; state 0 is used further down
    // to remove it again.
    auto sinkEvent = [&](int state) {
        v1::Event e = event(11);
        e.mutable_sink()->set_sink_id("snk_2");
        e.mutable_sink()->set_state(static_cast<v1::SinkState>(state));
        *e.mutable_caused_by() = cli;
        return e;
    };
    struct Case {
        const char* name;
        v1::Event event;
    };
    const std::vector<Case> cases = {
        {"a channel moved by a client", channelEvent(11, channel("chn_1", "cap_1", 300), &cli)},
        {"a channel made by a client", channelEvent(11, channel("chn_3", "cap_1", 0), &cli)},
        {"a channel removed", channelEvent(11, channel("chn_2", "cap_1", 0, 0))},
        {"a capture retuned", captureEvent(11, mirrorCapture("cap_1", 2000), &cli)},
        {"an anchor", anchor()},
        {"a usage line", usage()},
        {"a sink attached", sinkEvent(1)},
        {"a refusal", rejection(11, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the response itself, not copied from kept, so it can show a change that
        // leaked into kept through shared data.
        const MirrorState pristine(r);
        MirrorState kept(r);
        MirrorState changed = kept;
        ASSERT_TRUE(changed.apply(c.event));
        // With equal numbers the inequality below must come from the contents; otherwise seq 11
        // against 10 would satisfy it.
        changed.seq = kept.seq;
        EXPECT_FALSE(changed == kept);
        EXPECT_EQ(kept, pristine);

        // The other way round: the original changes, the copy stays as it was.
        MirrorState original(r);
        const MirrorState copy = original;
        original.apply(c.event);
        EXPECT_EQ(copy, pristine);
    }

    // Records made before the copy, then removed from the copy only.
    auto numbered = [](v1::Event e, std::uint64_t seq) {
        e.set_seq(seq);
        return e;
    };
    MirrorState a(r);
    a.apply(channelEvent(11, channel("chn_1", "cap_1", 300), &cli));
    a.apply(numbered(sinkEvent(1), 12));
    ASSERT_EQ(a.sinkAttachedBy.count("snk_2"), 1u);
    // The copy is taken while both records exist. Clearing them in b must not clear them in a, so
    // a removal has to part the shared records just as an addition does.
    MirrorState b = a;
    b.apply(channelEvent(13, channel("chn_1", "cap_1", 300, 0)));
    b.apply(numbered(sinkEvent(0), 14));
    EXPECT_TRUE(b.changes.empty());
    EXPECT_TRUE(b.sinkAttachedBy.empty());
    EXPECT_EQ(a.changes.count("chn_1"), 1u);
    EXPECT_EQ(a.sinkAttachedBy.count("snk_2"), 1u);

    // An element changed through the list itself.
    MirrorState edited(r);
    const MirrorState before = edited;
    // Writing through the list must first give edited its own elements: it then shows 77, while
    // before still shows 0.
    edited.channels[1].set_offset_hz(77);
    EXPECT_EQ(edited.channels[1].offset_hz(), 77);
    EXPECT_EQ(before.channels[1].offset_hz(), 0);
    EXPECT_EQ(before, MirrorState(r));
}

} // namespace
