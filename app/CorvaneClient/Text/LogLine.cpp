/*
 * Builds one log line from a time, a category and a message. The time becomes a UTC stamp of fixed
 * layout, both texts are escaped, and the real line break is added last, so it is the only one in
 * the line.
 */
#include "CorvaneClient/Text/LogLine.hpp"

#include <charconv>
#include <ctime>

namespace corvane::app {

namespace {

// Pads with zeros on the left up to width and keeps a longer number whole: 7 at width 3 gives
// "007".
void appendDigits(std::string& out, long long value, int width) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    for (int n = static_cast<int>(end - buf); n < width; ++n) {
        out += '0';
    }
    out.append(buf, end);
}

} // namespace

std::string escapedLogText(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, because the bytes of non-ASCII letters could otherwise be negative, fall below
        // 0x20 and be escaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string utcStamp(std::chrono::system_clock::time_point at) {
    // Rounding down, not towards zero, keeps the milliseconds from 0 to 999 before 1970 too: -1 ms
    // is second -1 plus 999 ms.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at);
    const auto secs = std::chrono::floor<std::chrono::seconds>(ms);
    const std::time_t t = std::chrono::system_clock::to_time_t(secs);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    std::string out;
    out.reserve(24);
    appendDigits(out, tm.tm_year + 1900LL, 4);
    out += '-';
    appendDigits(out, tm.tm_mon + 1, 2);
    out += '-';
    appendDigits(out, tm.tm_mday, 2);
    out += 'T';
    appendDigits(out, tm.tm_hour, 2);
    out += ':';
    appendDigits(out, tm.tm_min, 2);
    out += ':';
    appendDigits(out, tm.tm_sec, 2);
    out += '.';
    appendDigits(out, (ms - secs).count(), 3);
    out += 'Z';
    return out;
}

std::string logLine(std::chrono::system_clock::time_point at, std::string_view category,
                    std::string_view message) {
    std::string line = utcStamp(at);
    line += ' ';
    line += escapedLogText(category);
    line += ": ";
    line += escapedLogText(message);
    line += '\n';
    return line;
}

} // namespace corvane::app
