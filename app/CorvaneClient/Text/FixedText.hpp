#pragma once

#include <string>

namespace corvane::app {

// printf's "%.<digits>f" with a point and an ASCII hyphen whatever the locale.
std::string fixedText(double value, int digits);

// The shortest decimal that reads back to the same float, with at least one decimal place
// ("-95.0", "30.0", "1e-05"); "nan", "inf" and "-inf" as they are. Locale-free.
std::string shortestText(float value);
std::string shortestText(double value);

} // namespace corvane::app
