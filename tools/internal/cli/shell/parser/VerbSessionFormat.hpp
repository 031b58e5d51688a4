#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <cstdarg>
#include <string>

namespace corvane::tools::cli {

// printf into a string, for the many sentences whose formats are fixed texts.
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The "%w" form with the cause's text between a fixed prefix and suffix (which may hold user text).
Error wrapWith(const std::string& prefix, const Error& cause, const std::string& suffix = "");

// Squelch levels compare equal when both are off (NaN).
bool sameSquelch(double a, double b);

} // namespace corvane::tools::cli
