#pragma once

#include <string_view>

namespace corvane::tools::plugin {

// Writes all of `text` to `fd`, looping over short writes; errors are dropped (standard error and
// the manifest have nobody to tell).
void writeAll(int fd, std::string_view text);

} // namespace corvane::tools::plugin
