#include <gtest/gtest.h>

#include "EngineCore/Devices/RTLSDRDevice.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/Logging.hpp"
#include "FakeRTLTCPServer.hpp"
#include "IQTestSupport.hpp"

namespace corvane::engine {
namespace {

using testing::errorOf;
using testing::FakeRTLTCPServer;
using Sent = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

FakeRTLTCPServer::Options serverWith(std::uint32_t tuner, std::uint32_t gainCount) {
    FakeRTLTCPServer::Options options;
    options.tuner = tuner;
    options.gainCount = gainCount;
    return options;
}

std::string endpoint(const FakeRTLTCPServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
}

TEST(RTLTCPDevice, OpenReadsTheHeaderThenSendsRateAndFrequency) {
    const struct {
        std::uint32_t tuner;
        std::uint32_t gainCount;
        std::string name;
        std::uint32_t firstFrequency;
        bool warns;
    } cases[] = {{5, 29, "R820T", 100'000'000, false},
                 {4, 0, "FC2580", 146'000'000, false},
                 {5, 20, "R820T", 100'000'000, true},
                 {1, 0, "E4000", 100'000'000, false},
                 {77, 3, "unknown", 100'000'000, true}};
    for (const auto& c : cases) {
        FakeRTLTCPServer server(serverWith(c.tuner, c.gainCount));
        ScopedLogCapture log(spdlog::level::warn);
        RTLTCPDevice device("127.0.0.1", server.port());
        device.open();
        ASSERT_TRUE(server.waitForCommands(2));
        EXPECT_EQ(server.commandsOf(1), (Sent{{2, 2'400'000}, {1, c.firstFrequency}})) << c.name;
        const auto d = device.descriptor();
        EXPECT_EQ(d.model, "rtl_tcp " + endpoint(server) + " (" + c.name + ")");
        EXPECT_EQ(d.serial, endpoint(server));
        EXPECT_EQ(d.features.at("tuner"), FeatureValue(c.name));
        EXPECT_EQ(d.features.at("remote"), FeatureValue(endpoint(server)));
        const auto table = RTLSDRDevice::knownGainTableDB(c.name);
        EXPECT_EQ(d.gainElements.at(0).validDB, table);
        EXPECT_EQ(d.tuningRanges, RTLSDRDevice::tunerInfo(static_cast<int>(c.tuner)).tuningRanges);
        const std::string warning = "rtl_tcp " + endpoint(server) + " reports " +
                                    std::to_string(c.gainCount) + " gains for " + c.name +
                                    "; librtlsdr's table has " + std::to_string(table.size());
        EXPECT_EQ(log.count(warning), c.warns ? 1u : 0u) << c.name;
        EXPECT_EQ(log.lines().size(), c.warns ? 1u : 0u) << c.name;
        device.close();
    }
}

TEST(RTLTCPDevice, R820TDescriptorAndTheWireBytes) {
    std::vector<std::string> wire;
    auto options = serverWith(5, 29);
    options.onCommand = [&](std::uint8_t code, std::uint32_t parameter) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02x %02x %02x %02x %02x", code, parameter >> 24,
                      (parameter >> 16) & 0xff, (parameter >> 8) & 0xff, parameter & 0xff);
        wire.emplace_back(hex);
    };
    FakeRTLTCPServer server(options);
    RTLTCPDevice device("127.0.0.1", server.port());
    const auto before = device.descriptor();
    EXPECT_EQ(before.model, "rtl_tcp " + endpoint(server) + " (unknown)");
    EXPECT_EQ(before.gainElements.at(0).validDB, std::vector<double>{0.0});
    device.open();
    ASSERT_TRUE(server.waitForCommands(2));
    EXPECT_EQ(wire, (std::vector<std::string>{"02 00 24 9f 00", "01 05 f5 e1 00"}));
    const auto tuner = device.descriptor().gainElements.at(0);
    EXPECT_EQ(tuner.name, "TUNER");
    EXPECT_EQ(tuner.validDB.size(), 29u);
    EXPECT_EQ(tuner.minDB, 0.0);
    EXPECT_EQ(tuner.maxDB, 49.6);
    EXPECT_TRUE(tuner.supportsAuto);
    EXPECT_EQ(device.descriptor().tuningRanges, (std::vector<FrequencyRange>{{24'000'000, 1'766'000'000}}));

    // Open again: nothing is sent, no second connection.
    device.open();
    device.tune(433'920'000);
    ASSERT_TRUE(server.waitForCommands(3));
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(server.commandsOf(1).back(), (std::pair<std::uint8_t, std::uint32_t>{1, 433'920'000}));
}

TEST(RTLTCPDevice, HeaderFailures) {
    const struct {
        const char* name;
        FakeRTLTCPServer::Options options;
        std::string message;
    } cases[] = {
        {"bad magic",
         [] {
             auto o = serverWith(5, 29);
             o.header = std::string("RTL1\0\0\0\5\0\0\0\x1d", 12);
             return o;
         }(),
         "not an rtl_tcp server (bad magic)"},
        {"six bytes",
         [] {
             auto o = serverWith(5, 29);
             o.header = std::string("RTL0\0\0", 6);
             o.closeAfterHeader = true;
             return o;
         }(),
         "rtl_tcp header not received"},
        // Accepts and says nothing: the receive time-out of 5 s ends the wait.
        {"stalled",
         [] {
             auto o = serverWith(5, 29);
             o.stall = true;
             return o;
         }(),
         "rtl_tcp header not received"},
    };
    for (const auto& c : cases) {
        FakeRTLTCPServer server(c.options);
        RTLTCPDevice device("127.0.0.1", server.port());
        const auto error = errorOf([&] { device.open(); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), "DEVICE_IO");
        EXPECT_EQ(error->message(), c.message) << c.name;
        EXPECT_EQ(error->target(), endpoint(server));
        // The socket was closed without a single command.
        EXPECT_TRUE(server.waitForClosed(1)) << c.name;
        EXPECT_TRUE(server.commands().empty()) << c.name;
        EXPECT_EQ(device.descriptor().model, "rtl_tcp " + endpoint(server) + " (unknown)");
    }

    std::uint16_t freePort;
    { freePort = FakeRTLTCPServer(serverWith(5, 29)).port(); }
    RTLTCPDevice nobody("127.0.0.1", freePort);
    const auto refused = errorOf([&] { nobody.open(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              "connect to 127.0.0.1:" + std::to_string(freePort) + " failed: Connection refused");
}

TEST(RTLTCPDevice, GainCommands) {
    const struct {
        std::uint32_t tuner;
        double dB;
        std::uint32_t tenths;
        double reported;
    } cases[] = {{5, 30, 297, 29.7}, {1, -1, 4'294'967'286u, -1}};
    for (const auto& c : cases) {
        FakeRTLTCPServer server(serverWith(c.tuner, 0));
        RTLTCPDevice device("127.0.0.1", server.port());
        device.open();
        device.setGain("TUNER", GainValue::db(c.dB));
        ASSERT_TRUE(server.waitForCommands(4));
        EXPECT_EQ(server.commandsOf(1), (Sent{{2, 2'400'000}, {1, 100'000'000}, {3, 1}, {4, c.tenths}}));
        EXPECT_EQ(device.gains(), (std::vector<GainState>{{"TUNER", GainValue::db(c.reported)}}));
        EXPECT_EQ(device.settledGainDB("TUNER"), c.reported);
        device.setGain("TUNER", GainValue::automatic());
        ASSERT_TRUE(server.waitForCommands(5));
        EXPECT_EQ(server.commandsOf(1).back(), (std::pair<std::uint8_t, std::uint32_t>{3, 0}));
        const auto unknown = errorOf([&] { device.setGain("LNA", GainValue::db(1)); });
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->message(), "no gain element named LNA");
    }
}

TEST(RTLTCPDevice, Features) {
    FakeRTLTCPServer server(serverWith(5, 29));
    RTLTCPDevice device("127.0.0.1", server.port());
    device.open();
    device.setFeature("ppm_correction", FeatureValue(std::int64_t{5'000'000'000}));
    device.setFeature("ppm_correction", FeatureValue(std::int64_t{-1}));
    device.setFeature("bias_tee", FeatureValue(true));
    device.setFeature("direct_sampling", FeatureValue(std::int64_t{2}));
    device.setFeature("rtl_agc", FeatureValue(true));
    ASSERT_TRUE(server.waitForCommands(7));
    EXPECT_EQ(server.commandsOf(1), (Sent{{2, 2'400'000},
                                          {1, 100'000'000},
                                          {5, 2'147'483'647},
                                          {5, 4'294'967'295u},
                                          {14, 1},
                                          {9, 2},
                                          {8, 1}}));
    const auto features = device.descriptor().features;
    EXPECT_EQ(features.at("ppm_correction"), FeatureValue(std::int64_t{-1}));
    EXPECT_EQ(features.at("bias_tee"), FeatureValue(true));

    const struct {
        std::string name;
        FeatureValue value;
        std::string message;
    } refusals[] = {{"direct_sampling", FeatureValue(std::int64_t{3}), "direct_sampling must be 0, 1 or 2"},
                    {"bias_tee", FeatureValue(std::int64_t{1}), "unknown or mistyped feature"},
                    {"ppm_correction", FeatureValue(1.5), "unknown or mistyped feature"},
                    {"gain", FeatureValue(true), "unknown or mistyped feature"},
                    {"remote", FeatureValue(std::string("x")), "feature remote is read-only"},
                    {"tuner", FeatureValue(true), "feature tuner is read-only"}};
    for (const auto& r : refusals) {
        const auto error = errorOf([&] { device.setFeature(r.name, r.value); });
        ASSERT_TRUE(error) << r.name;
        EXPECT_EQ(error->code(), "INVALID_ARGUMENT");
        EXPECT_EQ(error->message(), r.message);
        EXPECT_EQ(error->target(), r.name);
    }
    EXPECT_EQ(device.descriptor().features, features);
}

TEST(RTLTCPDevice, CommandsToAClosedDeviceFailAndChangeNothing) {
    FakeRTLTCPServer server(serverWith(5, 29));
    RTLTCPDevice device("127.0.0.1", server.port());
    const std::string id = device.descriptor().id.string();
    const std::function<void()> calls[] = {
        [&] { device.tune(433'000'000); },
        [&] { device.setSampleRate(1'024'000); },
        [&] { device.setGain("TUNER", GainValue::db(20)); },
        [&] { device.setFeature("bias_tee", FeatureValue(true)); },
        [&] { device.startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {}); },
    };
    for (const auto& call : calls) {
        const auto error = errorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), "DEVICE_IO");
        EXPECT_EQ(error->message(), "rtl_tcp device is not open");
        EXPECT_EQ(error->target(), id);
    }
    EXPECT_EQ(device.descriptor().features.at("bias_tee"), FeatureValue(false));
    EXPECT_EQ(device.gains(), (std::vector<GainState>{{"TUNER", GainValue::automatic()}}));
    device.open();
    ASSERT_TRUE(server.waitForCommands(2));
    EXPECT_EQ(server.commandsOf(1), (Sent{{2, 2'400'000}, {1, 100'000'000}})) << "the old rate and frequency";

    // Checks still come first.
    const auto range = errorOf([&] { device.tune(2'000'000'000); });
    ASSERT_TRUE(range);
    EXPECT_EQ(range->code(), "FREQ_OUT_OF_RANGE");
    const auto rate = errorOf([&] { device.setSampleRate(2'000'000); });
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->code(), "RATE_UNSUPPORTED");
    device.close();
    device.close();
}

// A process at its thread limit: the open's reader thread cannot start. The open fails in words, the
// connection is closed rather than kept with nobody reading it, and the next open connects afresh.
TEST(RTLTCPDevice, AReaderThatCannotStartLeavesTheDeviceClosed) {
    FakeRTLTCPServer server(serverWith(5, 29));
    int refusals = 1;
    const ThreadStart startReader = [&](std::function<void()> body) {
        if (refusals > 0) {
            --refusals;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    RTLTCPDevice device("127.0.0.1", server.port(), 2'400'000, startReader);
    const std::string id = device.descriptor().id.string();
    const auto refused = errorOf([&] { device.open(); });
    ASSERT_TRUE(refused) << "the open succeeded without a reader";
    EXPECT_EQ(refused->code(), "DEVICE_IO");
    EXPECT_TRUE(refused->message().starts_with("rtl_tcp reader thread could not start: "))
        << refused->message();
    EXPECT_EQ(refused->target(), id);
    ASSERT_TRUE(server.waitForClosed(1)) << "the connection stays open with nobody reading it";
    const auto closedTune = errorOf([&] { device.tune(433'000'000); });
    ASSERT_TRUE(closedTune);
    EXPECT_EQ(closedTune->message(), "rtl_tcp device is not open");

    device.open();
    EXPECT_EQ(server.accepted(), 2) << "the second open returned without connecting";
    ASSERT_TRUE(server.waitForCommands(4));
    EXPECT_EQ(server.commandsOf(2), (Sent{{2, 2'400'000}, {1, 100'000'000}}));
    device.close();
}

} // namespace
} // namespace corvane::engine
