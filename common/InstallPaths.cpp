/*
 * Builds the unit's path from strings or the environment, and resolves the running program through
 * /proc. Neither path function checks that the unit exists.
 */
#include "common/InstallPaths.hpp"

#include "common/Paths.hpp"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace corvane::common {

std::string UserUnitPath(const std::string& configHome, const std::string& home) {
    const std::string config = UsableXdgBase(configHome) ? configHome : home + "/.config";
    return config + "/systemd/user/" + kUnitName;
}

std::string UserUnitPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset variable becomes an empty string, as std::string cannot be built from null.
    return UserUnitPath(config == nullptr ? std::string() : std::string(config), HomeDirectory());
}

std::optional<std::string> CurrentExecutablePath() {
    std::error_code error;
    const auto link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || link.empty()) {
        return std::nullopt;
    }
    // A deleted executable reads as "<path> (deleted)", which does not resolve: absent then.
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    // Copied into a string because the buffer ends with this call.
    return std::string(resolved);
}

} // namespace corvane::common
