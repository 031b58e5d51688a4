#pragma once

#include <string>

namespace corvane::app {

// printf's "%.<digits>f" with a point and an ASCII hyphen whatever the locale.
std::string fixedText(double value, int digits);

} // namespace corvane::app
