#include "CorvaneServer/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

namespace cs = corvane::server;
using namespace std::chrono_literals;

// Up to "3\n", the last descriptor ls lists.
std::string readListing(int fd) {
    std::string text;
    char c = 0;
    while (!text.ends_with("3\n") && ::read(fd, &c, 1) == 1) {
        text.push_back(c);
    }
    return text;
}

TEST(ChildProcessConcurrency, TwoAtOnceSeeOnlyTheirOwnPipes) {
    constexpr const char* script = "trap '' TERM; ls /proc/self/fd; exec sleep 30";
    std::string listings[2];
    std::int32_t statuses[2] = {-1, -1};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            cs::ChildProcess child("/bin/sh", {"-c", script});
            child.run(nullptr);
            listings[i] = readListing(child.output());
            child.terminate();
            statuses[i] = child.exits().pop(10s).value_or(-1);
        });
    }
    threads.clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(listings[i], "0\n1\n2\n3\n");
        EXPECT_EQ(statuses[i], 137); // TERM ignored, killed after the grace
    }
}

TEST(ChildProcessConcurrency, WaitersOnOtherThreadsSeeTheEnd) {
    cs::ChildProcess child("/bin/sh", {"-c", "echo going >&2; read line; exit 5"});
    std::atomic<int> lines{0};
    child.run([&](const std::string&) { lines.fetch_add(1); });
    std::optional<std::string> last;
    bool exited = false;
    {
        std::jthread waiter([&] { exited = child.waitForExit(10s); });
        std::jthread reader([&] { last = child.lastErrorLine(10s); });
        std::jthread closer([&] { child.closeInput(); });
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(last, "going");
    EXPECT_EQ(lines.load(), 1);
    EXPECT_EQ(child.exits().pop(0ms), 5);
}

} // namespace
