/*
 * Formats printf-style text into strings, wraps an error's message between two texts, and compares
 * squelch levels.
 */
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"

#include "pkg/corvane/Modes.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace corvane::tools::cli {

std::string vstrf(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its va_list, so it works on a copy and leaves args for the second
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // The extra byte holds the terminating NUL and is cut off again below.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    return out;
}

std::string strf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vstrf(format, args);
    va_end(args);
    return out;
}

Error wrapWith(const std::string& prefix, const Error& cause, const std::string& suffix) {
    return Error(TextError{prefix + cause.message() + suffix}, cause);
}

bool sameSquelch(double a, double b) {
    // NaN never equals itself, hence the separate test.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace corvane::tools::cli
