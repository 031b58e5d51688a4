// The --since forms of corv ai usage. A year count is read in the C form whatever the locale: this
// test runs again under a comma-decimal one ("_de_DE").

#include "ScopedLocale.hpp"
#include "internal/cli/ai/AIUsage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>

namespace corvane::tools::cli {
namespace {

using corvane::testing::ScopedLocale;

TEST(UsageSince, FormsReadTheSameInEveryLocale) {
    // The comma run's locale from the environment, as a library loaded into corv might set it; for
    // this test only, so that the rest of the program keeps "C" whatever locale its caller has.
    const ScopedLocale locale(LC_ALL, ScopedLocale::asked());
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ScopedLocale::expectedDecimalPoint())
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
