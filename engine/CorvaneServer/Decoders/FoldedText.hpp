#pragma once

#include <string_view>
#include <vector>

namespace corvane::server {

// Texts as the record predicates compare them: blanks are spaces of every width and tabs (line
// breaks are not), letters compare lower-cased one code point at a time. Bytes that are not
// UTF-8 stand for themselves.

// `text` without blanks at either end.
std::string_view trimBlanks(std::string_view text);

// Equal once both are lower-cased.
bool equalLowered(std::string_view a, std::string_view b);

// Equal once both are trimmed of blanks and lower-cased.
bool sameFolded(std::string_view a, std::string_view b);

// The words of a text: pieces between ",", " " and "-", each trimmed of blanks and then of
// punctuation at both ends, empty ones dropped. Words view `text` and keep their case; compare
// them with equalLowered.
std::vector<std::string_view> tokenise(std::string_view text);

} // namespace corvane::server
