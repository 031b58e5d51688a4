/*
 * Formats a nanosecond timestamp as a short local-time cell, with or without the date depending on
 * its age by a replaceable clock.
 */
#include "internal/cli/RecordingClock.hpp"

#include <ctime>

namespace corvane::tools::cli {

std::function<std::chrono::system_clock::time_point()> recordingNow = [] {
    return std::chrono::system_clock::now();
};

std::string recordingClock(int64_t ns) {
    if (ns == 0) {
        return "-";
    }
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(recordingNow().time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // The cast makes the limit, 7.2e13 ns, a 64-bit product; int would overflow.
    const bool recent = now - ns <= int64_t(20) * 3600 * 1000000000;
    std::strftime(buf, sizeof buf, recent ? "%H:%M:%S" : "%b %d %H:%M", &tm);
    return buf;
}

} // namespace corvane::tools::cli
