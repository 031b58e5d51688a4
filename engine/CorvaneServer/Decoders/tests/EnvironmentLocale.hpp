#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace corvane::server::testing {

// The locale from the environment, taken before any test runs, as a library loaded into the daemon
// might take it: the predicates' number forms must read and write the same under the comma-decimal
// locale the "_de_DE" runs give them.
inline const bool kLocaleSet = [] {
    std::setlocale(LC_ALL, "");
    return true;
}();

// The decimal point the run was asked for: "," when CORVANE_EXPECT_COMMA_LOCALE is 1, else ".". A
// test compares it with the locale's, so a run that lost the locale cannot pass unseen.
inline std::string expectedDecimalPoint() {
    const char* comma = std::getenv("CORVANE_EXPECT_COMMA_LOCALE");
    return comma != nullptr && std::string(comma) == "1" ? "," : ".";
}

} // namespace corvane::server::testing
