#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::bookmarks {

// The text without Unicode white space and line breaks at either end (U+00A0, U+2028 and the other
// White_Space characters included). Invalid UTF-8 is not space and ends the trimming.
std::string_view trimWhiteSpace(std::string_view text);
// The byte length of the white-space character at the start of text, or 0.
std::size_t spaceAt(std::string_view text);

// Each tag trimmed; empty ones and repeats dropped (the first kept); sorted by code point.
std::vector<std::string> tagSet(const std::vector<std::string>& tags);

} // namespace corvane::tools::bookmarks
