#include "CorvaneServer/Decoders/PluginFraming.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// A pipe whose write end does not block and holds one page, so a message of a few pages goes out
// in many short writes.
struct SmallPipe {
    int read = -1, write = -1;
    SmallPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETPIPE_SZ, 4096);
        ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK);
    }
    ~SmallPipe() {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
    std::size_t capacity() const { return static_cast<std::size_t>(::fcntl(write, F_GETPIPE_SZ)); }
};

std::string pattern(std::size_t bytes, char first) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return out;
}

std::span<const std::byte> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// Short writes may end inside the head, at its end or inside the tail; whatever the split, the
// reader gets the head and then the tail, each byte once.
TEST(PluginFraming, TwoPiecesArriveWholeThroughShortWrites) {
    struct Case {
        const char* name;
        std::size_t head, tail;
    };
    const std::vector<Case> cases = {
        {"a head longer than the pipe", 10'000, 9'000},
        {"a head shorter than the pipe", 3'000, 20'000},
        {"a head of exactly the pipe's size", 4'096, 5'000},
        {"no tail", 9'000, 0},
        {"no head", 0, 9'000},
    };
    for (const Case& c : cases) {
        SmallPipe pipe;
        ASSERT_GE(pipe.write, 0);
        ASSERT_EQ(pipe.capacity(), 4096u);
        const std::string head = pattern(c.head, 'a');
        const std::string tail = pattern(c.tail, 'A');
        std::string got;
        std::thread reader([&] {
            char chunk[1000];
            for (ssize_t n; (n = ::read(pipe.read, chunk, sizeof chunk)) > 0;)
                got.append(chunk, static_cast<std::size_t>(n));
        });
        const PluginWrite result = writeDelimited(pipe.write, head, bytesOf(tail), 30s);
        ::close(pipe.write);
        pipe.write = -1;
        reader.join();
        EXPECT_EQ(result, PluginWrite::written) << c.name;
        EXPECT_TRUE(got == head + tail) << c.name << ": " << got.size() << " bytes arrived";
    }
}

TEST(PluginFraming, AFullPipeSkipsAndAPartWrittenMessageStalls) {
    SmallPipe pipe;
    ASSERT_GE(pipe.write, 0);
    const std::string head = pattern(100, 'a');
    const std::string tail = pattern(6'000, 'A');
    // Nobody reads: the first message fills the pipe part-way through its tail and then stalls.
    EXPECT_EQ(writeDelimited(pipe.write, head, bytesOf(tail), 100ms), PluginWrite::stalled);
    // The next finds no room for its first byte and sends nothing.
    EXPECT_EQ(writeDelimited(pipe.write, head, bytesOf(tail), 100ms), PluginWrite::skipped);
    std::string got(8'192, '\0');
    const ssize_t n = ::read(pipe.read, got.data(), got.size());
    ASSERT_EQ(n, 4096);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_TRUE(got == (head + tail).substr(0, 4096));
}

TEST(PluginFraming, ABrokenPipeThrows) {
    std::signal(SIGPIPE, SIG_IGN); // as the daemon does
    SmallPipe pipe;
    ASSERT_GE(pipe.write, 0);
    ::close(pipe.read);
    pipe.read = -1;
    const std::string head = pattern(10, 'a');
    const std::string tail = pattern(10, 'A');
    try {
        (void)writeDelimited(pipe.write, head, bytesOf(tail), 100ms);
        FAIL() << "a write into a pipe nobody holds went through";
    } catch (const PluginPipeError& e) {
        EXPECT_EQ(e.errorNumber(), EPIPE);
    }
    EXPECT_EQ(writeDelimited(-1, head, bytesOf(tail), 100ms), PluginWrite::skipped);
}

} // namespace
} // namespace corvane::server
