/*
 * Resolves a bare program name to a path by probing candidate files in order. daemonDefault fills
 * the two lists, taking the second from environmentPath, and find probes the file system on each
 * call, so a program installed later is still found, while a later change of PATH is not seen by
 * an existing locator.
 */
#include "CorvaneServer/ProgramLocator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "CorvaneServer/DaemonPaths.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "common/InstallPaths.hpp"

namespace corvane::server {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because X_OK also succeeds on a directory that can be
    // searched.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> ProgramLocator::find(std::string_view name) const {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    for (const auto* list : {&directories, &searchPath}) {
        for (const auto& entry : *list) {
            if (entry.empty()) {
                continue;
            }
            std::string candidate = entry + "/" + std::string(name);
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> ProgramLocator::environmentPath() {
    std::vector<std::string> entries;
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return entries;
    }
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (const auto entry = rest.substr(0, colon); !entry.empty()) {
            entries.emplace_back(entry);
        }
        // Without a colon the rest is the last entry and is consumed whole, which ends the loop;
        // "/bin::/opt" yields "/bin" and "/opt".
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return entries;
}

ProgramLocator ProgramLocator::daemonDefault() {
    ProgramLocator locator;
    if (const auto executable = common::CurrentExecutablePath()) {
        locator.directories.push_back(parentDirectory(*executable));
    }
    locator.searchPath = environmentPath();
    return locator;
}

} // namespace corvane::server
