// Telemetry.Subscribe over the socket against a real session: refused scopes with their trailers,
// a file capture's meters and levels in seq order, presence while the call is open, and the end of
// the call when the daemon stops.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "CorvaneServer/Services/TelemetryService.hpp"
#include "CorvaneServer/Services/tests/ControlTestSupport.hpp"
#include "corvane/v1/telemetry.grpc.pb.h"

namespace corvane::server::testing {
namespace {

namespace v1 = corvane::v1;

// Puts the service on a Unix socket in the session's directory and connects a client to it. The
// SessionFixture base is built first, so store and dir exist when the service and host take them.
struct TelemetryFixture : SessionFixture {
    TelemetryFixture() : service(store), host(dir / "t.sock") {
        host.addService(service);
        host.start();
        stub = v1::Telemetry::NewStub(
            grpc::CreateChannel("unix:" + host.socketPath(), grpc::InsecureChannelCredentials()));
    }
    // The body of a destructor runs before the members and the base are destroyed, so the host is
    // shut down while the service and the store still exist.
    ~TelemetryFixture() { host.shutdown(std::chrono::milliseconds(0)); }

    TelemetryService service;
    ServerHost host;
    std::unique_ptr<v1::Telemetry::Stub> stub;
};

TEST(TelemetryService, RefusedScopesAreNotFoundWithTheTextAsTarget) {
    TelemetryFixture fixture;
    const auto who = client();
    struct Case {
        v1::TelemetrySubscription request;
        std::string code;
        std::string target;
    };
    std::vector<Case> cases(3);
    cases[0].request.set_capture_id("cap_nope");
    // The right side copies the request into a temporary Case before the assignment, so reading
    // and replacing the same element is fine.
    cases[0] = {cases[0].request, "CAPTURE_NOT_FOUND", "cap_nope"};
    // A well-formed ID that belongs to no channel in this fixture's store.
    const std::string unknownChannel = engine::ChannelID().string();
    cases[1].request.set_channel_id(unknownChannel);
    cases[1] = {cases[1].request, "CHANNEL_NOT_FOUND", unknownChannel};
    cases[2].request.set_channel_id("");
    cases[2] = {cases[2].request, "CHANNEL_NOT_FOUND", ""};
    for (const auto& c : cases) {
        auto context = callAs(who);
        auto reader = fixture.stub->Subscribe(context.get(), c.request);
        v1::TelemetryMsg msg;
        EXPECT_FALSE(reader->Read(&msg));
        // Finish() has to complete first, because a gRPC client can read the trailing metadata
        // only once the call has ended.
        const CallOutcome result = outcome(reader->Finish(), *context);
        EXPECT_EQ(result.code, grpc::StatusCode::NOT_FOUND);
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->code(), c.code);
        EXPECT_EQ(result.detail->target(), c.target);
    }
    // A refused call never counted as an open stream.
    const auto presence = fixture.store->presence(who.id);
    // The store may hold no presence for the client or one with no open streams; both mean that
    // nothing was counted.
    EXPECT_TRUE(!presence || presence->open == 0);
}

TEST(TelemetryService, AFileCapturesMetersAndLevelsArriveInOrderUntilTheDaemonStops) {
    TelemetryFixture fixture;
    const auto who = client();
    const auto device = fixture.attachFileRadio("air");
    const auto capture =
        fixture.store->createCapture(device.id, SessionFixture::center, SessionFixture::rate, who);
    const auto channel = fixture.store->createChannel(capture.id, nfmChannel(), who);

    auto context = callAs(who);
    v1::TelemetrySubscription request;
    request.set_capture_id(capture.id.string());
    request.add_types(v1::METER);
    request.add_types(v1::CAPTURE_LEVEL);
    auto reader = fixture.stub->Subscribe(context.get(), request);
    // Subscribe() can return on the client before the server has handled the call. Waiting for the
    // initial metadata gives the open count of 1 a point at which it can be checked.
    reader->WaitForInitialMetadata();
    ASSERT_EQ(fixture.store->presence(who.id)->open, 1);

    int meters = 0;
    int levels = 0;
    std::uint64_t lastSeq = 0;
    v1::TelemetryMsg msg;
    // Both counts are tested before Read(), so no further message is taken once they are reached.
    // If the stream ends early the loop stops too, and the two checks after it fail.
    while ((meters < 3 || levels < 2) && reader->Read(&msg)) {
        // With lastSeq starting at 0, the first seq must be at least 1; gaps are allowed, but
        // repeats and steps back are not.
        EXPECT_GT(msg.seq(), lastSeq);
        lastSeq = msg.seq();
        if (msg.has_meter()) {
            EXPECT_EQ(msg.meter().channel_id(), channel.channel_id());
            meters += 1;
        } else {
            ASSERT_TRUE(msg.has_capture_level());
            EXPECT_EQ(msg.capture_level().capture_id(), capture.id.string());
            levels += 1;
        }
        EXPECT_EQ(msg.time().capture_id(), capture.id.string());
    }
    EXPECT_GE(meters, 3);
    EXPECT_GE(levels, 2);

    fixture.store->finishSubscribers(); // what the daemon's stop does to every stream
    // Messages sent before the stop may still be waiting, so they are read off until the stream
    // ends and Finish() can give the status.
    while (reader->Read(&msg)) {
    }
    // A stop of the daemon ends the stream with an OK status, not an error.
    EXPECT_TRUE(reader->Finish().ok());
    const auto presence = fixture.store->presence(who.id);
    EXPECT_TRUE(!presence || presence->open == 0);
}

} // namespace
} // namespace corvane::server::testing
