#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::ui {

// One run of a string: an escape sequence, or plain text.
struct segment {
    std::string_view text;
    bool escape = false;
};

// Splits text into plain runs and escape sequences; no empty plain runs.
std::vector<segment> segments(std::string_view text);
// Where the escape that starts with the ESC at byte i ends (one past its last byte).
size_t escapeEnd(std::string_view text, size_t i);
// Display columns of one code point.
int runeWidth(char32_t cp);
bool wide(char32_t cp);
// Display width in columns; escape sequences count nothing, an invalid byte counts as U+FFFD.
int Visible(std::string_view text);
bool hasEscape(std::string_view text);
// The longest prefix whose width stays within limit columns: escapes kept whole, code points
// kept while they fit; zero-width code points at the limit are kept too.
std::string truncateVisible(std::string_view text, int limit);

} // namespace corvane::tools::ui
