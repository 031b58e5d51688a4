#pragma once

#include <chrono>
#include <string>

namespace corvane::app {

// The app's two 24-hour clock texts in the system's current time zone (TZ, else /etc/localtime).
struct WallClock {
    // "14:05:09"
    static std::string hms(std::chrono::system_clock::time_point at);
    // "14:05"
    static std::string hm(std::chrono::system_clock::time_point at);
};

} // namespace corvane::app
