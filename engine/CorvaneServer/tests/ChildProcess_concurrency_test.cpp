#include "CorvaneServer/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Closers on several threads, a writer and the destructor all race for the input, while another
// thread opens pipes that may get the input's number once it is closed. The input is closed once:
// every one of those pipes is still open and carries its byte afterwards.
TEST(ChildProcessConcurrency, InputClosesOnceWhateverRacesTheDestructor) {
    constexpr int kRounds = 20, kClosers = 3, kPipesPerRound = 8;
    for (int round = 0; round < kRounds; ++round) {
        auto child = std::make_unique<cs::ChildProcess>("/bin/cat", std::vector<std::string>{});
        child->run(nullptr);
        const auto input = child->input();
        // Everyone, this thread's destructor call too, sets off together.
        std::latch start(kClosers + 3);
        std::mutex pipesMutex;
        std::vector<std::pair<int, int>> pipes;
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < kClosers; ++i) {
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    input->close();
                });
            }
            threads.emplace_back([&] {
                start.arrive_and_wait();
                // Until the close or the child's end stops it; nobody reads cat's output.
                while (input->write("x") == 0) {
                }
            });
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < kPipesPerRound; ++i) {
                    int ends[2];
                    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                    std::lock_guard lock(pipesMutex);
                    pipes.emplace_back(ends[0], ends[1]);
                }
            });
            start.arrive_and_wait();
            child.reset();
        }
        EXPECT_EQ(input->write("late"), EBADF);
        for (const auto& [readEnd, writeEnd] : pipes) {
            char c = 0;
            EXPECT_EQ(::write(writeEnd, "p", 1), 1) << "round " << round << ": descriptor " << writeEnd;
            EXPECT_EQ(::read(readEnd, &c, 1), 1) << "round " << round << ": descriptor " << readEnd;
            EXPECT_EQ(c, 'p');
            ::close(readEnd);
            ::close(writeEnd);
        }
    }
}

} // namespace
