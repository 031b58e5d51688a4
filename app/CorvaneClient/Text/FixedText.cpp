/*
 * Formats floating-point numbers with std::to_chars, which takes no notice of the locale.
 */
#include "CorvaneClient/Text/FixedText.hpp"

#include <charconv>
#include <cmath>

namespace corvane::app {

std::string fixedText(double value, int digits) {
    if (std::isnan(value)) {
        return "nan";
    }
    // The largest double has 309 digits before the point; with sign and point, 89 places still
    // fit. A longer result gives an empty string.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string();
}

namespace {

template <class F> std::string shortestDigits(F value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, r.ptr);
    // -95 comes out as "-95" and gains ".0"; "1e-05" has an "e" and stays. Infinity must leave
    // earlier, or it would become "inf.0".
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

} // namespace

std::string shortestText(float value) {
    return shortestDigits(value);
}

std::string shortestText(double value) {
    return shortestDigits(value);
}

} // namespace corvane::app
