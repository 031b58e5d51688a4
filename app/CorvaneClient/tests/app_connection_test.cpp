/*
 * Runs the client's daemon connection against a fake daemon whose command-line arguments script
 * its answers. A unary call that fails throws a CorvaneError, while a stream reports its end and
 * its error through its buffer, so the tests wait for the end before they read the error. The fake
 * also records the calls it got, which lets tests check the metadata and the request as sent. The
 * last test puts a DaemonMirror on top of the connection and drives it through a main queue that
 * the test runs by hand.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "FakeDaemon.hpp"
#include "ManualMainQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::ClientIdentity;
using corvane::app::CorvaneError;
using corvane::app::DaemonConnection;
using corvane::app::StreamBuffer;
using corvane::tools::testing::FakeDaemon;
using corvane::tools::testing::TempDir;
using namespace std::chrono_literals;

std::shared_ptr<DaemonConnection> connect(const std::string& socket) {
    // Opening does not need a daemon behind the path: a missing one shows at the first call, while
    // a path that is too long throws here.
    return DaemonConnection::open(socket, ClientIdentity::app());
}

// Turns the exception of a failed GetState into a value that can be compared. If the call
// succeeds, the test is marked as failed and the placeholder NONE comes back, since the function
// must return something.
CorvaneError stateFailure(DaemonConnection& c) {
    try {
        c.state();
    } catch (const CorvaneError& e) {
        return e;
    }
    ADD_FAILURE() << "GetState did not fail";
    return CorvaneError("NONE", "");
}

// Waits in real time until the stream ended; false on time-out.
template <class T> bool awaitEnd(StreamBuffer<T>& b, std::chrono::milliseconds limit = 10000ms) {
    // The steady clock keeps the limit true when the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!b.ended() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    // Asked once more after the loop, so a stream that ended just as the time ran out still counts
    // as ended.
    return b.ended();
}

TEST(DaemonConnectionTest, EveryCallCarriesTheIdentityAfterTheCallersOwnEntries) {
    FakeDaemon daemon;
    auto c = connect(daemon.socketPath());
    grpc::ClientContext context;
    // Metadata may hold one key several times. The caller's value is expected to stay, with the
    // connection's own entries after it, so calls[0] below has two client ids and calls[1] has
    // one.
    context.AddMetadata("corvane-client-id", "callers-own");
    v1::GetStateResponse response;
    ASSERT_TRUE(c->control().GetState(&context, v1::GetStateRequest(), &response).ok());
    c->state();
    const auto calls = daemon.calls("GetState");
    ASSERT_EQ(calls.size(), 2u);
    const std::string id = c->identity().id;
    EXPECT_EQ(calls[0].identity(),
              (std::vector<std::pair<std::string, std::string>>{{"corvane-client-id", "callers-own"},
                                                                {"corvane-client-id", id},
                                                                {"corvane-client-kind", "app"},
                                                                {"corvane-client-label", "Corvane"}}));
    EXPECT_EQ(calls[1].identity(),
              (std::vector<std::pair<std::string, std::string>>{{"corvane-client-id", id},
                                                                {"corvane-client-kind", "app"},
                                                                {"corvane-client-label", "Corvane"}}));
}

TEST(DaemonConnectionTest, SnapshotIsSorted) {
    FakeDaemon daemon;
    const v1::GetStateResponse s = connect(daemon.socketPath())->state();
    ASSERT_EQ(s.captures_size(), 2);
    EXPECT_EQ(s.captures(0).capture_id(), "cap_1");
    EXPECT_EQ(s.devices(0).device_id(), "dev_A");
}

TEST(DaemonConnectionTest, FailuresAsTheDaemonSendsThem) {
    struct Case {
        const char* mode;
        CorvaneError expected;
    };
    // The status message as a whole. When the details can be read, code and words are split; when
    // they are empty or absent, the code falls back to the gRPC status name and this whole text is
    // the message.
    const std::string whole = "DEVICE_BUSY: device already has a capture";
    const std::vector<Case> cases = {
        {"busy", CorvaneError("DEVICE_BUSY", "device already has a capture", "dev_1",
                              grpc::StatusCode::FAILED_PRECONDITION)},
        {"garbage-then-good", CorvaneError("DEVICE_BUSY", "device already has a capture", "dev_1",
                                           grpc::StatusCode::FAILED_PRECONDITION)},
        {"empty-code", CorvaneError("FAILED_PRECONDITION", whole, "", grpc::StatusCode::FAILED_PRECONDITION)},
        {"busy-no-trailer",
         CorvaneError("FAILED_PRECONDITION", whole, "", grpc::StatusCode::FAILED_PRECONDITION)},
        {"exhausted", CorvaneError("UNKNOWN", "received message larger than max", "",
                                   grpc::StatusCode::RESOURCE_EXHAUSTED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new fake for each case, because the mode is fixed when it starts.
        FakeDaemon daemon({"--get-state", c.mode});
        auto conn = connect(daemon.socketPath());
        // The second stateFailure is evaluated only when the comparison fails, and then it makes a
        // new call to the daemon.
        EXPECT_EQ(stateFailure(*conn), c.expected) << stateFailure(*conn).description();
    }
}

TEST(DaemonConnectionTest, AnEmptySocketIsUnreachable) {
    TempDir dir;
    auto c = connect(dir.path() + "/none.sock");
    const CorvaneError e = stateFailure(*c);
    EXPECT_TRUE(e.daemonUnreachable()) << e.description();
    EXPECT_EQ(e.status(), grpc::StatusCode::UNAVAILABLE);
}

TEST(DaemonConnectionTest, ATooLongSocketPathFailsConstruction) {
    try {
        // Five bytes of "/tmp/" and 120 of name make 125, more than the 108 that a Unix socket
        // address holds on Linux.
        connect("/tmp/" + std::string(120, 's'));
        // FAIL returns from the test and throws nothing, so the handler below sees only what
        // connect threw.
        FAIL() << "a 125-byte path was accepted";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.code(), "INVALID_ARGUMENT");
        EXPECT_NE(e.message().find(std::string(120, 's')), std::string::npos) << e.message();
    }
}

TEST(DaemonConnectionTest, StreamEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool cancelOurselves;
        // Empty means a normal end without an error. A cancel of our own is such an end, whereas a
        // cancelled status sent by the daemon is reported as CANCELED.
        std::optional<std::string> expectedCode;
    };
    const std::vector<Case> cases = {
        {"the daemon ends the call",
         {"--events", "count", "--count", "2", "--then", "end"},
         false,
         std::nullopt},
        {"the daemon refuses midway",
         {"--events", "count", "--count", "1", "--then", "fail"},
         false,
         "DEVICE_BUSY"},
        {"a CANCELLED the daemon sent", {"--events", "server-cancel"}, false, "CANCELED"},
        {"our own cancel", {"--events", "silent"}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon(c.args);
        auto conn = connect(daemon.socketPath());
        auto stream = conn->events(std::nullopt, std::nullopt);
        if (c.cancelOurselves) {
            // Gives the call time to reach the daemon, so that the cancel meets a stream that is
            // already open.
            std::this_thread::sleep_for(100ms);
            stream->cancel();
        }
        ASSERT_TRUE(awaitEnd(stream->buffer()));
        const auto error = stream->buffer().error();
        EXPECT_EQ(error ? std::optional<std::string>(error->code()) : std::nullopt, c.expectedCode)
            << (error ? error->description() : "normal end");
    }
}

TEST(DaemonConnectionTest, EventScopeOnTheWire) {
    FakeDaemon daemon({"--events", "count", "--count", "0", "--then", "end"});
    auto conn = connect(daemon.socketPath());
    for (const auto since : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(7)}) {
        auto stream = conn->events(since, std::nullopt);
        // Waiting for the end before the next stream opens keeps the recorded calls in the order
        // of the loop.
        ASSERT_TRUE(awaitEnd(stream->buffer()));
    }
    const auto calls = daemon.calls("WatchEvents");
    ASSERT_EQ(calls.size(), 2u);
    // No starting point must travel as null and not as 0, so that the two requests stay distinct.
    EXPECT_NE(calls[0].json.find("\"since_seq\": null"), std::string::npos) << calls[0].json;
    EXPECT_NE(calls[1].json.find("\"since_seq\": 7"), std::string::npos) << calls[1].json;
}

TEST(DaemonConnectionTest, TelemetryKeepsTheNewestOfABurst) {
    FakeDaemon daemon({"--telemetry-burst", "100"});
    auto conn = connect(daemon.socketPath());
    auto stream = conn->telemetry(v1::TelemetrySubscription(), 64);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Nothing is popped until 36 messages have been evicted. Popping earlier would free room in
    // the buffer of 64 and change which ones are kept: 100 - 64 = 36 go, and 37 to 100 stay.
    while (stream->buffer().evicted() < 36 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    std::vector<std::uint64_t> seqs;
    while (auto m = stream->buffer().tryPop()) {
        seqs.push_back(m->seq());
    }
    ASSERT_EQ(seqs.size(), 64u);
    EXPECT_EQ(seqs.front(), 37u);
    EXPECT_EQ(seqs.back(), 100u);
}

TEST(DaemonConnectionTest, AConversationStreamIsNotServedYet) {
    FakeDaemon daemon;
    auto conn = connect(daemon.socketPath());
    auto stream = conn->conversation("cnv_1", 0);
    ASSERT_TRUE(awaitEnd(stream->buffer()));
    ASSERT_TRUE(stream->buffer().error().has_value());
    EXPECT_EQ(stream->buffer().error()->code(), "UNIMPLEMENTED");
}

TEST(DaemonConnectionTest, TheMirrorFollowsAGapWithOneSnapshot) {
    FakeDaemon daemon({"--snapshot-seq", "10", "--events", "gap"});
    auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>();
    auto mirror = corvane::app::DaemonMirror::make(
        corvane::app::connectionSource(connect(daemon.socketPath())), queue, {500ms, 1s, 2s, 5s});
    mirror->run();
    // The capture cap_15 serves as the sign that the state after the gap has arrived.
    ASSERT_TRUE(queue->runUntil([&] { return mirror->state().capture("cap_15").has_value(); }));
    // One snapshot at the start and one for the gap. The fake's own count of GetState calls must
    // agree, which rules out a snapshot that was fetched and then discarded.
    EXPECT_EQ(mirror->snapshots(), 2);
    EXPECT_EQ(mirror->state().seq, 15u);
    EXPECT_EQ(daemon.calls("GetState").size(), 2u);
    mirror->cancel();
}

} // namespace
