#pragma once

#include <clocale>

namespace corvane::app::testing {

// The locale from the environment, set as Qt sets it before any of our code runs: the number texts
// must read the same under the comma-decimal locale the "_de_DE" runs give them. A test asserts it
// so that the program cannot drop the setting unseen.
inline const bool kLocaleSet = [] {
    std::setlocale(LC_ALL, "");
    return true;
}();

} // namespace corvane::app::testing
