#pragma once

#include <optional>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace corvane::daemon {

// A directory the daemon keeps the user's files in, named by what it holds ("store", "data").
struct KeptDirectory {
    std::string kind;
    std::string path;
};

// The warning for an existing directory that group or other users may read or enter, naming its
// mode; none when it is private, absent or cannot be inspected.
std::optional<std::string> exposedDirectoryWarning(const KeptDirectory& directory);

// Logs one warning for each exposed directory, once for a path given under several kinds. The daemon
// only warns: these directories may be the user's own, set up on purpose.
void warnAboutExposedDirectories(const std::vector<KeptDirectory>& directories, spdlog::logger& log);

} // namespace corvane::daemon
