#pragma once

#include "ScopedLocale.hpp"

#include <clocale>
#include <cstdlib>
#include <string_view>

namespace corvane::app::testing {

// The locale from the environment, set as Qt sets it before any of our code runs: the number texts
// must read the same under the comma-decimal locale the "_de_DE" runs give them. A test asserts it
// so that the program cannot drop the setting unseen. A "_de_DE" run (CORVANE_EXPECT_COMMA_LOCALE=1)
// whose C library still writes a point had no such locale made, and would pass without proving anything.
inline const ::corvane::testing::ScopedLocale kEnvironmentLocale(LC_ALL, "");
inline const bool kLocaleSet = [] {
    const char* comma = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
    return comma == nullptr || std::string_view(comma) != "1" || std::string_view(std::localeconv()->decimal_point) == ",";
}();

} // namespace corvane::app::testing
