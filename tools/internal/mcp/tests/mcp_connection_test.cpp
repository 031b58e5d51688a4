/*
 * Tests protocol sessions from end to end through a MemoryClient, with no pipe or process, and
 * tests WorkerPool, LineReader and dumpLine directly. A session test builds a Fixture first and a
 * client on its server after it. That order matters: the client is destroyed first, while the
 * server and the flags that its running tools write to still exist. Most checks read the JSON of
 * the answers, so they pin the wire format, in places down to the order of keys.
 */
#include "ThreadRefusals.hpp"
#include "internal/mcp/JsonRpc.hpp"
#include "internal/mcp/MemoryTransport.hpp"
#include "internal/mcp/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::tools::mcp {
namespace {

using namespace std::chrono_literals;

// A server with a quick tool, a tool that runs until cancelled, and one resource template.
struct Fixture {
    Server server{{"corvane", "Corvane SDR", "1.2.3"}, "read the sentences"};
    // Both flags are set by the thread that runs the tool and read by the test's thread, hence
    // atomic.
    std::atomic<bool> waitStarted{false};
    std::atomic<bool> waitEnded{false};

    Fixture() {
        Tool echo;
        echo.name = "echo";
        echo.description = "says it back";
        echo.fields = {{"word", FieldKind::Text, "the word", false}};
        echo.handler = [](const Context&, const Json& args) {
            ToolResult r;
            // Relies on "word" being a required field: args is const, and operator[] on a const
            // object must not be asked for a key that is missing.
            r.content.push_back({"text", args["word"].get<std::string>(), "", ""});
            return r;
        };
        server.addTool(echo);
        Tool wait;
        wait.name = "wait";
        wait.description = "waits";
        wait.hints = Hints::Change;
        // Comes back as the "total" of the progress notices.
        wait.bound = [](const Json&) { return 300.0; };
        wait.handler = [this](const Context& ctx, const Json&) {
            waitStarted = true;
            // Nothing but the end of the context stops this loop, so a test that calls the tool
            // must cancel it or close the connection.
            while (!ctx.done()) {
                std::this_thread::sleep_for(10ms);
            }
            // Set only after the loop, so a true flag proves that the cancellation reached the
            // handler.
            waitEnded = true;
            return ToolResult::failure("cancelled");
        };
        server.addTool(wait);
        ResourceTemplate things;
        things.uriTemplate = "corv://things/{id}";
        things.name = "things";
        things.title = "A thing";
        things.read = [](const Context&, const std::string& uri) {
            ResourceText t;
            // For any other id neither text nor failure is set, which means that nothing is there.
            if (uri == "corv://things/a") {
                t.text = "{\"a\":1}";
            }
            return t;
        };
        server.addResourceTemplate(things);
    }
};

// The parameters that mark a request as stateless: it carries its protocol version and the
// client's capabilities itself. Tests add the method's own parameters to the object.
Json modernParams(const std::string& version = kModernVersion) {
    return {{"_meta",
             {{"io.modelcontextprotocol/protocolVersion", version},
              {"io.modelcontextprotocol/clientCapabilities", Json::object()}}}};
}

// Each pair holds the version asked for and the version expected back. 2026-07-28 is served, yet
// not through initialize, so it is answered like the unknown 1999-01-01.
TEST(McpConnection, InitializeEchoesKnownVersionsAndAnswersNewestOtherwise) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {"2026-07-28", "2025-11-25"},
    };
    for (const auto& [asked, answered] : cases) {
        // A new session for each case, because a second initialize in the same session is refused.
        Fixture f;
        MemoryClient c(f.server);
        auto a = c.initialize("test", "1", asked);
        ASSERT_TRUE(a && a->contains("result")) << asked;
        const Json& r = (*a)["result"];
        EXPECT_EQ(r["protocolVersion"], answered) << asked;
        EXPECT_EQ(r["serverInfo"]["name"], "corvane");
        EXPECT_EQ(r["serverInfo"]["title"], "Corvane SDR");
        EXPECT_EQ(r["instructions"], "read the sentences");
        // Compares the dumped text, so the order of the keys is checked too.
        EXPECT_EQ(r["capabilities"].dump(),
                  R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false}})");
    }
}

TEST(McpConnection, LifecycleErrors) {
    Fixture f;
    MemoryClient c(f.server);
    // Before initialize, and without the stateless parameters, a list request is refused with a
    // message that names the legacy versions, newest first.
    auto early = c.request("tools/list", Json::object());
    ASSERT_TRUE(early);
    EXPECT_EQ((*early)["error"]["code"], kInvalidRequest);
    EXPECT_NE((*early)["error"]["message"].get<std::string>().find(
                  "2025-11-25, 2025-06-18, 2025-03-26, 2024-11-05"),
              std::string::npos);
    // ping is answered even before initialize.
    auto ping = c.request("ping", Json::object());
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)["result"], Json::object());
    // An initialize without a version fails and leaves the session unopened, so the proper one
    // below can still open it.
    auto noVersion = c.request("initialize", Json::object());
    EXPECT_EQ((*noVersion)["error"]["code"], kInvalidParams);
    ASSERT_TRUE(c.initialize("test", "1"));
    // The assertion above only shows that some answer came; the refusal of this second attempt
    // shows that the first one opened the session.
    auto again = c.initialize("test", "1");
    EXPECT_EQ((*again)["error"]["code"], kInvalidRequest);
    for (const char* method : {"resources/subscribe", "logging/setLevel", "prompts/list"}) {
        auto a = c.request(method, Json::object());
        EXPECT_EQ((*a)["error"]["code"], kMethodNotFound) << method;
    }
    // Unlike the methods above, resources/list is known; its list is empty because the server has
    // only templates.
    EXPECT_EQ((*c.request("resources/list", Json::object()))["result"].dump(), R"({"resources":[]})");
}

TEST(McpConnection, IdsKeepTheirTypeAndNotificationsGetNoAnswer) {
    Fixture f;
    MemoryClient c(f.server);
    ASSERT_TRUE(c.initialize("test", "1"));
    // Written as a raw line because send() chooses the id itself, and this test needs a string.
    c.sendLine(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})");
    auto a = c.await("abc", 2s);
    ASSERT_TRUE(a);
    EXPECT_TRUE((*a)["id"].is_string());
    c.sendLine(R"({"jsonrpc":"2.0","method":"ping"})");
    c.sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    c.sendLine("not json");
    c.sendLine(R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})");
    // Taken without waiting, so the test counts on these lines being handled by the time sendLine
    // returns.
    const auto rest = c.takeUnsolicited();
    // Four lines, two errors: the two notifications leave nothing behind, while the unreadable
    // line and the id that is an object are each answered.
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]["error"]["code"], kParseError);
    EXPECT_TRUE(rest[0]["id"].is_null());
    EXPECT_EQ(rest[1]["error"]["code"], kInvalidRequest);
}

TEST(McpConnection, BatchOnlyInTheRevisionThatHasThem) {
    // Two requests with a notification between them, so a full answer has two entries, not three.
    const char* batch =
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"x"},)"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"word":"hi"}}}])";
    {
        Fixture f;
        MemoryClient c(f.server);
        ASSERT_TRUE(c.initialize("test", "1", "2025-03-26"));
        c.sendLine(batch);
        std::vector<Json> got;
        // The tool call in the batch runs on a worker, so the answer may come later; the loop
        // allows about a second (200 times 5 ms).
        for (int i = 0; i < 200 && got.empty(); ++i) {
            got = c.takeUnsolicited();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].is_array());
        ASSERT_EQ(got[0].size(), 2u);
        // The answers stand in the order of the requests.
        EXPECT_EQ(got[0][0]["id"], 1);
        EXPECT_EQ(got[0][1]["result"]["content"][0]["text"], "hi");
    }
    {
        Fixture f;
        MemoryClient c(f.server);
        ASSERT_TRUE(c.initialize("test", "1", "2025-11-25"));
        // In this revision the whole batch gets a single error with a null id, and none of its
        // requests is answered.
        c.sendLine(batch);
        const auto got = c.takeUnsolicited();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["error"]["code"], kInvalidRequest);
        EXPECT_TRUE(got[0]["id"].is_null());
    }
}

TEST(McpConnection, ModernRequestsAreServedWithoutInitialize) {
    Fixture f;
    MemoryClient c(f.server);
    auto discover = c.request("server/discover", Json::object());
    ASSERT_TRUE(discover);
    const Json& d = (*discover)["result"];
    // The four legacy versions and the stateless one.
    EXPECT_EQ(d["supportedVersions"].size(), 5u);
    EXPECT_EQ(d["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "corvane");
    EXPECT_EQ(d["cacheScope"], "private");

    auto list = c.request("tools/list", modernParams());
    ASSERT_TRUE(list && list->contains("result"));
    EXPECT_EQ((*list)["result"]["resultType"], "complete");
    // A list may be cached for a while, whereas the resource read further down must answer with a
    // ttlMs of 0.
    EXPECT_GT((*list)["result"]["ttlMs"].get<int64_t>(), 0);

    // No session remembers the version, so the call has to carry _meta beside its name and
    // arguments.
    Json call = modernParams();
    call["name"] = "echo";
    call["arguments"] = {{"word", "yo"}};
    auto result = c.request("tools/call", call);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["result"]["resultType"], "complete");
    EXPECT_EQ((*result)["result"]["content"][0]["text"], "yo");

    Json read = modernParams();
    read["uri"] = "corv://things/a";
    auto r = c.request("resources/read", read);
    EXPECT_EQ((*r)["result"]["ttlMs"], 0);
    EXPECT_EQ((*r)["result"]["contents"][0]["text"], "{\"a\":1}");

    // A version that is not served gets an error that repeats it and lists those that are, so a
    // client can choose another.
    auto unknown = c.request("tools/list", modernParams("1900-01-01"));
    EXPECT_EQ((*unknown)["error"]["code"], kUnsupportedVersion);
    EXPECT_EQ((*unknown)["error"]["data"]["requested"], "1900-01-01");
    EXPECT_EQ((*unknown)["error"]["data"]["supported"].size(), 5u);

    // The version alone is not enough: without the client's capabilities the parameters are
    // invalid.
    Json half = {{"_meta", {{"io.modelcontextprotocol/protocolVersion", kModernVersion}}}};
    EXPECT_EQ((*c.request("tools/list", half))["error"]["code"], kInvalidParams);
}

TEST(McpConnection, ToolCallsAndResourceReads) {
    Fixture f;
    MemoryClient c(f.server);
    ASSERT_TRUE(c.initialize("test", "1"));
    auto list = c.request("tools/list", Json::object());
    const Json& tools = (*list)["result"]["tools"];
    ASSERT_EQ(tools.size(), 2u);
    // The server lists tools by name, so echo is at 0 and wait at 1, whatever the order of
    // registration.
    EXPECT_EQ(tools[0]["name"], "echo");
    EXPECT_EQ(tools[0]["annotations"]["readOnlyHint"], true);
    EXPECT_EQ(tools[0]["annotations"]["destructiveHint"], false);
    EXPECT_FALSE(tools[1]["annotations"].contains("readOnlyHint"));

    // Arguments that do not fit come back as a tool result flagged isError, not as a protocol
    // error, so callTool returns a value.
    auto bad = c.callTool("echo", {{"word", "x"}, {"more", 1}});
    ASSERT_TRUE(bad);
    EXPECT_EQ((*bad)["isError"], true);
    EXPECT_EQ((*bad)["content"][0]["text"],
              "validating \"arguments\": unexpected property \"more\"; this tool takes no such argument");

    // An unknown tool is a protocol error instead: callTool returns none and the error is kept in
    // lastError.
    EXPECT_FALSE(c.callTool("nope", Json::object()));
    EXPECT_EQ(c.lastError()["code"], kInvalidParams);
    EXPECT_EQ(c.lastError()["message"], "Unknown tool: nope");

    auto missing = c.request("resources/read", {{"uri", "corv://things/zzz"}});
    EXPECT_EQ((*missing)["error"]["code"], kInvalidParams);
    EXPECT_EQ((*missing)["error"]["message"], "Resource not found");
    EXPECT_EQ((*missing)["error"]["data"]["uri"], "corv://things/zzz");
    // This URI fits no template, while the one above fits but has nothing behind it; a client gets
    // the same message for both.
    auto elsewhere = c.request("resources/read", {{"uri", "corv://other/a"}});
    EXPECT_EQ((*elsewhere)["error"]["message"], "Resource not found");
    auto templates = c.request("resources/templates/list", Json::object());
    EXPECT_EQ((*templates)["result"]["resourceTemplates"][0]["uriTemplate"], "corv://things/{id}");
}

TEST(McpConnection, CancelledCallEndsWithoutAnswerAndProgressTicks) {
    Fixture f;
    MemoryClient c(f.server);
    ASSERT_TRUE(c.initialize("test", "1"));
    // The progress token is what asks for progress notices. The arguments are left out, which
    // counts as an empty object.
    const Json id = c.send("tools/call", {{"name", "wait"}, {"_meta", {{"progressToken", "tok"}}}});
    // Leaves the call running long enough for at least one progress notice, which is checked at
    // the end.
    std::this_thread::sleep_for(1300ms);
    c.notify("notifications/cancelled", {{"requestId", id}, {"reason", "enough"}});
    // The wait has to run out, since a cancelled call gets no answer. It also gives the tool,
    // which looks at its context every 10 ms, time to end before the flag is read.
    EXPECT_FALSE(c.await(id, 1500ms));
    EXPECT_TRUE(f.waitEnded);
    const auto notes = c.takeUnsolicited();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0]["method"], "notifications/progress");
    EXPECT_EQ(notes[0]["params"]["progressToken"], "tok");
    EXPECT_EQ(notes[0]["params"]["total"], 300.0);
}

// A pool short of a thread ends the workers that started and fails in words, instead of leaving
// them waiting for a stop nobody sends.
TEST(McpWorkerPool, AThreadThatCannotStartEndsThoseStarted) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        // With the refusal at 1 no worker exists yet; at 3 two are already waiting for work and
        // must be ended.
        for (int refusedAt = 1; refusedAt <= 3; ++refusedAt) {
            SCOPED_TRACE(std::string(refusal.name) + ", thread " + std::to_string(refusedAt) + " of 3");
            // Built on another thread so that a constructor stuck in joining its workers shows up
            // as a wait that runs out after 30 s.
            auto made = std::async(std::launch::async, [&]() -> std::string {
                int starts = 0;
                try {
                    WorkerPool pool(3, [&](std::function<void(std::stop_token)> entry) {
                        if (++starts == refusedAt) {
                            refusal.refuse();
                        }
                        return std::jthread(std::move(entry));
                    });
                    return "made";
                } catch (const std::runtime_error& e) {
                    return e.what();
                }
            });
            ASSERT_EQ(made.wait_for(30s), std::future_status::ready)
                << "the failed pool waits on its workers";
            EXPECT_EQ(made.get(), "the thread for MCP calls could not start: " + refusal.what);
        }
    }
}

// A call whose progress cannot be reported is answered with why, and the next call runs.
TEST(McpConnection, AProgressTickerThatCannotStartAnswersTheCallInWords) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        Fixture f;
        std::atomic<int> starts{0};
        std::atomic<bool> refusing{true};
        MemoryClient c(f.server, {}, [&](std::function<void(std::stop_token)> entry) {
            // The first kWorkers starts are let through for the connection's pool; the one after
            // them is the thread that reports progress. The count is atomic because starts can
            // come from different threads.
            if (++starts > static_cast<int>(Connection::kWorkers) && refusing) {
                refusal.refuse();
            }
            return std::jthread(std::move(entry));
        });
        ASSERT_TRUE(c.initialize("test", "1"));
        // echo would succeed by itself; it is the progress token that needs the further thread and
        // so brings the refusal.
        auto answer = c.request(
            "tools/call",
            {{"name", "echo"}, {"arguments", {{"word", "hi"}}}, {"_meta", {{"progressToken", "tok"}}}});
        ASSERT_TRUE(answer && answer->contains("error")) << (answer ? answer->dump() : "no answer");
        EXPECT_EQ((*answer)["error"]["code"], kInternalError);
        EXPECT_EQ((*answer)["error"]["message"],
                  "the thread that reports the call's progress could not start: " + refusal.what);
        // Starts succeed again from here; the next call shows that the connection still works
        // after the refusal.
        refusing = false;
        auto later = c.callTool("echo", {{"word", "again"}});
        ASSERT_TRUE(later.has_value()) << c.lastError().dump();
        EXPECT_EQ((*later)["content"][0]["text"], "again");
    }
}

TEST(McpConnection, CloseCancelsCallsInFlight) {
    Fixture f;
    {
        MemoryClient c(f.server);
        ASSERT_TRUE(c.initialize("test", "1"));
        c.send("tools/call", {{"name", "wait"}});
        // The tool runs until it is cancelled: close must cancel it, or it never returns.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Closing before the handler runs would prove nothing about a call in flight, and
        // waitEnded might never be set.
        while (!f.waitStarted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(f.waitStarted);
        c.close();
        // Holds right after close(), so close() must have waited for the handler and not merely
        // told it to stop.
        EXPECT_TRUE(f.waitEnded);
    }
    EXPECT_TRUE(f.waitEnded);
}

TEST(McpLineReader, SplitsLinesAndSkipsAnOversizedOne) {
    std::vector<std::string> lines;
    int oversized = 0;
    // The last argument limits a line to 8 bytes.
    LineReader r([&](std::string_view l) { lines.emplace_back(l); }, [&] { ++oversized; }, 8);
    // "ab" and "c" arrive in separate pieces and form one line, from which the carriage return is
    // dropped as well.
    r.feed("ab");
    r.feed("c\r\nd");
    // With the "d" before it this makes 11 bytes, over the limit of 8. The line is reported once,
    // and its rest, "0123", is skipped up to the newline, so "ok" is read normally.
    r.feed("0123456789");
    r.feed("0123\nok\nlast");
    // "last" has no newline and is handed on only by finish().
    r.finish();
    EXPECT_EQ(oversized, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "ok", "last"}));
}

TEST(McpJsonRpc, InvalidUTF8IsReplacedNotThrown) {
    // The literal is split because "\xffb" would be read as one longer hex escape; the expected
    // text below is split for the same reason.
    Json msg = {{"text", std::string("a\xff"
                                     "b")}};
    std::string line;
    ASSERT_NO_THROW(line = dumpLine(msg));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which stands in for the one
    // invalid byte. The line also ends with the newline that separates messages.
    EXPECT_EQ(line, "{\"text\":\"a\xEF\xBF\xBD"
                    "b\"}\n");
}

} // namespace
} // namespace corvane::tools::mcp
