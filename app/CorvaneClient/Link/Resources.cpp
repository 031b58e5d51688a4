/*
 * Locates data files by building an ordered list of directories and returning the first path in
 * them that is a regular file. The search starts beside the running program, goes on through the
 * system data directories and may end at the build's stage directory. The environment, program
 * path and build tree are passed in as arguments, so the order can be worked out for other values
 * than those of the running process.
 */
#include "CorvaneClient/Link/Resources.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#ifndef CORVANE_BUILD_TREE
#define CORVANE_BUILD_TREE ""
#endif
#ifndef CORVANE_STAGE_TREE
#define CORVANE_STAGE_TREE ""
#endif

namespace corvane::app {

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a directory or a dangling
// link does not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// /usr/bin/app gives /usr/bin, /app gives /, and a name without a slash gives an empty string,
// which the caller skips.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Inside root by whole components, so /x/build2 is not inside /x/build.
bool inside(const std::filesystem::path& path, const std::string& root) {
    if (root.empty()) {
        return false;
    }
    std::error_code ec;
    // The program path normally has its links resolved, so root needs the same treatment before
    // the two can be compared as text. A failure counts as outside.
    std::string base = std::filesystem::weakly_canonical(root, ec).string();
    if (ec || base.empty()) {
        return false;
    }
    if (base.back() != '/') {
        base += '/';
    }
    return path.string().starts_with(base);
}

} // namespace

std::string currentExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the length sets the string's end. A result that fills the
    // buffer may be cut short and is given up as empty.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n))
                                                        : std::string();
}

Resources::BuildTree Resources::compiledBuildTree() {
    return {CORVANE_BUILD_TREE, CORVANE_STAGE_TREE};
}

std::optional<std::string> Resources::url(const std::string& name, const std::string& extension) {
    return find(name + "." + extension,
                searchDirectories(processEnvironment(), currentExecutablePath(), compiledBuildTree()));
}

std::optional<std::string> Resources::url(const std::string& executableDir, const std::string& name,
                                          const std::string& extension) {
    return find(name + "." + extension, {executableDir + "/../share/corvane"});
}

std::vector<std::string> Resources::searchDirectories(const Environment& env,
                                                      const std::string& executablePath,
                                                      const BuildTree& build) {
    std::vector<std::string> dirs;
    std::filesystem::path program;
    if (!executablePath.empty()) {
        std::error_code ec;
        program = std::filesystem::canonical(executablePath, ec);
        // If the links cannot be resolved, the path is used as given.
        if (ec) {
            program = executablePath;
        }
        const std::string dir = parentOf(program.string());
        if (!dir.empty()) {
            dirs.push_back(dir + "/../share/corvane");
        }
    }
    auto data = env.find("XDG_DATA_DIRS");
    const std::string list = data != env.end() && !data->second.empty()
                                 ? data->second
                                 : std::string("/usr/local/share:/usr/share");
    size_t at = 0;
    // For /a:/b, at runs 0, 3, 6 and stops because 6 is past the length of 5. The last entry has
    // no colon, so min puts its end at the end of the list.
    while (at <= list.size()) {
        const size_t colon = std::min(list.find(':', at), list.size());
        const std::string entry = list.substr(at, colon - at);
        // Relative entries are invalid in the XDG rules and would depend on the working directory.
        if (!entry.empty() && entry.front() == '/') {
            dirs.push_back(entry + "/corvane");
        }
        at = colon + 1;
    }
    // Added last, so files found earlier win, and a program outside the build tree does not pick
    // up the build's files.
    if (!build.stage.empty() && !program.empty() && inside(program, build.root)) {
        dirs.push_back(build.stage + "/share/corvane");
    }
    return dirs;
}

std::optional<std::string> Resources::find(const std::string& fileName,
                                           const std::vector<std::string>& directories) {
    for (const std::string& dir : directories) {
        const std::string path = dir + "/" + fileName;
        if (isRegularFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace corvane::app
