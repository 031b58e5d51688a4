#pragma once

#include <string>
#include <system_error>

namespace corvane::common {

// Creates `directory` and every missing parent with mode 0700, whatever the umask; directories
// already there are left as they are. The error of the first step that failed, or none.
std::error_code createPrivateDirectories(const std::string& directory);

} // namespace corvane::common
