// WatchEvents over the socket: replay from a sequence number, from before the history and without
// one; capture scopes; refused scopes; presence while the stream is open; the end at shutdown.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/server_interceptor.h>
#include <gtest/gtest.h>

#include "CorvaneServer/Services/tests/ControlTestSupport.hpp"

namespace corvane::server::testing {
namespace {

namespace v1 = corvane::v1;

// A WatchEvents call whose subscription is live once constructed.
struct Watch {
    // Blocks until the server has sent its initial metadata. Events emitted after the constructor
    // returns therefore reach the stream even without a replay, which the tests below rely on.
    Watch(v1::Control::Stub& stub, const v1::EventScope& scope, const ClientContext& who)
        : context(callAs(who)), reader(stub.WatchEvents(context.get(), scope)) {
        reader->WaitForInitialMetadata();
    }
    // The next n events; fewer when the stream ends first.
    std::vector<v1::Event> read(std::size_t n) {
        // The count is checked before each Read, so the loop never waits for an event beyond the
        // n-th. A stream that stays open with fewer than n events would block here.
        std::vector<v1::Event> events;
        v1::Event event;
        while (events.size() < n && reader->Read(&event))
            events.push_back(event);
        return events;
    }
    // Declared before the reader, because the reader is created from it and must be destroyed
    // first.
    std::unique_ptr<grpc::ClientContext> context;
    std::unique_ptr<grpc::ClientReader<v1::Event>> reader;
};

// An empty option leaves since_seq unset, which is not the same as 0: unset asks for live events
// only, 0 for everything still retained.
v1::EventScope daemonScope(std::optional<std::uint64_t> sinceSeq) {
    v1::EventScope scope;
    scope.set_daemon(true);
    if (sinceSeq)
        scope.set_since_seq(*sinceSeq);
    return scope;
}

// Each event takes the next sequence number; in a fresh store, a count of 3 uses up 1 to 3.
void emitDevices(SessionStore& store, int count, const ClientContext& by) {
    for (int i = 0; i < count; ++i)
        store.emit(deviceEvent(), std::nullopt, by);
}

std::vector<std::uint64_t> seqsOf(const std::vector<v1::Event>& events) {
    std::vector<std::uint64_t> seqs;
    for (const auto& event : events)
        seqs.push_back(event.seq());
    return seqs;
}

TEST(WatchEvents, ReplayFromASequenceNumber) {
    ControlFixture f;
    const ClientContext me = client();
    emitDevices(*f.store, 3, me);
    // This is 3 after the first three events, and the two emitted next become 4 and 5. A client
    // that took a snapshot here would miss exactly those two without a replay.
    const std::uint64_t snapshotSeq = f.store->seq();
    emitDevices(*f.store, 2, me);

    struct Case {
        const char* name;
        std::optional<std::uint64_t> sinceSeq;
        std::vector<std::uint64_t> first; // the first seqs delivered; a live event follows
    };
    const std::vector<Case> cases = {
        {"from event_seq", snapshotSeq, {snapshotSeq + 1, snapshotSeq + 2}},
        {"from zero: every retained event", 0, {1, 2, 3, 4, 5}},
        {"without since_seq: live events only", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watch watch(*f.stub, daemonScope(c.sinceSeq), me);
        // Emitted only once the watch is live, so it has to arrive in all three cases, after any
        // replay.
        const std::uint64_t live = f.store->emit(deviceEvent(), std::nullopt, me);
        // Traced through the cases: the first has live = 6 and wants 4, 5, 6. The second has live
        // = 7; its list ends at 5, the loop adds 6, and 7 follows. The third has live = 8 and
        // wants 8 alone, as it has no replay to fill up.
        std::vector<std::uint64_t> want = c.first;
        // The replay of later cases also holds the live events of the earlier ones.
        if (c.sinceSeq)
            for (std::uint64_t seq = want.empty() ? *c.sinceSeq + 1 : want.back() + 1; seq < live; ++seq)
                want.push_back(seq);
        want.push_back(live);
        // Reads exactly as many events as expected, since the stream stays open and one more Read
        // would block.
        EXPECT_EQ(seqsOf(watch.read(want.size())), want);
        watch.context->TryCancel();
    }
}

TEST(WatchEvents, ASinceSeqOlderThanTheHistoryReplaysTheNewest256) {
    ControlFixture f;
    const ClientContext me = client();
    // More than the history holds, so the oldest events are gone by the time the watch asks for
    // them.
    emitDevices(*f.store, 300, me);
    Watch watch(*f.stub, daemonScope(1), me);
    const auto events = watch.read(256);
    ASSERT_EQ(events.size(), 256u);
    // The newest 256 of 300 events start at 300 - 256 + 1 = 45. Events 2 to 44, which since_seq =
    // 1 also asked for, are left out without an error.
    EXPECT_EQ(events.front().seq(), 45u);
    EXPECT_EQ(events.back().seq(), 300u);
    watch.context->TryCancel();
}

TEST(WatchEvents, ACaptureScopeTakesItsOwnAndUncapturedEvents) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID mine = f.fileCapture("radio", me);
    const engine::CaptureID other; // never in the session: only a tag on an event

    v1::EventScope scope;
    scope.set_capture_id(mine.string());
    // Starting from the current number leaves out whatever the capture's creation has emitted
    // already.
    scope.set_since_seq(f.store->seq());
    Watch watch(*f.stub, scope, me);

    v1::Event refusal;
    refusal.mutable_write_rejected()->set_tag(77);
    // The foreign event goes first, so if the scope let it through, it would stand ahead of the
    // two expected numbers.
    f.store->emit(deviceEvent(), other, me);
    const std::uint64_t refused = f.store->emit(refusal, std::nullopt, me);
    const std::uint64_t own = f.store->emit(deviceEvent(), mine, me);

    std::vector<std::uint64_t> seen;
    v1::Event event;
    // Reads up to the watched capture's own event instead of a fixed count, because an unknown
    // number of anchors may come in between.
    while (watch.reader->Read(&event)) {
        if (event.has_anchor())
            continue; // the capture's own anchors come whenever the radio delivers
        seen.push_back(event.seq());
        if (event.seq() == own)
            break;
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{refused, own}));
    watch.context->TryCancel();
}

TEST(WatchEvents, ARefusedScopeFailsAndCountsNoPresence) {
    ControlFixture f;
    // A well-formed id that no capture has. The other case is text of another kind; both have to
    // get the same answer, with the target repeating the text as it was sent.
    const std::string unknown = engine::CaptureID().string();
    struct Case {
        const char* name;
        std::string captureID;
    };
    for (const Case& c : {Case{"unknown capture", unknown}, Case{"a channel text", "chan_x"}}) {
        SCOPED_TRACE(c.name);
        const ClientContext me = client();
        v1::EventScope scope;
        scope.set_capture_id(c.captureID);
        auto context = callAs(me);
        // Opened without the Watch helper, as no subscription is expected: the first Read fails
        // and Finish then gives the status.
        auto reader = f.stub->WatchEvents(context.get(), scope);
        v1::Event event;
        EXPECT_FALSE(reader->Read(&event));
        const CallOutcome result = outcome(reader->Finish(), *context);
        EXPECT_EQ(result.code, grpc::StatusCode::NOT_FOUND);
        EXPECT_EQ(result.details, "CAPTURE_NOT_FOUND: no such capture");
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->target(), c.captureID);
        // The scope is refused before the client is counted, unlike a refused usage report, which
        // does leave a presence entry.
        EXPECT_FALSE(f.store->presence(me.id).has_value());
    }
}

// A watch of a capture is refused once the capture has gone; one that begins while the capture is
// still there, even while its destroy is under way or right after the watch's check, ends with the
// capture's removal. An uncaptured event after the destroy bounds the reading.
TEST(WatchEvents, AWatchChecksItsCaptureInTheStepThatSubscribes) {
    enum class When { neverThere, goneBefore, destroyedAfter, destroyedDuring, destroyedAfterTheCheck };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"never in the session", When::neverThere},
        {"destroyed before the watch", When::goneBefore},
        {"destroyed after the watch began", When::destroyedAfter},
        {"watched while its destroy is under way", When::destroyedDuring},
        {"destroyed right after the watch's check", When::destroyedAfterTheCheck},
    };
    // A capture's removal arrives as a capture event whose state is unspecified.
    const auto isRemoval = [](const v1::Event& event) {
        return event.has_capture() && event.capture().state() == v1::CAPTURE_STATE_UNSPECIFIED;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session and radio for each case, since most cases destroy the capture.
        ControlFixture f;
        const auto [descriptor, radio] = f.attachGatedRadio("watched");
        const auto by = client();
        engine::CaptureID id;
        if (c.when != When::neverThere)
            id = f.store->createCapture(descriptor.id, SessionFixture::center, 0, by).id;
        if (c.when == When::goneBefore)
            f.store->destroyCapture(id, by);
        v1::EventScope scope;
        scope.set_capture_id(id.string());

        // Both refusals look the same to the client: a capture that has gone is reported just like
        // one that never existed.
        if (c.when == When::neverThere || c.when == When::goneBefore) {
            auto context = callAs(by);
            auto reader = f.stub->WatchEvents(context.get(), scope);
            v1::Event event;
            EXPECT_FALSE(reader->Read(&event));
            const CallOutcome refused = outcome(reader->Finish(), *context);
            ASSERT_TRUE(refused.detail);
            EXPECT_EQ(refused.detail->code(), "CAPTURE_NOT_FOUND");
            EXPECT_EQ(refused.detail->message(), "no such capture");
            EXPECT_EQ(refused.detail->target(), id.string());
            continue;
        }

        // Left empty at first because the cases open the watch at different points relative to the
        // destroy.
        std::optional<Watch> watch;
        if (c.when == When::destroyedAfter) {
            watch.emplace(*f.stub, scope, by);
            f.store->destroyCapture(id, by);
        } else if (c.when == When::destroyedAfterTheCheck) {
            // Set before the watch opens, so that the destroy falls between the check of the
            // capture and what the handler does next. The removal must still reach this watch.
            f.service.afterWatchCheck([&] { f.store->destroyCapture(id, by); });
            watch.emplace(*f.stub, scope, by);
        } else {
            // The destroy waits in its last look at the radio, the capture marked closing but still
            // in the session.
            StepGate gate;
            // The destroy runs on its own thread and stops at the gate; this thread opens the
            // watch meanwhile and then lets it go on.
            radio->armGainsGate([&] { gate.arrive(); });
            auto destroying = std::async(std::launch::async, [&] { f.store->destroyCapture(id, by); });
            // Declared after the future and so destroyed before it. The destructor of a future
            // from std::async waits for its task, which cannot end while the gate is shut.
            const StepGateOpener opener{gate};
            // Without this wait the watch could open before the destroy has begun, which is a
            // different case.
            gate.awaitArrival();
            watch.emplace(*f.stub, scope, by);
            gate.open();
            // Waits for the destroy to finish, so the removal precedes the event emitted below,
            // and passes on an exception thrown in the task.
            destroying.get();
        }
        // If the removal never came, the loop would end at this event and the check of the last
        // one seen would fail, where otherwise the Read would block.
        const std::uint64_t after = f.store->emit(deviceEvent(), std::nullopt, by);
        std::vector<v1::Event> seen;
        v1::Event event;
        while (watch->reader->Read(&event)) {
            if (event.has_anchor())
                continue; // the capture's own anchors come whenever the radio delivers
            seen.push_back(event);
            if (isRemoval(event) || event.seq() == after)
                break;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(isRemoval(seen.back()));
        EXPECT_EQ(seen.back().capture().capture_id(), id.string());
        watch->context->TryCancel();
    }
}

// Waits for the client's open-stream count to reach `open`; false after the time-out.
bool presenceReaches(SessionStore& store, const std::string& id, std::int64_t open) {
    // Polls because the handler ends on a server thread, some time after the client has seen its
    // call finish. A client without an entry does not count as having 0 open streams; the entry
    // has to exist.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto entry = store.presence(id); entry && entry->open == open)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(WatchEvents, AnOpenStreamCountsAsPresenceUntilItIsCancelled) {
    ControlFixture f;
    const ClientContext me = client();
    Watch watch(*f.stub, daemonScope(std::nullopt), me);
    // The initial metadata follows the stream's opening.
    ASSERT_TRUE(f.store->presence(me.id).has_value());
    // While a stream is open no grace period runs; it is set once the last one has closed, as
    // checked after the cancel.
    EXPECT_EQ(f.store->presence(me.id)->open, 1);
    EXPECT_FALSE(f.store->presence(me.id)->grace.has_value());

    watch.context->TryCancel();
    // This status comes from the client's own side and may arrive before the server's handler has
    // ended, hence the wait for the count to drop.
    EXPECT_EQ(watch.reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
    ASSERT_TRUE(presenceReaches(*f.store, me.id, 0));
    EXPECT_TRUE(f.store->presence(me.id)->grace.has_value());
}

TEST(WatchEvents, TheSessionsEndFinishesTheStreamWithOK) {
    ControlFixture f;
    const ClientContext me = client();
    Watch watch(*f.stub, daemonScope(std::nullopt), me);
    const std::uint64_t last = f.store->emit(deviceEvent(), std::nullopt, me);
    // Ends the subscription right after an event was emitted. That event must still be delivered
    // before the stream finishes.
    f.store->finishSubscribers();

    // Asks for more than can come, so the read runs on to the stream's end and would also show any
    // surplus event.
    const auto events = watch.read(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().seq(), last);
    EXPECT_TRUE(watch.reader->Finish().ok());
    EXPECT_TRUE(presenceReaches(*f.store, me.id, 0));
}

// The status each call's handler sends, even one its client no longer reads.
class SentStatuses : public grpc::experimental::ServerInterceptorFactoryInterface {
public:
    // Called once for each call; gRPC takes ownership of the returned interceptor.
    grpc::experimental::Interceptor* CreateServerInterceptor(grpc::experimental::ServerRpcInfo*) override {
        return new Recorder(*this);
    }

    // The predicate also covers a status recorded before the wait began, so a notification sent
    // early is not lost. Gives nothing when the time-out passes first.
    std::optional<grpc::Status> awaitFirst() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, callTimeout, [&] { return !sent_.empty(); }))
            return std::nullopt;
        return sent_.front();
    }

private:
    struct Recorder : grpc::experimental::Interceptor {
        explicit Recorder(SentStatuses& owner) : owner(owner) {}
        // gRPC calls this for each batch of operations, and only the batch about to send the
        // status is recorded. Proceed is needed for all of them, as the call would otherwise hang;
        // the lock is released before it.
        void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
            if (methods->QueryInterceptionHookPoint(
                    grpc::experimental::InterceptionHookPoints::PRE_SEND_STATUS)) {
                std::lock_guard lock(owner.mutex_);
                owner.sent_.push_back(methods->GetSendStatus());
                owner.changed_.notify_all();
            }
            methods->Proceed();
        }
        SentStatuses& owner;
    };

    // Guards sent_, which server threads fill while the test's thread waits on it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<grpc::Status> sent_;
};

// A client that cancels its stream ends the handler with CANCELLED in plain words.
TEST(WatchEvents, ACancelledStreamEndsInPlainWords) {
    SessionFixture f;
    ControlService service(f.store);
    grpc::ServerBuilder builder;
    // The server is built by hand because interceptors have to be set on the builder before it
    // starts.
    const std::string socket = "unix:" + (f.dir / "w.sock");
    builder.AddListeningPort(socket, grpc::InsecureServerCredentials());
    builder.RegisterService(&service);
    auto statuses = std::make_unique<SentStatuses>();
    // The builder and then the server take over the factory, so this reference is good only while
    // the server exists.
    SentStatuses& sent = *statuses;
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> interceptors;
    interceptors.push_back(std::move(statuses));
    builder.experimental().SetInterceptorCreators(std::move(interceptors));
    const std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_NE(server, nullptr);
    auto stub = v1::Control::NewStub(grpc::CreateChannel(socket, grpc::InsecureChannelCredentials()));
    {
        // The watch is live before it is cancelled, so the cancel meets a running handler and not
        // a call still being set up.
        Watch watch(*stub, daemonScope(std::nullopt), client());
        watch.context->TryCancel();
        EXPECT_EQ(watch.reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
    }
    // Waits before the shutdown, which would itself cancel open calls and so blur where the status
    // came from.
    const std::optional<grpc::Status> status = sent.awaitFirst();
    server->Shutdown(std::chrono::system_clock::now());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->error_code(), grpc::StatusCode::CANCELLED);
    // Only the interceptor can see this text, since a client that cancels gets a status made on
    // its own side.
    EXPECT_EQ(status->error_message(), "the call was cancelled");
}

} // namespace
} // namespace corvane::server::testing
