#pragma once

#include "CorvaneClient/Link/Environment.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The running program's path with symbolic links resolved; empty when it cannot be read.
std::string currentExecutablePath();

// The app's resource files, found in the first of these directories that holds them:
// <program dir>/../share/corvane (the install tree, or build/stage), each $XDG_DATA_DIRS entry's
// corvane/, and the build tree's stage directory only for a program inside that build tree.
struct Resources {
    // The build this library was compiled in: its tree and its stage directory.
    struct BuildTree {
        std::string root;
        std::string stage;
    };
    static BuildTree compiledBuildTree();

    // The file when it exists; nothing is read.
    static std::optional<std::string> url(const std::string& name, const std::string& extension);
    // The same below a given program directory.
    static std::optional<std::string> url(const std::string& executableDir, const std::string& name,
                                          const std::string& extension);

    // The directories in search order for a program path (links resolved first).
    static std::vector<std::string>
    searchDirectories(const Environment& env, const std::string& executablePath, const BuildTree& build);
    // The first directory holding a regular file of that name.
    static std::optional<std::string> find(const std::string& fileName,
                                           const std::vector<std::string>& directories);
};

} // namespace corvane::app
