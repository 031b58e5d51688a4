#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "common/PrivateDirectory.hpp"

namespace corvane::server {

// The directory holding `path`: "." for a bare name, "/" for a name at the root.
std::string parentDirectory(const std::string& path);

using common::createPrivateDirectories;

// Why an existing directory may not hold the daemon's socket: it is not a directory, another user
// owns it, or its group or other users may write into it. None when it is private.
std::optional<std::string> privateDirectoryProblem(const std::string& directory);

} // namespace corvane::server
