#include "CorvaneClient/Readings/Measure.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <cmath>

namespace corvane::app {

namespace {
constexpr const char* minusSign = "\u2212";
}

std::string Measure::fixed(double value, int digits) {
    std::string text = fixedText(value, digits);
    // A result that is only a zero loses its sign.
    if (text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, text.find_first_not_of('-'));
    }
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '-') {
            out += minusSign;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Measure::hz(double value, bool signedText) {
    if (!std::isfinite(value)) {
        return "\u2014";
    }
    const bool kilo = std::fabs(value) >= 1000;
    const std::string number = kilo ? fixed(value / 1000, 1) : fixed(value, 0);
    // A value that rounds to zero shows no sign, "+" included.
    const bool zero = number.find_first_not_of("0.") == std::string::npos;
    std::string text = signedText && value > 0 && !zero ? "+" : "";
    text += number;
    text += kilo ? " kHz" : " Hz";
    return text;
}

} // namespace corvane::app
