#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// The text when it has at most `limit` user-perceived characters (utf8proc's grapheme clusters);
// else its first limit - 1 of them followed by "…". Invalid UTF-8 bytes count one each.
std::string cutGraphemes(std::string_view text, std::size_t limit);

// The text cut into its user-perceived characters, in order; an invalid UTF-8 byte stands alone.
std::vector<std::string> graphemes(std::string_view text);

} // namespace corvane::app
