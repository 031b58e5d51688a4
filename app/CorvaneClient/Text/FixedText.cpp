#include "CorvaneClient/Text/FixedText.hpp"

#include <charconv>
#include <cmath>

namespace corvane::app {

std::string fixedText(double value, int digits) {
    if (std::isnan(value)) {
        return "nan";
    }
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string();
}

} // namespace corvane::app
