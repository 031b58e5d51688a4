#pragma once

namespace corvane::common {

// The two-character escape that JSON strings and Go-style quoted text share for `c` (quote,
// backslash, newline, carriage return, tab), or null for any other character.
const char* sharedEscape(char c);

} // namespace corvane::common
