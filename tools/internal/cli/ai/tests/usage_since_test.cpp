// The --since forms of corv ai usage. A year count is read in the C form whatever the locale: this
// program runs again under a comma-decimal one ("_de_DE").

#include "internal/cli/ai/AIUsage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>

namespace corvane::tools::cli {
namespace {

// The locale from the environment, taken before any test runs, as corv takes it.
const bool kLocaleSet = [] {
    std::setlocale(LC_ALL, "");
    return true;
}();

// "," when the run asked for the comma-decimal locale, else ".".
std::string expectedDecimalPoint() {
    const char* comma = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
    return comma != nullptr && std::string(comma) == "1" ? "," : ".";
}

TEST(UsageSince, FormsReadTheSameInEveryLocale) {
    ASSERT_TRUE(kLocaleSet);
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), expectedDecimalPoint())
        << "the run did not get the locale it asked for";
    using std::chrono::hours;
    const auto days = [](double n) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::ratio<86400>>(n));
    };
    struct Case {
        std::string text;
        bool ok;
        std::chrono::nanoseconds want;
    };
    const Case cases[] = {
        {"0", true, {}},
        {"0d", true, {}},
        {"0y", true, {}},
        {"30d", true, hours(24 * 30)},
        {" 12h ", true, hours(12)},
        {"1.5y", true, days(547.5)},
        {".5y", true, days(182.5)},
        {"1,5y", false, {}},
        {"1e1y", false, {}},
        {"+1y", false, {}},
        {"1.5.1y", false, {}},
        {"-1d", false, {}},
        {"3w", false, {}},
        {"y", false, {}},
        {"-2y", false, {}},
    };
    for (const auto& c : cases) {
        auto got = parseUsageSince(c.text);
        EXPECT_EQ(got.ok(), c.ok) << c.text;
        if (got && c.ok) {
            EXPECT_EQ(got->count(), c.want.count()) << c.text;
        }
    }
    auto bad = parseUsageSince("-2y");
    EXPECT_EQ(bad.error().message(), "\"-2y\" is not a duration; try 30d, 12h or 1y");
}

} // namespace
} // namespace corvane::tools::cli
