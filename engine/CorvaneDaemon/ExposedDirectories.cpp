/*
 * Warns when a directory the daemon keeps files in gives group or others any permission; it only
 * reports and changes no mode.
 */
#include "CorvaneDaemon/ExposedDirectories.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include <spdlog/logger.h>

namespace corvane::daemon {

std::optional<std::string> exposedDirectoryWarning(const KeptDirectory& directory) {
    struct stat info {};
    // A path that cannot be examined or is no directory gives no warning.
    if (::stat(directory.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    const unsigned mode = info.st_mode & 07777;
    if ((mode & 077) == 0)
        return std::nullopt;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    // Mode 0750 has a read bit in 044 and is "readable by"; 0711 has only execute bits and is
    // "open to".
    const char* how = (mode & 044) != 0 ? "readable by" : "open to";
    return directory.kind + " directory " + directory.path + " is " + how + " other users (mode " + octal +
           "); chmod 700 it to keep its files private";
}

void warnAboutExposedDirectories(const std::vector<KeptDirectory>& directories, spdlog::logger& log) {
    std::set<std::string> seen;
    for (const auto& directory : directories) {
        // A path listed under two kinds is reported once, under the first.
        if (!seen.insert(directory.path).second)
            continue;
        if (auto warning = exposedDirectoryWarning(directory))
            log.warn("{}", *warning);
    }
}

} // namespace corvane::daemon
