#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::app {

// One app log line: "2026-12-14T16:37:48.123Z category: message\n", UTC with milliseconds. Control
// characters in the category and message are written as \n and \xNN, so a quoted file text can never
// start a line of its own.
std::string logLine(std::chrono::system_clock::time_point at, std::string_view category,
                    std::string_view message);

// The message with its control characters escaped, as logLine writes it.
std::string escapedLogText(std::string_view text);

// 2026-12-14T16:37:48.123Z, digits in every locale.
std::string utcStamp(std::chrono::system_clock::time_point at);

} // namespace corvane::app
