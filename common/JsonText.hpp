#pragma once

#include <string>

namespace corvane::common {

// Texts of the JSON files corv and the app share, without a JSON library.

// <, >, &, U+2028 and U+2029 of an encoded JSON text written as escapes (they occur only inside
// strings), as corv's files have always held them.
std::string escapeHTML(std::string text);

// nlohmann's exception text without its "[json.exception.parse_error.101] " prefix, for people.
std::string jsonErrorText(const std::string& what);

} // namespace corvane::common
