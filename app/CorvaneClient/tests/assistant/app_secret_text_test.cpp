#include "CorvaneClient/Text/SecretText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane::app {
namespace {

bool zeroed(const std::string& text) {
    return std::all_of(text.data(), text.data() + text.capacity(), [](char c) { return c == '\0'; });
}

// The key's bytes go with the value: a move leaves nothing behind, and a text it was written into
// is wiped over its whole buffer, an older longer value included.
TEST(SecretTextTest, MovesAndWipes) {
    for (const std::string& key : {std::string("sk-1234"), std::string("sk-test-") + std::string(60, 'k')}) {
        SCOPED_TRACE(key.size());
        SecretText a(key);
        SecretText b(std::move(a));
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(b.view(), key);
        SecretText c;
        c = std::move(b);
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(c.view(), key);
        c.wipe();
        EXPECT_TRUE(c.empty());
    }
    std::string field = "sk-a-much-longer-key-that-was-there-first-0123456789";
    field = "short";
    const char* buffer = field.data();
    SecretText::wipe(field);
    EXPECT_TRUE(field.empty());
    EXPECT_EQ(field.data(), buffer) << "wiped in place";
    EXPECT_TRUE(zeroed(field));
}

} // namespace
} // namespace corvane::app
