/*
 * Drives the MCP server's tools from the client's side and checks the answers word for word where
 * a client depends on them. Most tests put the server on a fake daemon that already holds one
 * radio and one channel owned by another client, so the tools meet somebody else's listening.
 * Calls pass through the harness and return the result as JSON, with prose first and data last.
 * The log tests point the app at a temporary file before calling. The last test builds the
 * in-process assistant form itself and follows it from initialize to close.
 */
#include "McpHarness.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "internal/mcp/JsonRpc.hpp"
#include "internal/mcp/MemoryTransport.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::tools::cli {
namespace {

using mcp::Json;

// The fake daemon with its fixture, then the server on it.
struct ServerHarness {
    ::corvane::tools::testing::TuneFake fake;
    testing::McpHarness<::corvane::tools::testing::TuneFake> mcp;

    // The fixture is applied inside the comma expression, before the harness takes the fake, so
    // the server finds the radio and channel already there. The fake is declared first for the
    // same reason, and it also outlives the server, as members are destroyed in reverse order.
    explicit ServerHarness(const std::function<void(v1::GetStateResponse&)>& fixture)
        : fake(), mcp((fake.edit(fixture), fake)) {}
    mcp::Json call(const std::string& tool, mcp::Json args) { return mcp.call(tool, std::move(args)); }
};

// The channel sits at 146.000 MHz plus an offset of 520 kHz, which is the 146.520 MHz the texts
// below name. Its owner's kind and label give "app:Corvane". Changing any of these values changes
// the expected refusals.
void radioWithOthersChannel(v1::GetStateResponse& s) {
    s.mutable_daemon()->set_version("0.2.0");
    s.mutable_daemon()->set_pid(4242);
    s.mutable_daemon()->set_started_at_ns(1'700'000'000'000'000'000);
    auto* d = s.add_devices();
    d->set_device_id("dev_1");
    d->set_driver("rtlsdr");
    d->set_model("Blog V4");
    d->set_state(v1::AVAILABLE);
    auto* r = d->add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    auto* cap = s.add_captures();
    cap->set_capture_id("cap_A");
    cap->set_device_id("dev_1");
    cap->set_center_hz(146'000'000);
    cap->set_sample_rate(2'400'000);
    auto* ch = s.add_channels();
    ch->set_channel_id("chan_THEIRS");
    ch->set_capture_id("cap_A");
    ch->set_offset_hz(520'000);
    ch->set_bandwidth_hz(12'500);
    ch->set_state(v1::CHANNEL_ACTIVE);
    ch->mutable_owner()->set_client_id("app_X");
    ch->mutable_owner()->set_kind("app");
    ch->mutable_owner()->set_label("Corvane");
}

using testing::lastText;

TEST(McpServer, GetStateAnswersTheTreeAndTheProtoMapping) {
    ServerHarness h(radioWithOthersChannel);
    const Json r = h.call("get_state", Json::object());
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    ASSERT_EQ(r["content"].size(), 2u);
    EXPECT_NE(r["content"][0]["text"].get<std::string>().find("146.520 MHz"), std::string::npos);
    // With exceptions turned off, parse returns a discarded value on bad JSON, so the next line
    // can fail with the text instead of throwing.
    const Json state = Json::parse(lastText(r), nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << lastText(r);
    EXPECT_EQ(state["channels"][0]["channelId"], "chan_THEIRS");
}

// Wire strings are UTF-8 by protobuf's own rule, so bytes that are not come from the log file.
TEST(McpServer, InvalidUTF8InTheLogIsReplacedNotFatal) {
    const corvane::testing::TempDir dir("mcp-log");
    const std::string path = dir.path() + "/corvaned.log";
    {
        // The inner scope closes the stream, so the whole file is written out before the server
        // reads it.
        std::ofstream log(path, std::ios::binary | std::ios::trunc);
        log << "2026-03-01T09:15:02Z info corvane.daemon: started\n"
            << "driver says \xff\n"
            << "2026-03-01T09:15:03Z warning corvane.devices: name \xff here\n";
    }
    ServerHarness h(radioWithOthersChannel);
    h.mcp.app.logFile = path;
    const Json r = h.call("daemon_logs", {{"include_driver", true}});
    // A plain dump throws on invalid UTF-8. The replacing handler keeps the failure message
    // printable in just the case this test is about.
    ASSERT_FALSE(r.value("isError", false)) << r.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string line;
    // dumpLine is declared to a std::string outside the macro, so the line can be searched after
    // the no-throw check.
    ASSERT_NO_THROW(line = mcp::dumpLine(r));
    // These three bytes are U+FFFD in UTF-8, the character that stands in for a byte that cannot
    // be decoded.
    EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos);
    // The match stops after "20", so the rest of the start time, which could depend on the time
    // zone, is not pinned.
    EXPECT_EQ(r["content"][0]["text"].get<std::string>().rfind("daemon 0.2.0 pid 4242, up since 20", 0), 0u);
    const Json parts = Json::parse(lastText(r), nullptr, false);
    ASSERT_FALSE(parts.is_discarded());
    // With include_driver the count is three: two daemon lines and the driver's own line, which
    // has no timestamp or level.
    EXPECT_EQ(parts["lines"].size(), 3u);
    EXPECT_EQ(parts["path"], path);
    // The pid was set as a number but comes back as a string, the form protobuf's JSON mapping
    // gives 64-bit integers.
    EXPECT_EQ(parts["daemon"]["pid"], "4242");
    // Without include_driver the line that is no daemon line is counted, not returned.
    const Json kept = h.call("daemon_logs", Json::object());
    EXPECT_NE(kept["content"][0]["text"].get<std::string>().find(
                  "last 2 of 2 daemon lines (1 line from the radio driver left out; include_driver: true "
                  "shows them):"),
              std::string::npos)
        << kept.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// lines is read over the whole range an integer can arrive in: past 500 is refused however far past,
// and nothing at or under 0 is taken for a large count.
TEST(McpServer, DaemonLogsLinesAtTheEdgesOfTheIntegers) {
    const corvane::testing::TempDir dir("mcp-log");
    const std::string path = dir.path() + "/lines.log";
    {
        std::ofstream log(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 600; ++i) {
            log << "2026-03-01T09:15:02Z info corvane.daemon: line " << i << "\n";
        }
    }
    ServerHarness h(radioWithOthersChannel);
    h.mcp.app.logFile = path;
    struct Case {
        const char* lines; // the argument as it arrives on the wire
        int returned;      // -1: refused
    };
    // At or under 0 the tool falls back to 50 lines, and 501 is the first refusal. The large
    // values catch narrowing: 4294967346 is 2^32 + 50, so cut to 32 bits it would pass as 50, and
    // 3000000000 would turn negative and also be taken for the default. "30.0" is a floating-point
    // number with a whole value and is accepted.
    const Case cases[] = {
        {"1", 1},
        {"30.0", 30},
        {"500", 500},
        {"0", 50},
        {"-1", 50},
        {"-2147483649", 50},
        {"-9223372036854775808", 50},
        {"-1e300", 50},
        {"501", -1},
        {"2147483648", -1},
        {"3000000000", -1},
        {"4294967346", -1},
        {"9223372036854775807", -1},
        {"18446744073709551615", -1},
        {"1e300", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Parsing the argument from text gives each number the JSON type it would have on arrival:
        // signed, unsigned or floating point. A C++ literal would fix the type beforehand.
        const Json r = h.call("daemon_logs", Json::parse(std::string(R"({"lines":)") + c.lines + "}"));
        if (c.returned < 0) {
            EXPECT_TRUE(r.value("isError", false)) << r.dump();
            EXPECT_EQ(lastText(r),
                      "lines is at most 500; 'corv daemon logs' on the host prints the whole file");
            continue;
        }
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const Json parts = Json::parse(lastText(r));
        ASSERT_EQ(parts["lines"].size(), static_cast<size_t>(c.returned));
        // Lines are taken from the end of the file but kept in file order, so the newest is last
        // whatever the count.
        EXPECT_EQ(parts["lines"].back(), "2026-03-01T09:15:02Z info corvane.daemon: line 599");
    }
}

TEST(McpServer, RefusalsAndArgumentChecksKeepTheirOwnText) {
    // All cases share one harness, so a call that changed the daemon would disturb the ones after
    // it as well as the final check.
    ServerHarness h(radioWithOthersChannel);
    struct Case {
        const char* tool;
        const char* args;
        const char* text;
    };
    // The cases also fix which complaint wins. A blank squelch value is refused for being blank,
    // although the channel belongs to another client, and only a usable value reaches the
    // ownership refusal. Kind "FILE" is read in any case, and a path of spaces counts as missing.
    // An empty expected text means only the error mark and the single block are checked.
    const Case cases[] = {
        {"tune", R"({"frequency":"162.55"})",
         "the radio is on 146.000 MHz with 1 channel listening: chan_THEIRS (146.520 MHz, app:Corvane). "
         "Retuning "
         "to 162.550 MHz would silence it. Call again with take_over: true to move it anyway, or stop what "
         "is "
         "listening first"},
        {"stop", R"({})",
         "this server has made no channels; name one with channel (get_state lists them), or all: true frees "
         "a "
         "radio"},
        {"stop", R"({"all":true,"channel":"1"})",
         "all stops every channel on a radio and takes no channel; send one or the other"},
        {"stop", R"({"device":"1"})",
         "device only goes with all: true; to stop one channel name it with channel"},
        {"stop", R"({"channel":"chan_THEIRS"})",
         "that channel was made by another client: chan_THEIRS (146.520 MHz, app:Corvane). Stopping it "
         "silences "
         "whoever is listening. Call again with take_over: true to stop it anyway"},
        {"stop", R"({"all":true})",
         "that channel was made by another client: chan_THEIRS (146.520 MHz, app:Corvane). Freeing the radio "
         "silences whoever is listening there. Call again with take_over: true to free the radio anyway"},
        {"set", R"({"param":"squelch","value":" "})", "set squelch needs a value (-40, -40dB, off, auto)"},
        {"set", R"({"param":"squelch","value":"-40"})",
         "that channel was made by another client: chan_THEIRS (146.520 MHz, app:Corvane). Changing its "
         "squelch "
         "changes what whoever is listening hears. Call again with take_over: true to change it anyway"},
        {"daemon_logs", R"({"lines":501})",
         "lines is at most 500; 'corv daemon logs' on the host prints the whole file"},
        {"help", R"({"topic":"nosuch"})", ""},
        {"attach_device", R"({"kind":"file","endpoint":"h:1"})",
         "endpoint goes with kind rtltcp; file takes path"},
        {"attach_device", R"({"kind":"rtltcp","path":"x"})",
         "path and loop go with kind file; rtltcp takes endpoint host:port"},
        {"attach_device", R"({"kind":"FILE","path":"  "})",
         "path is required with kind file: the recording to play as a radio"},
        {"attach_device", R"({"kind":"usb"})",
         "\"usb\" is not a kind of radio this server can attach; the kinds are rtltcp (endpoint host:port) "
         "and "
         "file (path)"},
    };
    for (const Case& c : cases) {
        const Json r = h.call(c.tool, Json::parse(c.args));
        EXPECT_TRUE(r.value("isError", false)) << c.tool << " " << c.args << ": " << r.dump();
        // A refusal is one text block, with no JSON after it.
        ASSERT_EQ(r["content"].size(), 1u) << c.tool << " " << c.args;
        if (*c.text != '\0') {
            EXPECT_EQ(lastText(r), c.text) << c.tool << " " << c.args;
        }
    }
    // None of them changed the daemon's state.
    EXPECT_EQ(h.fake.state().channels_size(), 1);
}

TEST(McpServer, HelpAnswersATopicInAnyCaseOrTheList) {
    ServerHarness h(radioWithOthersChannel);
    // The topic is sent in capitals but the answer carries the name in lower case.
    const Json one = Json::parse(lastText(h.call("help", {{"topic", "SQUELCH"}})));
    EXPECT_EQ(one["name"], "squelch");
    EXPECT_FALSE(one["text"].get<std::string>().empty());
    const Json all = h.call("help", Json::object());
    EXPECT_EQ(
        all["content"][0]["text"].get<std::string>().rfind("Help topics (help with topic: <name>):\n", 0),
        0u);
    EXPECT_GT(Json::parse(lastText(all))["topics"].size(), 3u);
}

TEST(McpServer, AssistantFormServesInProcessAndCloses) {
    ::corvane::tools::testing::TuneFake fake;
    // Filled before the server is made, so the first state it can read already holds the radio.
    fake.edit(radioWithOthersChannel);
    std::ostringstream errors;
    auto made = NewAssistantToolServer(Context(), fake.socketPath(), nullptr, errors);
    // An ASSERT, because made is dereferenced from here on.
    ASSERT_TRUE(made.ok()) << made.error().message();
    EXPECT_EQ(made->app->clientKind, "mcp");
    EXPECT_EQ(made->app->clientLabel, "assistant");
    {
        // The client lives in its own scope, so it is gone before close() is called on the server
        // it talks to.
        mcp::MemoryClient client(made->server->protocol());
        // MCP requires initialize before any tool call, so the order of these two requests is
        // fixed.
        auto init = client.initialize("corv-assistant", "1");
        ASSERT_TRUE(init && init->contains("result"));
        EXPECT_EQ((*init)["result"]["serverInfo"]["name"], "corvane");
        auto state = client.callTool("get_state", Json::object(), std::chrono::seconds(30));
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->value("isError", false));
    }
    // A presence task that missed the close would never end, and one that reconnected would say so
    // on the errors.
    const auto start = std::chrono::steady_clock::now();
    // close() is timed because it has to bring the background work to an end. The 30 seconds are a
    // ceiling for a hang, not an expected duration.
    made->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(errors.str(), "");
}

} // namespace
} // namespace corvane::tools::cli
