// Devices in the session under concurrency: attaches of one endpoint that share one attempt, file
// attaches racing each other and the mirror, and detaches racing the mirror's late reports.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "DevicesTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The first attach is held up by a slow header; the second arrives while it is under way.
TEST(SessionDevicesConcurrency, AttachesOfOneEndpointShareOneConnection) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    FakeRTLTCPServer server(streamingServer(500ms));
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    auto first = std::async(std::launch::async, [&] {
        return f.store->attachRemoteDevice("127.0.0.1", server.port(), client());
    });
    ASSERT_TRUE(waitForAccepted(server, 1));
    const auto second = f.store->attachRemoteDevice("127.0.0.1", server.port(), client());
    EXPECT_EQ(first.get(), second);
    EXPECT_EQ(second.serial, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(describeAll(drain(events, 300ms)), (std::vector<std::string>{"device:AVAILABLE"}));
    EXPECT_EQ(f.rememberedNow(), (std::vector<RememberedEndpoint>{{"127.0.0.1", server.port()}}));

    // Listed already: no connection, no event.
    EXPECT_EQ(f.store->attachRemoteDevice("127.0.0.1", server.port(), client()), second);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_TRUE(describeAll(drain(events)).empty());

    f.store->detachDevice(second.id, client(), false);
    EXPECT_TRUE(f.rememberedNow().empty()) << "a detach forgets the endpoint";
}

TEST(SessionDevicesConcurrency, WaitersOnAFailedAttemptGetItsErrorAndALaterAttachTriesAgain) {
    DevicesFixture f;
    FakeRTLTCPServer::Options options = streamingServer(500ms);
    options.header = std::string("NOPE") + std::string(8, '\0');
    FakeRTLTCPServer server(options);

    auto first = std::async(std::launch::async, [&] {
        return errorOf([&] { f.store->attachRemoteDevice("127.0.0.1", server.port(), client()); });
    });
    ASSERT_TRUE(waitForAccepted(server, 1));
    const auto second = errorOf([&] { f.store->attachRemoteDevice("127.0.0.1", server.port(), client()); });
    const auto firstError = first.get();
    ASSERT_TRUE(firstError);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *firstError);
    EXPECT_EQ(second->code(), "DEVICE_IO") << second->message();
    EXPECT_EQ(server.accepted(), 1);

    EXPECT_TRUE(errorOf([&] { f.store->attachRemoteDevice("127.0.0.1", server.port(), client()); }));
    EXPECT_EQ(server.accepted(), 2) << "the failed attempt left no entry behind";
    EXPECT_TRUE(f.store->listDevices().empty());
    EXPECT_TRUE(f.rememberedNow().empty());
}

TEST(SessionDevicesConcurrency, OneFileAttachedFromSeveralClientsAtOnceIsOneRadioAndOneEvent) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const std::string path = f.filePath("shared");

    std::vector<std::future<engine::DeviceDescriptor>> attaches;
    for (int i = 0; i < 4; ++i)
        attaches.push_back(std::async(
            std::launch::async, [&, i] { return f.store->attachFileDevice(path, i % 2 == 0, client()); }));
    const auto first = attaches[0].get();
    for (std::size_t i = 1; i < attaches.size(); ++i)
        EXPECT_EQ(attaches[i].get(), first);
    EXPECT_EQ(describeAll(drain(events, 300ms)), (std::vector<std::string>{"device:AVAILABLE"}));
    EXPECT_EQ(f.store->listDevices().size(), 1u);
}

// The registry's reports about the radio (in use, then free, then removed) reach the mirror while the
// detach runs or after it: none of them may list the radio again.
TEST(SessionDevicesConcurrency, ADetachedRadioStaysGoneWhateverTheMirrorAppliesLate) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    for (int round = 0; round < 3; ++round) {
        const auto by = client();
        const auto radio = f.store->attachFileDevice(f.filePath("round" + std::to_string(round)), true, by);
        f.store->createCapture(radio.id, SessionFixture::center, 0, by);
        f.store->detachDevice(radio.id, by, false);
        popUntil(events, [&](const auto& e) {
            return isDevice(e, corvane::v1::DISCONNECTED) && e.device().device_id() == radio.id.string();
        });
        for (const auto& event : drain(events, 300ms))
            EXPECT_NE(event->body_case(), corvane::v1::Event::kDevice) << describe(*event);
        EXPECT_FALSE(f.sessionDevice(radio.id));
    }
}

} // namespace
} // namespace corvane::server
