/*
 * Runs redacting() over a table of keys and texts, one test per row. The rows cover the key as it
 * stands, JSON-escaped and percent-encoded, each replaced by the same [key].
 */
#include "CorvaneServer/AI/Redaction.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvane::server {
namespace {

struct RedactionCase {
    const char* what;
    std::string key;
    std::string text;
    // The whole result is compared, so the text around the key must survive unchanged.
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup and prints the row's label instead of its
    // fields.
    friend void PrintTo(const RedactionCase& c, std::ostream* out) { *out << c.what; }
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, ReplacesEveryFormOfTheKey) {
    const auto& c = GetParam();
    EXPECT_EQ(redacting(c.key, c.text), c.expected) << c.what;
}

// One key can have several percent forms: "a/b c" is matched both as a/b%20c and as a%2Fb%20c.
INSTANTIATE_TEST_SUITE_P(
    Forms, RedactionTest,
    ::testing::Values(
        RedactionCase{"empty key leaves the text", "", "sk-123 stays", "sk-123 stays"},
        RedactionCase{"plain, twice", "sk-abc", "a sk-abc b sk-abc", "a [key] b [key]"},
        RedactionCase{"JSON with slash plain and escaped", "k/\"1", R"({"a":"k/\"1","b":"k\/\"1"})",
                      R"({"a":"[key]","b":"[key]"})"},
        RedactionCase{"percent, only letters and digits kept", "a/b+c", "q=a%2Fb%2Bc", "q=[key]"},
        RedactionCase{"percent as a query component keeps /", "a/b c", "q=a/b%20c&x=a%2Fb%20c",
                      "q=[key]&x=[key]"},
        RedactionCase{"control characters in JSON", "a\tb\x01", R"("a\tb\u0001")", R"("[key]")"},
        RedactionCase{"the longer form goes first", "a\"b", R"(x a\"b y a"b)", "x [key] y [key]"},
        RedactionCase{"a text without the key", "secret", "nothing here", "nothing here"},
        RedactionCase{"letters-and-digits form escapes ~ and UTF-8 bytes", "a~\xc3\xa9", "a%7E%C3%A9",
                      "[key]"}));

} // namespace
} // namespace corvane::server
