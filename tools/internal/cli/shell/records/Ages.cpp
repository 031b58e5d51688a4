/*
 * Turns typed ages into nanoseconds and ages back into short words. parseAge trims the text and
 * sends it down one of two paths, a day count or a chain of number and unit pairs. Both work in
 * double and report failure as an empty optional, so the range check and the refusal sit in one
 * place at the end.
 */
#include "internal/cli/shell/records/Ages.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace corvane::tools::cli {

namespace {

// 2^63 nanoseconds: the first value an int64 cannot hold.
constexpr double kLimitNs = 9223372036854775808.0;

// A plain decimal ("12", "1.5", ".5"); nothing else, so "inf", "nan" and exponents do not read.
std::optional<double> decimal(std::string_view s) {
    if (s.empty() || s == ".") {
        return std::nullopt;
    }
    bool dot = false;
    for (char c : s) {
        if (c == '.') {
            if (dot) {
                return std::nullopt;
            }
            dot = true;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    double v = 0;
    // from_chars ignores the locale, so the decimal point is a dot everywhere. The end check
    // refuses a partial read.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> unitNs(std::string_view unit) {
    if (unit == "ns") {
        return 1;
    }
    // Microseconds have an ASCII spelling and two UTF-8 ones, because two different characters
    // look like the micro sign.
    if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") {
        return 1e3;
    }
    if (unit == "ms") {
        return 1e6;
    }
    if (unit == "s") {
        return 1e9;
    }
    if (unit == "m") {
        return 60e9;
    }
    if (unit == "h") {
        return 3600e9;
    }
    return std::nullopt;
}

// "1h30m", "90s", "0"; a sign in front is allowed, and only a zero may be negative.
std::optional<double> durationNs(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Zero is the one number that needs no unit; "1" reaches unitNs with an empty unit and is
    // refused.
    if (s == "0") {
        return 0.0;
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double total = 0;
    // Each pass takes a number and the unit up to the next digit or dot, then adds the product:
    // "1h30m" is 3600e9 + 30 * 60e9 = 5.4e12. In "5 m" the unit is " m", blank included, so it is
    // refused.
    while (!s.empty()) {
        size_t n = 0;
        while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) {
            ++n;
        }
        const auto value = decimal(s.substr(0, n));
        if (!value) {
            return std::nullopt;
        }
        s.remove_prefix(n);
        size_t u = 0;
        while (u < s.size() && !((s[u] >= '0' && s[u] <= '9') || s[u] == '.')) {
            ++u;
        }
        const auto scale = unitNs(s.substr(0, u));
        if (!scale) {
            return std::nullopt;
        }
        s.remove_prefix(u);
        total += *value * *scale;
    }
    if (negative && total != 0) {
        return std::nullopt;
    }
    return total;
}

} // namespace

Result<std::chrono::nanoseconds> parseAge(std::string_view text) {
    const Error refusal = Error::text(Quote(text) + " is not a duration; try 1h, 30m or 2d");
    const std::string_view s = TrimSpace(text);
    std::optional<double> ns;
    // Days stand alone: "1d12h" ends in "h" and goes to durationNs, which has no "d" unit. This
    // path takes no sign either.
    if (!s.empty() && s.back() == 'd') {
        if (auto days = decimal(s.substr(0, s.size() - 1))) {
            ns = *days * 86400e9;
        }
    } else {
        ns = durationNs(s);
    }
    // The limit is tested before llround, whose result is unspecified when the value does not fit.
    // 106751d passes, 106752d does not.
    if (!ns || !std::isfinite(*ns) || *ns < 0 || *ns >= kLimitNs) {
        return refusal;
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(*ns)));
}

std::string ageWord(std::chrono::nanoseconds age) {
    using namespace std::chrono;
    // A negative age, from a time in the future, also reads as "now".
    if (age < 1s) {
        return "now";
    }
    if (age < 60s) {
        return std::to_string(duration_cast<seconds>(age).count()) + " s";
    }
    if (age < 1h) {
        return std::to_string(duration_cast<minutes>(age).count()) + " m";
    }
    return std::to_string(duration_cast<hours>(age).count()) + " h";
}

} // namespace corvane::tools::cli
