#pragma once

#include <string>
#include <string_view>

namespace corvane::tools::plugin {

// Text from the air made fit for a proto3 string: valid UTF-8 stays as it is, and each byte
// outside a valid sequence becomes the character of the same Latin-1 value (0xE9 gives "é").
std::string latin1Repaired(std::string_view bytes);

// `text` in double quotes with Go-style escapes, for error messages that quote outside input.
std::string quoted(std::string_view text);

} // namespace corvane::tools::plugin
