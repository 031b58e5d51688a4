#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// `bytes` as valid UTF-8: each maximal ill-formed sequence (stray continuation bytes, overlong forms,
// surrogates, values past U+10FFFF, a sequence cut short) becomes one U+FFFD; nothing is dropped.
std::string repairedUtf8(std::string_view bytes);

} // namespace corvane::server
