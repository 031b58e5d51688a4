#include "CorvaneClient/Text/Frequency.hpp"

#include <charconv>

namespace corvane::app {

namespace {

std::string general(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

} // namespace

std::string Frequency::width(uint32_t hz) {
    if (hz < 1000) {
        return std::to_string(hz) + " Hz";
    }
    if (hz < 1'000'000) {
        return general(hz / 1000.0) + " kHz";
    }
    return general(hz / 1'000'000.0) + " MHz";
}

std::string Frequency::mhz(uint64_t hz) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(hz) / 1'000'000.0, std::chars_format::fixed, 4);
    std::string out(buf, r.ptr);
    while (!out.empty() && out.back() == '0') {
        out.pop_back();
    }
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    return out;
}

} // namespace corvane::app
