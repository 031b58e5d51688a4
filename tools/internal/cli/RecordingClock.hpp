#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane::tools::cli {

// A moment for a table cell: "-" for 0; the local time "15:04:05" when it is at most 20 hours ago
// (or in the future), else "Jan 02 15:04".
std::string recordingClock(int64_t ns);
// The clock recordingClock measures from; tests replace it.
extern std::function<std::chrono::system_clock::time_point()> recordingNow;

} // namespace corvane::tools::cli
