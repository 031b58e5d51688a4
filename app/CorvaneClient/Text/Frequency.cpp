/*
 * Writes frequencies for display, picking the unit by size or dropping needless zeros.
 */
#include "CorvaneClient/Text/Frequency.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <charconv>

namespace corvane::app {

namespace {

std::string generalDigits(double value) {
    char buf[64];
    // Six significant digits: 12500 Hz gives "12.5", while 1234567 Hz is rounded to "1.23457".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

} // namespace

std::string Frequency::width(uint32_t hz) {
    if (hz < 1000) {
        return std::to_string(hz) + " Hz";
    }
    if (hz < 1'000'000) {
        return generalDigits(hz / 1000.0) + " kHz";
    }
    return generalDigits(hz / 1'000'000.0) + " MHz";
}

std::string Frequency::mhz(uint64_t hz) {
    std::string text = fixedText(static_cast<double>(hz) / 1e6, 4);
    // Four places guarantee a point, so the loop stops there and spares the zeros of the whole
    // part: "100.0000" becomes "100.", then "100".
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

} // namespace corvane::app
