#include "internal/cli/shell/Keys.hpp"

#include "ThreadRefusals.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace corvane::tools::cli {
namespace {

TEST(Keys, NoTerminalNoQueue) {
    App app;
    std::istringstream in("abc");
    app.Stdin = &in;
    app.IsInTTY = [] { return false; };
    auto k = keyPresses(app);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(k->queue, nullptr);
    k->restore();
}

TEST(Keys, FullQueueDropsLaterKeys) {
    auto q = std::make_shared<KeyQueue>(kKeyQueueCapacity);
    std::istringstream in("0123456789abcdef");
    readKeys(-1, &in, q);
    std::string got;
    char c = 0;
    while (q->tryPop(c) == Take::Value) {
        got += c;
    }
    EXPECT_EQ(got, "01234567");
    EXPECT_TRUE(q->closed());
}

// A pseudo-terminal in its default canonical mode: what is written to the master is typed.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        }
    }
    ~Pty() {
        if (slave >= 0) {
            close(slave);
        }
        if (master >= 0) {
            close(master);
        }
    }
    void type(const std::string& text) const {
        ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
    }
    // What the next reader of the terminal gets, waiting for it (bounded so a broken run fails).
    std::string unread() const {
        pollfd p{slave, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) {
            return "";
        }
        char buf[256];
        const ssize_t n = read(slave, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
};

// A key reader that cannot start fails in words with the terminal put back as it was.
TEST(Keys, AReaderThatCannotStartPutsTheTerminalBack) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        Pty t;
        ASSERT_GE(t.slave, 0);
        App app;
        std::istringstream in;
        app.Stdin = &in;
        app.StdinFd = t.slave;
        app.IsInTTY = [] { return true; };
        app.threadStart = [&](std::function<void()> entry) {
            refusal.refuse();
            return std::thread(std::move(entry));
        };
        auto keys = keyPresses(app);
        ASSERT_FALSE(keys.ok());
        EXPECT_EQ(keys.error().message(),
                  "the thread that reads key presses could not start: " + refusal.what);
        termios mode{};
        ASSERT_EQ(tcgetattr(t.slave, &mode), 0);
        EXPECT_NE(mode.c_lflag & ICANON, 0u) << "the terminal was left in cbreak mode";
    }
}

// The key prompt takes its own line and nothing after it, so what is typed next reaches the shell.
TEST(Keys, ATerminalLineIsReadWithoutReadingAhead) {
    struct Case {
        const char* name;
        std::string typed;
        std::string line;
        std::string left;
    } cases[] = {
        {"one line", "sk-one\n", "sk-one", ""},
        {"two lines at once", "sk-one\nstty -a\n", "sk-one", "stty -a\n"},
        {"end of input after a part", "sk-par\x04\x04", "sk-par", ""},
        {"end of input at once", "\x04", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty t;
        ASSERT_GE(t.slave, 0);
        t.type(c.typed);
        auto line = readTerminalLine(Context(), t.slave);
        ASSERT_TRUE(line.ok()) << line.error().message();
        EXPECT_EQ(*line, c.line);
        if (!c.left.empty()) {
            EXPECT_EQ(t.unread(), c.left);
        }
    }
}

TEST(Keys, AnEndedWaitLeavesLaterTypingToTheNextReader) {
    Pty t;
    ASSERT_GE(t.slave, 0);
    auto [ctx, cancel] = WithCancel(Context());
    std::thread typist([&] {
        t.type("sk-pa");
        cancel();
    });
    auto line = readTerminalLine(ctx, t.slave);
    typist.join();
    ASSERT_FALSE(line.ok());
    EXPECT_TRUE(isCancellation(line.error())) << line.error().message();
    // The half-typed key and what follows are the next reader's.
    t.type("ste\n");
    EXPECT_EQ(t.unread(), "sk-paste\n");
}

} // namespace
} // namespace corvane::tools::cli
