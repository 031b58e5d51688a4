#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::server {

// The longest start of `text` that fits in maxBytes without splitting a character. Bytes that are not
// valid UTF-8 (foreign messages, file names) become U+FFFD, so a proto3 string built from the result
// always decodes on the other side.
std::string utf8Prefix(std::string_view text, std::size_t maxBytes);

} // namespace corvane::server
