#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// `text` with every form of `key` a child or a provider may echo replaced by "[key]": the key
// itself, its JSON string escapes (with "/" plain and as "\/") and its percent-encodings (only
// letters and digits kept, and as a URL query component keeps them). Longer forms go first, so a
// form that contains another is caught whole. An empty key leaves the text as it is.
std::string redacting(std::string_view key, std::string_view text);

} // namespace corvane::server
