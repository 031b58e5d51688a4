#pragma once

#include <string>
#include <string_view>

namespace corvane::tools {

// A file name that stays inside its directory: no "/", not "." or "..", not empty.
bool IsBareFileName(std::string_view name);
// The sidecar's name beside a part file: the name with its last extension replaced by ".json".
std::string sidecarName(std::string_view file);

} // namespace corvane::tools
