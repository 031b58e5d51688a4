/*
 * Finds an installed resource file by starting from the running program's own location, so the
 * result doesn't depend on the working directory. A failed lookup at either step ends as an empty
 * optional.
 */
#include "CorvaneClient/Resources.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace corvane::app {

std::string currentExecutablePath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminating null, so the length comes from n. A result that fills the
    // buffer may be cut short and counts as a failure.
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n))
                                                        : std::string();
}

std::optional<std::string> Resources::url(const std::string& name, const std::string& extension) {
    const std::string exe = currentExecutablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    return url(exe.substr(0, slash), name, extension);
}

std::optional<std::string> Resources::url(const std::string& executableDir, const std::string& name,
                                          const std::string& extension) {
    const std::string path = executableDir + "/../share/corvane/" + name + "." + extension;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes and a directory does not.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return path;
}

} // namespace corvane::app
