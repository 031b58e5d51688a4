#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::v1 {
class FieldValue;
} // namespace corvane::v1

namespace corvane::server {

// A text read as one floating-point number the way strtod reads it in the POSIX locale (decimal
// and hexadecimal forms, exponent, sign, infinity and not-a-number), whatever the process locale.
// Empty text, leading white space or anything left over is no number.
std::optional<double> readNumber(std::string_view text);

// Integral values below 1e15 in magnitude as their integer digits (negative zero as "0"); every
// other value as the shortest text that reads back as the same double ("1e+15", "0.1", "inf").
std::string formatNumber(double value);

// A record value as text: text unchanged, integers in decimal, numbers by formatNumber, flags as
// "true"/"false", bytes as lower-case hex pairs, nothing as "".
std::string textForm(const v1::FieldValue& value);

// The same without a copy where the value already is text: the result views either the value's
// own text, a constant, or `scratch`.
std::string_view textForm(const v1::FieldValue& value, std::string& scratch);

// A record value as a number: integers and numbers as they are, text when it reads as one;
// flags, bytes and nothing have none.
std::optional<double> numberForm(const v1::FieldValue& value);

} // namespace corvane::server
