// The session under load: answers from eight workers racing one writer, cancellations racing the
// calls they cancel, and the end of the connection racing everything still running.
#include "internal/mcp/MemoryTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::tools::mcp {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    Server server{{"corvane", "Corvane SDR", "1"}, "read the sentences"};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};

    Fixture() {
        Tool echo;
        echo.name = "echo";
        echo.description = "says it back after a moment";
        echo.fields = {{"word", FieldKind::Text, "the word", false}};
        echo.handler = [](const Context&, const Json& args) {
            const std::string word = args["word"].get<std::string>();
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (word.size() % 7)));
            ToolResult r;
            r.content.push_back({"text", word, "", ""});
            return r;
        };
        server.addTool(echo);
        Tool wait;
        wait.name = "wait";
        wait.description = "waits until cancelled";
        wait.hints = Hints::Change;
        wait.bound = [](const Json&) { return 300.0; };
        wait.handler = [this](const Context& ctx, const Json&) {
            ++started;
            while (!ctx.done()) {
                std::this_thread::sleep_for(1ms);
            }
            ++ended;
            return ToolResult::failure("cancelled");
        };
        server.addTool(wait);
    }
};

TEST(McpSessionConcurrency, EveryCallGetsItsOwnAnswerOnce) {
    Fixture f;
    MemoryClient c(f.server);
    ASSERT_TRUE(c.initialize("test", "1"));
    constexpr int kCalls = 400;
    std::vector<Json> ids;
    for (int i = 0; i < kCalls; ++i) {
        ids.push_back(
            c.send("tools/call", {{"name", "echo"}, {"arguments", {{"word", "w" + std::to_string(i)}}}}));
        if (i % 50 == 0) {
            c.send("ping", Json::object());
        }
    }
    // Four readers take the answers while the workers are still writing them.
    std::vector<std::string> got(kCalls);
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (int i = r; i < kCalls; i += 4) {
                auto a = c.await(ids[static_cast<size_t>(i)], 60s);
                got[static_cast<size_t>(i)] =
                    a ? (*a)["result"]["content"][0]["text"].get<std::string>() : std::string("no answer");
            }
        });
    }
    for (auto& t : readers) {
        t.join();
    }
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)], "w" + std::to_string(i));
    }
    // Nothing was answered twice: every answer was taken by its own await.
    for (const Json& m : c.takeUnsolicited()) {
        EXPECT_FALSE(m.contains("result")) << m.dump();
    }
}

TEST(McpSessionConcurrency, CancellationsAndTheEndRaceTheCalls) {
    Fixture f;
    std::vector<Json> ids;
    {
        MemoryClient c(f.server);
        ASSERT_TRUE(c.initialize("test", "1"));
        for (int i = 0; i < 16; ++i) {
            ids.push_back(
                c.send("tools/call",
                       {{"name", "wait"}, {"arguments", Json::object()}, {"_meta", {{"progressToken", i}}}}));
        }
        // Half are cancelled from another thread while the rest keep running; the end of the
        // connection follows at once.
        std::thread canceller([&] {
            for (size_t i = 0; i < ids.size(); i += 2) {
                c.notify("notifications/cancelled", {{"requestId", ids[i]}, {"reason", "test"}});
            }
        });
        std::thread echoes([&] {
            for (int i = 0; i < 50; ++i) {
                c.send("tools/call", {{"name", "echo"}, {"arguments", {{"word", "x"}}}});
            }
        });
        canceller.join();
        echoes.join();
        c.close();
        // A cancelled call is never answered; after the end nothing is.
        for (size_t i = 0; i < ids.size(); i += 2) {
            EXPECT_FALSE(c.await(ids[i], 10ms)) << ids[i];
        }
    }
    EXPECT_EQ(f.ended.load(), f.started.load());
}

} // namespace
} // namespace corvane::tools::mcp
