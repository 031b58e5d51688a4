/*
 * Covers rtl_tcp servers from the merging of two lists to their place in the device registry.
 * remoteDongles turns configured and remembered endpoints into one ordered list with an origin for
 * each, and attachRemoteDongle hosts one entry and logs the outcome. The attach tests talk to a
 * fake server on the loopback address and judge by the registry's devices and the captured log
 * lines. Except where recovery is tested, the registry is not started, so what they see comes from
 * the attach call itself.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneDaemon/RemoteDongles.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/tests/FakeRTLTCPServer.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::daemon {
namespace {

using engine::VirtualDeviceOrigin;
using engine::testing::FakeRTLTCPServer;

constexpr auto operatorFlag = VirtualDeviceOrigin::operatorFlag;
constexpr auto client = VirtualDeviceOrigin::client;

// Host and port together identify an endpoint and the first occurrence wins. Since configured
// entries come first, {"a", 1} in both lists stays one entry with the operator's origin, while
// {"a", 2} is a different endpoint.
TEST(RemoteDongles, ConfiguredFirstThenRememberedWithoutDuplicates) {
    struct Case {
        std::string name;
        std::vector<RTLTCPEndpoint> configured;
        std::vector<server::RememberedEndpoint> remembered;
        std::vector<RemoteDongle> expected;
    };
    const std::vector<Case> cases = {
        {"order",
         {{"a", 1}, {"b", 2}},
         {{"c", 3}, {"d", 4}},
         {{{"a", 1}, operatorFlag}, {{"b", 2}, operatorFlag}, {{"c", 3}, client}, {{"d", 4}, client}}},
        {"configured hides remembered",
         {{"a", 1}},
         {{"b", 2}, {"a", 1}},
         {{{"a", 1}, operatorFlag}, {{"b", 2}, client}}},
        {"duplicates within a list",
         {{"a", 1}, {"a", 1}},
         {{"b", 2}, {"b", 2}},
         {{{"a", 1}, operatorFlag}, {{"b", 2}, client}}},
        {"texts compare exactly",
         {{"localhost", 1}},
         {{"127.0.0.1", 1}, {"a", 2}},
         {{{"localhost", 1}, operatorFlag}, {{"127.0.0.1", 1}, client}, {{"a", 2}, client}}},
        {"same host other port", {{"a", 1}}, {{"a", 2}}, {{{"a", 1}, operatorFlag}, {{"a", 2}, client}}},
        {"empty", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remoteDongles(c.configured, c.remembered), c.expected);
    }
}

// A port on 127.0.0.1 where nothing listens (for now).
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel to pick an unused one at bind; getsockname then reads back
    // which one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket is closed by now, so a later server can bind the port, but nothing reserves it in
    // between. The port is stored in network byte order and needs converting.
    return ntohs(address.sin_port);
}

class RemoteDongleAttach : public ::testing::Test {
protected:
    // Runs after the test body, so a fake server local to the test is already gone when the
    // registry stops.
    void TearDown() override { registry_->stop(); }

    std::shared_ptr<engine::DefaultDeviceRegistry> registry_ =
        engine::DefaultDeviceRegistry::create(std::nullopt, 50, false);
    std::shared_ptr<spdlog::logger> log_ = engine::logger("corvane.daemon");
    // Info level is needed because the attach lines are counted as well as the warnings.
    engine::ScopedLogCapture capture_{spdlog::level::info};
};

TEST_F(RemoteDongleAttach, AnsweringServerIsAttachedWithItsTuner) {
    FakeRTLTCPServer server({});
    const RTLTCPEndpoint endpoint{"127.0.0.1", server.port()};
    attachRemoteDongle(*registry_, {endpoint, operatorFlag}, *log_);
    const auto devices = registry_->devices();
    // Fatal on purpose: the lines below index devices[0].
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].state, engine::DeviceState::available);
    EXPECT_EQ(
        capture_.count("attached rtl_tcp " + endpoint.text() + " as " + devices[0].id.string() + " (R820T)"),
        1u);
    EXPECT_EQ(registry_->virtualDeviceOrigin(devices[0].id), operatorFlag);
}

TEST_F(RemoteDongleAttach, ConfiguredAndRememberedServerIsAttachedOnceAsTheOperators) {
    FakeRTLTCPServer server({});
    const RTLTCPEndpoint endpoint{"127.0.0.1", server.port()};
    // The endpoint is in both lists, so the merged list has one entry and the loop attaches once,
    // with the operator's origin.
    for (const auto& dongle : remoteDongles({endpoint}, {{endpoint.host, endpoint.port}}))
        attachRemoteDongle(*registry_, dongle, *log_);
    const auto devices = registry_->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(registry_->virtualDeviceOrigin(devices[0].id), operatorFlag);
    // Attaching it again is answered with the radio already hosted.
    attachRemoteDongle(*registry_, {endpoint, client}, *log_);
    // The second attach, now with the client origin, must not add a device.
    EXPECT_EQ(registry_->devices().size(), 1u);
    EXPECT_EQ(capture_.count("rtl_tcp " + endpoint.text() + " already attached as " + devices[0].id.string()),
              1u);
}

TEST_F(RemoteDongleAttach, DownServerIsHostedDisconnectedUntilItAnswers) {
    // Nothing listens on this port yet, so the connection is refused; the number is kept for the
    // server started further down.
    const std::uint16_t port = freePort();
    const RTLTCPEndpoint endpoint{"127.0.0.1", port};
    attachRemoteDongle(*registry_, {endpoint, operatorFlag}, *log_);

    const auto warnings = capture_.messages(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The reason in the brackets depends on how the connection failed, so only the text around it
    // is compared.
    EXPECT_TRUE(warnings[0].starts_with("rtl_tcp " + endpoint.text() + " is not answering ("));
    EXPECT_TRUE(warnings[0].ends_with("); hosting it and waiting"));
    auto devices = registry_->devices();
    ASSERT_EQ(devices.size(), 1u);
    // A server that is down still gets a device, so it is listed before it first answers.
    EXPECT_EQ(devices[0].state, engine::DeviceState::disconnected);
    EXPECT_EQ(capture_.count("attached rtl_tcp " + endpoint.text() + " as " + devices[0].id.string() +
                             ", disconnected"),
              1u);

    // The registry's passes bring it back once the server is up.
    FakeRTLTCPServer::Options options;
    // It has to be the same port, since the hosted device looks for its server at the endpoint it
    // was attached with.
    options.port = port;
    FakeRTLTCPServer server(options);
    registry_->start();
    // Reconnecting happens in the background, so the state is polled every 20 ms. The loop ends on
    // any state but disconnected, or after 30 s so that a failure cannot hang the test; the check
    // after it tells which.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (registry_->devices().at(0).state == engine::DeviceState::disconnected &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(registry_->devices().at(0).state, engine::DeviceState::available);
}

} // namespace
} // namespace corvane::daemon
