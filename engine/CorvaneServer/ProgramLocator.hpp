#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// Finds an executable by name: first in `directories`, then in `searchPath`.
struct ProgramLocator {
    std::vector<std::string> directories;
    std::vector<std::string> searchPath;

    // The first "<entry>/<name>" that is an executable regular file, empty entries skipped. An
    // empty name or one containing "/" is never looked up.
    std::optional<std::string> find(std::string_view name) const;

    // PATH split on ":", empty entries dropped (no trimming); empty when PATH is unset.
    static std::vector<std::string> environmentPath();
    // The daemon's own: the running executable's directory (none when unknown), then PATH.
    static ProgramLocator daemonDefault();

    friend bool operator==(const ProgramLocator&, const ProgramLocator&) = default;
};

} // namespace corvane::server
