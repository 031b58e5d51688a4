/*
 * Checks parseAge and ageWord against tables of accepted texts, refused texts and printed words.
 * Results are compared as exact nanoseconds and errors as whole messages, so a change in rounding
 * or wording fails here.
 */
#include "internal/cli/shell/records/Ages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

TEST(Ages, ParseAgeReadsDaysAndDurations) {
    // 106751d is the largest whole number of days that fits int64 nanoseconds. "-0s" is allowed
    // because its total is zero.
    const std::vector<std::pair<std::string, nanoseconds>> good = {
        {"1.5d", 36h},    {"2d", 48h},   {" 30m ", 30min},    {"1h30m", 90min},
        {"500ms", 500ms}, {"90s", 90s},  {"0", 0s},           {"0d", 0s},
        {"1.5s", 1500ms}, {"2us", 2us},  {"3\xc2\xb5s", 3us}, {"7ns", 7ns},
        {".5h", 30min},   {"+5m", 5min}, {"-0s", 0s},         {"106751d", 106751 * 24h},
    };
    for (const auto& [text, want] : good) {
        auto got = parseAge(text);
        ASSERT_TRUE(got.ok()) << text << ": " << got.error().message();
        EXPECT_EQ(*got, want) << text;
    }
    // "nand", "infd" and "1e3d" leave texts that a general floating-point parser would accept once
    // the "d" is removed. "107000d" and "9999999999h" are well formed but too large.
    const std::vector<std::string> bad = {"",      "3x",      "-1d",         "-5m",  "1",
                                          "d",     "nand",    "infd",        "1e3d", "5 m",
                                          "1..5s", "107000d", "9999999999h", "m5",   "1.5"};
    for (const auto& text : bad) {
        auto got = parseAge(text);
        ASSERT_FALSE(got.ok()) << text;
        EXPECT_EQ(got.error().message(), "\"" + text + "\" is not a duration; try 1h, 30m or 2d") << text;
    }
    // The message quotes the text before trimming, with the newline escaped.
    EXPECT_EQ(parseAge(" 3x\n").error().message(), "\" 3x\\n\" is not a duration; try 1h, 30m or 2d");
}

TEST(Ages, AgeWordTruncates) {
    // Values just under a boundary stay in the smaller unit, and hours never turn into days.
    const std::vector<std::pair<nanoseconds, std::string>> cases = {
        {-5s, "now"}, {999ms, "now"},  {1s, "1 s"},    {59900ms, "59 s"},
        {60s, "1 m"}, {3599s, "59 m"}, {3600s, "1 h"}, {50h + 59min, "50 h"},
    };
    for (const auto& [age, want] : cases) {
        EXPECT_EQ(ageWord(age), want) << age.count();
    }
}

} // namespace
} // namespace corvane::tools::cli
