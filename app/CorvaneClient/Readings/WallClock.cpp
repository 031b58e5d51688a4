/*
 * Formats a time point as 24-hour local text by writing digits into a small buffer, with one
 * helper serving both the long and the short form.
 */
#include "CorvaneClient/Readings/WallClock.hpp"

#include <array>
#include <ctime>

namespace corvane::app {

namespace {

std::string clockText(std::chrono::system_clock::time_point at, bool seconds) {
    // Whole seconds toward the past, so 14:05:09.9 is still 14:05:09.
    const auto secs = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    // localtime_r gives null when the year does not fit a tm; the text is then a lone dash.
    if (localtime_r(&t, &local) == nullptr) {
        return "\u2014";
    }
    // Both returns pass an explicit length, 5 or 8, so they do not rely on a terminator.
    std::array<char, 9> text{};
    auto two = [&](size_t at2, int v) {
        text[at2] = static_cast<char>('0' + (v / 10) % 10);
        text[at2 + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, local.tm_hour);
    text[2] = ':';
    two(3, local.tm_min);
    if (!seconds) {
        return std::string(text.data(), 5);
    }
    text[5] = ':';
    two(6, local.tm_sec);
    return std::string(text.data(), 8);
}

} // namespace

std::string WallClock::hms(std::chrono::system_clock::time_point at) { return clockText(at, true); }

std::string WallClock::hm(std::chrono::system_clock::time_point at) { return clockText(at, false); }

} // namespace corvane::app
