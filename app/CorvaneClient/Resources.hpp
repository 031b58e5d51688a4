#pragma once

#include <optional>
#include <string>

namespace corvane::app {

// The running program's path with symbolic links resolved; empty when it cannot be read.
std::string currentExecutablePath();

// The app's resource files, beside the program in the install tree's layout:
// <program dir>/../share/corvane/<name>.<extension> (the install tree, or build/stage).
struct Resources {
    // The file when it exists; nothing is read.
    static std::optional<std::string> url(const std::string& name, const std::string& extension);
    // The same below a given program directory.
    static std::optional<std::string> url(const std::string& executableDir, const std::string& name,
                                          const std::string& extension);
};

} // namespace corvane::app
