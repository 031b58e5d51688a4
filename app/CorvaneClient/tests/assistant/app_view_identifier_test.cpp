/*
 * Checks that text becomes a lower-case slug: each run of other characters turns into one hyphen,
 * none stay at the ends, and text with nothing usable becomes "_". Accented letters count as
 * separators, so "Été 2m" gives "t-2m".
 */
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(ViewIdentifierTest, Slugs) {
    const struct {
        const char* text;
        const char* slug;
    } cases[] = {
        {"assistant", "assistant"},
        {"speech", "speech"},
        {"c12", "c12"},
        {"  Hello, World!  ", "hello-world"},
        {"a__b--c", "a-b-c"},
        {"---", "_"},
        {"", "_"},
        {"\u00c9t\u00e9 2m", "t-2m"},
        {"OpenAI", "openai"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewIdentifier::slug(c.text), c.slug) << c.text;
    }
}

} // namespace
} // namespace corvane::app
