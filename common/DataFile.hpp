#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::common {

// The JSON data files corv and the app share. Failures throw std::system_error whose what() names the
// operation and the path.

// Reads a whole file; a missing file is none (and no error).
std::optional<std::string> readFileIfExists(const std::string& path);

// Writes the file whole through writeFileAtomically: a temporary named prefix + random + ".tmp" in the
// same directory (mode 0600, never over a file or symlink already there), fsync, rename over path,
// then fsync of the directory. Missing directories are made with mode 0700.
void writeFileAtomic(const std::string& path, const std::string& prefix, std::string_view contents);

// $XDG_DATA_HOME/Corvane/<fileName> when that is absolute, else <home>/.local/share/Corvane/<fileName>,
// where home is HOME when it is not empty, else HomeDirectory().
std::string dataFilePath(const std::function<std::optional<std::string>(const std::string&)>& lookup,
                         const std::string& fileName);

} // namespace corvane::common
