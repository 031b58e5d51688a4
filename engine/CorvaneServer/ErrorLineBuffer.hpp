#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// Cuts a child's standard error into lines: at each newline (not part of the line; a carriage
// return before it stays), empty lines skipped, text repaired to UTF-8. A line that reaches
// kMaxLineBytes without a newline is delivered there (not inside a UTF-8 sequence) and a new one
// starts, so a child writing without newlines cannot grow the daemon's memory.
class ErrorLineBuffer {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // The lines `bytes` completes, in order.
    std::vector<std::string> append(std::string_view bytes);
    // At the end of input: what is pending as a last line, absent when nothing is.
    std::optional<std::string> finish();

private:
    void take(std::string_view piece, std::vector<std::string>& lines);

    std::string pending_;
};

} // namespace corvane::server
