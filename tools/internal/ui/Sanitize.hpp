#pragma once

#include <string>
#include <string_view>

namespace corvane::tools::ui {

// Text from outside (daemon log lines, USB model and serial strings, host names) made safe to print on a
// terminal: every control character except tab (C0, DEL, C1; ESC included) and every byte that is not
// valid UTF-8 becomes U+FFFD, so an embedded escape sequence cannot act on the terminal.
std::string sanitize(std::string_view text);
// The same, appended to out (no allocation when out has room).
void appendSanitized(std::string& out, std::string_view text);
// Whether sanitize would change text.
bool needsSanitize(std::string_view text);

} // namespace corvane::tools::ui
