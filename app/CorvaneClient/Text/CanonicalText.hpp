#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// The canonical composed form (NFC), so canonically equivalent texts compare equal byte for byte;
// text that is not UTF-8 is kept as it is.
std::string canonicalText(std::string_view text);

// Lower-cased, then canonical: the key for orders and searches that ignore letter case in every
// locale.
std::string foldedText(std::string_view text);

// Whether a code point folds by lower-casing alone wherever it stands beside ASCII or other such code
// points: it lower-cases to a code point other than ASCII that composition keeps and that composes
// with nothing. Texts of these and ASCII fold without the composition tables.
bool foldsByLowering(char32_t c);

// Whether the folded text holds `foldedNeedle`, a needle foldedText made.
bool containsFolded(std::string_view text, std::string_view foldedNeedle);
// Without the white space and line breaks at either end: Zs, Zl, Zp, the C0 white space and U+0085.
std::string_view trimmedText(std::string_view text);

} // namespace corvane::app
