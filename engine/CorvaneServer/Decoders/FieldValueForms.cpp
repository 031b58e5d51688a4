/*
 * Turns record values into text or numbers, and text into numbers, without letting the process
 * locale change the result. textForm and numberForm switch on which kind of value is set, passing
 * numbers to formatNumber and text to readNumber. readNumber checks white space and sign itself,
 * gives ordinary decimals to std::from_chars and falls back to strtod for hexadecimal and
 * out-of-range input.
 */
#include "CorvaneServer/Decoders/FieldValueForms.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <system_error>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtod itself, pinned to the POSIX locale, for the forms std::from_chars does not give as
// strtod does: hexadecimal numbers and values beyond the double range (infinity, or zero).
std::optional<double> readWithPosixStrtod(std::string_view text) {
    // Made once, on first use, and kept for the life of the process; the language makes this
    // initialisation thread-safe.
    static const locale_t posix = ::newlocale(LC_ALL_MASK, "POSIX", locale_t{});
    const std::string copy(text); // strtod needs the terminator
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, posix);
    // strtod stops at the first character it cannot use, an embedded NUL included, so stopping
    // short of the full size means something was left over.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> readNumber(std::string_view text) {
    // strtod would skip leading white space, so it has to be refused before either parser runs.
    if (text.empty() || isCSpace(text.front())) {
        return std::nullopt;
    }
    // from_chars takes a leading "-" but no "+", and would take a second sign after the first.
    const bool negative = text.front() == '-';
    const std::string_view body = (negative || text.front() == '+') ? text.substr(1) : text;
    if (body.empty() || body.front() == '+' || body.front() == '-') {
        return std::nullopt;
    }
    // from_chars would read only the "0" of "0x10" and stop at the "x". The whole text goes on,
    // sign included.
    if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        return readWithPosixStrtod(text);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) {
        return std::nullopt;
    }
    // The end check above has already passed, so the text is well formed and only its size is the
    // trouble: "1e999" becomes infinity, "1e-999" zero.
    if (error == std::errc::result_out_of_range) {
        return readWithPosixStrtod(text);
    }
    if (error != std::errc{}) {
        return std::nullopt;
    }
    // Negating afterwards keeps the sign of zero: "-0" gives negative zero.
    return negative ? -value : value;
}

std::string formatNumber(double value) {
    char buffer[32];
    // The bound keeps the cast to a 64-bit integer defined and turns away infinity, which equals
    // its own rounding; not-a-number fails the equality.
    if (std::round(value) == value && std::fabs(value) < 1e15) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value)).ptr;
        return std::string(buffer, end);
    }
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The view lasts only while `value` and `scratch` both stay unchanged; `scratch` is written for
// integers, numbers and bytes alone.
std::string_view textForm(const v1::FieldValue& value, std::string& scratch) {
    switch (value.value_case()) {
    case v1::FieldValue::kText:
        return value.text();
    case v1::FieldValue::kInteger: {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.integer()).ptr;
        scratch.assign(buffer, end);
        return scratch;
    }
    case v1::FieldValue::kNumber:
        scratch = formatNumber(value.number());
        return scratch;
    case v1::FieldValue::kFlag:
        return value.flag() ? "true" : "false";
    case v1::FieldValue::kData: {
        static constexpr char digits[] = "0123456789abcdef";
        scratch.clear();
        scratch.reserve(value.data().size() * 2);
        for (const char c : value.data()) {
            // A plain char may be negative, which would index before the table; as unsigned, 0xAF
            // gives "a" then "f".
            const auto byte = static_cast<unsigned char>(c);
            scratch.push_back(digits[byte >> 4]);
            scratch.push_back(digits[byte & 0x0F]);
        }
        return scratch;
    }
    case v1::FieldValue::VALUE_NOT_SET:
        break;
    }
    return {};
}

std::string textForm(const v1::FieldValue& value) {
    std::string scratch;
    // The view may point into the local scratch, so it is copied before that goes out of scope.
    return std::string(textForm(value, scratch));
}

std::optional<double> numberForm(const v1::FieldValue& value) {
    switch (value.value_case()) {
    case v1::FieldValue::kInteger:
        // Beyond 2^53 in magnitude an integer may round to a neighbouring double.
        return static_cast<double>(value.integer());
    case v1::FieldValue::kNumber:
        return value.number();
    case v1::FieldValue::kText:
        return readNumber(value.text());
    default:
        return std::nullopt;
    }
}

} // namespace corvane::server
