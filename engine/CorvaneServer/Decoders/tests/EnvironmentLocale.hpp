#pragma once

#include "ScopedLocale.hpp"

#include <clocale>
#include <string>

namespace corvane::server::testing {

// The comma run's locale from the environment, taken before any test runs, as a library loaded into
// the daemon might take it: the predicates' number forms must read and write the same under the
// comma-decimal locale the "_de_DE" runs give them. Any other run keeps "C", whatever locale its
// caller has.
inline const ::corvane::testing::ScopedLocale kRunLocale(LC_ALL, ::corvane::testing::ScopedLocale::asked());
inline const bool kLocaleSet = true;

// The decimal point the run was asked for: "," when CORVANE_EXPECT_COMMA_LOCALE is 1, else ".". A
// test compares it with the locale's, so a run that lost the locale cannot pass unseen.
inline std::string expectedDecimalPoint() {
    return ::corvane::testing::ScopedLocale::expectedDecimalPoint();
}

} // namespace corvane::server::testing
