/*
 * Checks that key input without a terminal yields no queue and that a full queue keeps its
 * earliest keys.
 */
#include "internal/cli/Keys.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::tools::cli {
namespace {

TEST(Keys, NoTerminalNoQueue) {
    App app;
    std::istringstream in("abc");
    app.Stdin = &in;
    app.IsInTTY = [] { return false; };
    KeyInput k = keyPresses(app);
    EXPECT_EQ(k.queue, nullptr);
    k.restore();
}

// Nothing pops during the read, so of 16 keys the first eight remain, still poppable after the
// close.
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

} // namespace
} // namespace corvane::tools::cli
