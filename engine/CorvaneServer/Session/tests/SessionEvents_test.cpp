// The session's event core: numbering, the replay history, subscribers and their scopes, and the
// publish rules of usage, conversation and assistant events.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::deviceEvent;
using testing::SessionFixture;

std::vector<std::uint64_t> seqs(const std::vector<EventPtr>& events) {
    std::vector<std::uint64_t> out;
    for (const auto& event : events)
        out.push_back(event->seq());
    return out;
}

// Both ends are included, so range(45, 300) holds 256 numbers, and a first above last gives an
// empty list.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (auto seq = first; seq <= last; ++seq)
        out.push_back(seq);
    return out;
}

// The emits carry no capture and come from the daemon. Each takes one number, so on a new store a
// count of 300 yields events 1 to 300, which lets the tests write their expectations as plain
// ranges.
void emitDevices(SessionStore& store, int count) {
    for (int i = 0; i < count; ++i)
        store.emit(deviceEvent(), std::nullopt, ClientContext::daemon());
}

TEST(SessionEvents, NumbersFromOneAndStampsTheCause) {
    SessionFixture f;
    // Before the first event the snapshot reports 0, a number that no event gets. A client can
    // therefore pass a snapshot's event_seq on as the point to replay from.
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).event_seq(), 0u);

    const auto creator = testing::client("app", "Corvane");
    EXPECT_EQ(f.store->emit(deviceEvent(), std::nullopt, creator), 1u);
    EXPECT_EQ(f.store->emit(deviceEvent(), std::nullopt, ClientContext::daemon()), 2u);

    const auto history = f.store->history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]->seq(), 1u);
    EXPECT_EQ(history[0]->caused_by().client_id(), creator.id);
    EXPECT_EQ(history[0]->caused_by().kind(), "app");
    EXPECT_EQ(history[0]->caused_by().label(), "Corvane");
    EXPECT_EQ(history[1]->caused_by().client_id(), "daemon");
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).event_seq(), 2u);
}

TEST(SessionEvents, HistoryKeepsTheNewest256) {
    SessionFixture f;
    // Of 300 events the oldest 300 - 256 = 44 are gone, so the history begins at 45.
    emitDevices(*f.store, 300);
    EXPECT_EQ(seqs(f.store->history()), range(45, 300));
}

TEST(SessionEvents, ReplayFromSinceSeqThenLive) {
    struct Case {
        const char* name;
        // Emitted before the stream is opened, so these events can reach it only by replay from
        // the history.
        int emitted;
        std::optional<std::uint64_t> sinceSeq;
        std::uint64_t firstReplayed; // 0: nothing replayed
    };
    // sinceSeq names the last event the reader already has and is itself left out: with 20
    // emitted, 15 replays 16 to 20 and 20 replays nothing. When it lies further back than the
    // history reaches, as 10 does after 300 events, the replay starts at 45 and the gap is not
    // reported as an error.
    const Case cases[] = {
        {"zero replays all retained", 20, 0, 1},
        {"inside the history", 20, 15, 16},
        {"equal to seq replays nothing", 20, 20, 0},
        {"above seq replays nothing", 20, 25, 0},
        {"absent replays nothing", 20, std::nullopt, 0},
        {"older than the history replays what is retained", 300, 10, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        emitDevices(*f.store, c.emitted);
        auto stream = f.store->events(EventScopeFilter::daemon(), c.sinceSeq);
        const auto last = static_cast<std::uint64_t>(c.emitted);
        const auto replay =
            c.firstReplayed == 0 ? std::vector<std::uint64_t>{} : range(c.firstReplayed, last);
        // The replay is drained before the next emit so that the two can be told apart. An event
        // in the wrong group would mean a live event was delivered early or a replayed one twice.
        EXPECT_EQ(seqs(testing::drain(stream, 20ms)), replay);
        emitDevices(*f.store, 1);
        // sinceSeq limits the replay only. In the case of 25 after 20 events, the live event 21
        // still arrives although its number is below 25.
        EXPECT_EQ(seqs(testing::drain(stream, 20ms)), range(last + 1, last + 1));
    }
}

TEST(SessionEvents, CaptureScopeTakesUntaggedEventsAndItsOwnCapture) {
    SessionFixture f;
    const engine::CaptureID mine, other;
    // Both streams are opened before the first emit and without a replay, so what they hold later
    // was delivered live.
    auto scoped = f.store->events(EventScopeFilter::capture(mine), std::nullopt);
    auto everything = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    struct Emitted {
        corvane::v1::Event body;
        std::optional<engine::CaptureID> capture;
        // Whether the stream scoped to `mine` should get the event. The daemon stream should get
        // it in either case.
        bool scopedSees;
    };
    std::vector<Emitted> emitted;
    // The capture goes to emit separately from the body. The rows keep the two in agreement: a
    // body that names a capture is emitted with that same capture, and the others with none. A new
    // row should do the same, or its expectation becomes ambiguous.
    auto add = [&](auto fill, std::optional<engine::CaptureID> capture, bool scopedSees) {
        corvane::v1::Event event;
        fill(event);
        emitted.push_back({event, capture, scopedSees});
    };
    add([](auto& e) { e.mutable_device()->set_device_id("dev_x"); }, std::nullopt, true);
    add([](auto& e) { e.mutable_playback()->set_playback_id("pb_x"); }, std::nullopt, true);
    add([](auto& e) { e.mutable_usage()->set_provider("p"); }, std::nullopt, true);
    add([](auto& e) { e.mutable_conversation()->set_conversation_id("conv_x"); }, std::nullopt, true);
    add([](auto& e) { e.mutable_ai(); }, std::nullopt, true);
    add([](auto& e) { e.mutable_job()->set_job_id("job_x"); }, std::nullopt, true);
    add([&](auto& e) { e.mutable_capture()->set_capture_id(mine.string()); }, mine, true);
    add([&](auto& e) { e.mutable_channel()->set_capture_id(mine.string()); }, mine, true);
    add([&](auto& e) { e.mutable_capture()->set_capture_id(other.string()); }, other, false);
    add([&](auto& e) { e.mutable_anchor()->set_capture_id(other.string()); }, other, false);

    // Built from the numbers emit returns rather than written out, so rows can be added freely.
    // With the present ten rows it becomes 1 to 8, since the last two belong to the other capture.
    std::vector<std::uint64_t> expectScoped;
    for (auto& e : emitted) {
        const auto seq = f.store->emit(e.body, e.capture, ClientContext::daemon());
        if (e.scopedSees)
            expectScoped.push_back(seq);
    }
    EXPECT_EQ(seqs(testing::drain(scoped, 20ms)), expectScoped);
    // Numbers are given per store and not per subscriber. The scoped reader may therefore see gaps
    // that are no sign of loss, while the daemon reader gets 1 to 10 unbroken.
    EXPECT_EQ(seqs(testing::drain(everything, 20ms)), range(1, emitted.size()));

    // Replay follows the same rule.
    auto replayed = f.store->events(EventScopeFilter::capture(mine), 0);
    EXPECT_EQ(seqs(testing::drain(replayed, 20ms)), expectScoped);
}

TEST(SessionEvents, AReaderThatFallsBehindGetsTheNewest256) {
    SessionFixture f;
    auto stream = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    // Nothing reads the stream meanwhile, so its queue has to shed events. The oldest give way:
    // 1000 - 256 = 744 are dropped and counted, and the first one left is 745. The emitting side
    // is not held up by the slow reader.
    emitDevices(*f.store, 1000);
    EXPECT_EQ(seqs(testing::drain(stream, 20ms)), range(745, 1000));
    EXPECT_EQ(stream.dropped(), 744u);
}

// An update is published only when its version is above the last one published for the same key.
// Lines of usage are told apart by provider here and conversations by id, while the assistant
// state has a single version for the whole store.
TEST(SessionEvents, PublishOnlyNewerVersions) {
    SessionFixture f;
    const auto by = testing::client();
    auto usage = [](const std::string& provider) {
        corvane::v1::UsageLine line;
        line.set_provider(provider);
        line.set_model("m");
        line.set_day("2026-12-15");
        return line;
    };
    auto conversation = [](const std::string& id, std::uint64_t seq) {
        corvane::v1::Conversation c;
        c.set_conversation_id(id);
        c.set_seq(seq);
        return std::make_shared<const corvane::v1::Conversation>(std::move(c));
    };
    struct Step {
        const char* name;
        std::function<void()> publish;
        bool emits;
    };
    // The steps share one store and build on each other, so their order matters. For usage "a", 0
    // is refused, 5 passes, 3 and a second 5 are refused, and 6 passes. Usage "b" passes with 1 in
    // between because the 5 belongs to "a". Version 0 is refused even as the first one, so
    // publishers must count from 1.
    const Step steps[] = {
        {"usage version 0", [&] { f.store->publishUsage(usage("a"), 0, by); }, false},
        {"usage version 5", [&] { f.store->publishUsage(usage("a"), 5, by); }, true},
        {"usage version 3 after 5", [&] { f.store->publishUsage(usage("a"), 3, by); }, false},
        {"usage version 5 again", [&] { f.store->publishUsage(usage("a"), 5, by); }, false},
        {"usage of another line", [&] { f.store->publishUsage(usage("b"), 1, by); }, true},
        {"usage version 6", [&] { f.store->publishUsage(usage("a"), 6, by); }, true},
        {"conversation seq 0", [&] { f.store->publishConversation(conversation("conv_a", 0), by); }, false},
        {"conversation seq 2", [&] { f.store->publishConversation(conversation("conv_a", 2), by); }, true},
        {"conversation seq 2 again", [&] { f.store->publishConversation(conversation("conv_a", 2), by); },
         false},
        {"conversation seq 1", [&] { f.store->publishConversation(conversation("conv_a", 1), by); }, false},
        {"another conversation", [&] { f.store->publishConversation(conversation("conv_b", 1), by); }, true},
        {"ai version 0", [&] { f.store->publishAI({}, 0, by); }, false},
        {"ai version 4", [&] { f.store->publishAI({}, 4, by); }, true},
        {"ai version 4 again", [&] { f.store->publishAI({}, 4, by); }, false},
        {"ai version 2", [&] { f.store->publishAI({}, 2, by); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = f.store->seq();
        step.publish();
        // A refused publish must not use up a number either, or readers would see a gap where no
        // event was sent.
        EXPECT_EQ(f.store->seq(), before + (step.emits ? 1 : 0));
        if (step.emits) {
            EXPECT_EQ(f.store->history().back()->caused_by().client_id(), by.id);
        }
    }
}

// A conversation's event holds the published snapshot itself, not a copy, and keeps it readable after
// the publisher lets go of it.
TEST(SessionEvents, AConversationEventHoldsTheSnapshotItself) {
    SessionFixture f;
    auto stream = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    corvane::v1::Conversation conversation;
    conversation.set_conversation_id("conv_a");
    conversation.set_seq(3);
    conversation.add_turns()->set_text(std::string(100, 'x'));
    auto snapshot = std::make_shared<const corvane::v1::Conversation>(conversation);
    // Kept for the comparison of addresses below. It owns nothing and does not extend the
    // snapshot's life.
    const auto* held = snapshot.get();
    f.store->publishConversation(snapshot, testing::client());
    // From here on the queued event and the history must keep the message alive. If the event
    // merely pointed at it, the reads below would touch freed memory.
    snapshot.reset();
    const auto events = testing::drain(stream, 20ms);
    ASSERT_EQ(events.size(), 1u);
    // Compares addresses and not contents, as a copy would have equal contents too.
    EXPECT_EQ(&events[0]->conversation(), held);
    EXPECT_EQ(events[0]->conversation().turns(0).text(), std::string(100, 'x'));
    EXPECT_EQ(f.store->history().back()->conversation().seq(), 3u);
}

TEST(SessionEvents, ScopeFromTheWire) {
    const engine::CaptureID capture;
    corvane::v1::EventScope unset, daemonTrue, daemonFalse, scoped, malformed, wrongKind;
    daemonTrue.set_daemon(true);
    daemonFalse.set_daemon(false);
    scoped.set_capture_id(capture.string());
    malformed.set_capture_id("cap_nope");
    // A well-formed id of another kind. It has to be refused just as the malformed text is, rather
    // than yield a filter that matches nothing.
    wrongKind.set_capture_id(engine::ChannelID().string());

    EXPECT_EQ(EventScopeFilter(unset), EventScopeFilter::daemon());
    EXPECT_EQ(EventScopeFilter(daemonTrue), EventScopeFilter::daemon());
    // Choosing the daemon field is enough, whatever its value: false does not mean "no events".
    EXPECT_EQ(EventScopeFilter(daemonFalse), EventScopeFilter::daemon());
    EXPECT_EQ(EventScopeFilter(scoped), EventScopeFilter::capture(capture));
    // Guards against an equality that compares only the kind of scope and forgets the capture's
    // id.
    EXPECT_NE(EventScopeFilter(scoped), EventScopeFilter::capture(engine::CaptureID()));

    for (const auto* bad : {&malformed, &wrongKind}) {
        const auto error = testing::errorOf([&] { (void)EventScopeFilter(*bad); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), "CAPTURE_NOT_FOUND");
        EXPECT_EQ(error->message(), "no such capture");
        // The target carries the text exactly as the client sent it, even where it could not be
        // parsed.
        EXPECT_EQ(error->target(), bad->capture_id());
    }
}

TEST(SessionEvents, StreamsEndWhenFinishedOrDropped) {
    SessionFixture f;
    // Held in an optional so that the subscription can be destroyed in the middle of the test, as
    // happens when a reader disconnects.
    std::optional<EventSubscription> dropped = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    auto kept = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    // The test supplies this queue itself, which lets it check the size and the closed state
    // directly without draining.
    auto queue = std::make_shared<EventQueue>();
    auto telemetry = f.store->addSubscriber(EventScopeFilter::daemon(), queue);
    emitDevices(*f.store, 1);
    dropped.reset(); // the reader went away: only its own stream ends
    emitDevices(*f.store, 1);
    // One event from before the other reader left and one from after it.
    EXPECT_EQ(queue->size(), 2u);

    f.store->finishSubscribers();
    EXPECT_EQ(seqs(testing::drain(kept, 10ms)), range(1, 2)); // what was buffered still arrives
    // Checked after the drain, because a finished stream still hands out what it had buffered.
    EXPECT_TRUE(kept.ended());
    EXPECT_TRUE(queue->closed());

    // A stream opened after the end ends at once instead of waiting forever.
    auto late = f.store->events(EventScopeFilter::daemon(), 0);
    // This holds although two events are in the history and a sinceSeq of 0 asks for them.
    EXPECT_TRUE(late.ended());
}

} // namespace
} // namespace corvane::server
