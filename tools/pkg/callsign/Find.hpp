#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::callsign {

// The amateur call signs in `text`, in order of first appearance, each once: a pattern match over
// the words (one prefix, one digit, 1 to 3 letters), spelled runs included, not a decoded identity.
std::vector<std::string> Find(std::string_view text);

} // namespace corvane::tools::callsign
