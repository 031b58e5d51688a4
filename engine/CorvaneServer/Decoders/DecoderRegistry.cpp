/*
 * Finds the installed decoders by walking the search path, reading each manifest and resolving the
 * program it names. A decoder is listed only if its directory, manifest and program can be written
 * by no one but this user or root, and the first one found under a name hides later ones. Nothing
 * is cached: scan reads the disk on every call, and find runs a whole scan. What fails a check is
 * logged and skipped, so one bad decoder does not hide the others.
 */
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include <google/protobuf/util/json_util.h>
#include <spdlog/logger.h>

#include "CorvaneServer/Decoders/LoggedOnce.hpp"
#include "CorvaneServer/ProgramLocator.hpp"
#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {

namespace {

// stat follows links, so a link to a directory counts as one.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular-file test matters because directories usually carry the execute bit as well.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

// Compares text, so both paths must already be resolved and the root must not end in a slash.
// Under /opt/dec, /opt/dec/run is inside; /opt/decoy/run is not, because the character after the
// prefix is not a slash, and neither is /opt/dec itself.
bool inside(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

} // namespace

DecoderRegistry::DecoderRegistry(std::vector<std::string> searchPath,
                                 std::vector<std::string> programDirectories)
    : searchPath_(std::move(searchPath)), programDirectories_(std::move(programDirectories)),
      log_(engine::logger("corvane.decoders")), shadowsLogged_(std::make_shared<LoggedOnce>()) {
    // A program directory /usr/local/bin gives the install root /usr/local/libexec/corvane. One
    // that does not exist is left out without a word.
    for (const std::string& directory : programDirectories_) {
        if (auto root = realPath(directory + "/../libexec/corvane"))
            installRoots_.push_back(*root);
    }
}

std::optional<v1::DecoderManifest> DecoderRegistry::parseManifest(std::string_view text, std::string& error) {
    v1::DecoderManifest manifest;
    google::protobuf::util::JsonParseOptions options;
    // Lets a manifest with fields this daemon does not know still load.
    options.ignore_unknown_fields = true;
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(text.data(), text.size()), &manifest, options);
    if (!status.ok()) {
        error = std::string(status.message());
        return std::nullopt;
    }
    return manifest;
}

std::vector<DecoderRegistry::Installed> DecoderRegistry::scan() const {
    std::vector<Installed> found;
    std::set<std::string> taken;
    for (const std::string& root : searchPath_) {
        for (const std::string& directory : candidates(root)) {
            auto installed = read(directory);
            if (!installed)
                continue;
            // The order of the search path decides who wins a name, then the byte order of the
            // directory names. The shadowing is logged once per directory, since scan runs
            // repeatedly.
            if (taken.insert(installed->manifest.name()).second) {
                found.push_back(std::move(*installed));
            } else if (shadowsLogged_->first(directory)) {
                log_->debug("decoder {} in {} is shadowed by an earlier one", installed->manifest.name(),
                            directory);
            }
        }
    }
    return found;
}

std::optional<DecoderRegistry::Installed> DecoderRegistry::find(std::string_view name) const {
    // Names are unique in a scan's result, so the first match is the only one, and it can be moved
    // out of the temporary list.
    for (Installed& installed : scan()) {
        if (installed.manifest.name() == name)
            return std::move(installed);
    }
    return std::nullopt;
}

std::vector<std::string> DecoderRegistry::candidates(const std::string& root) const {
    std::vector<std::string> directories;
    // "/a/b/" becomes "/a/b" so that joined paths have no double slash; a bare "/" is kept, or it
    // would become empty.
    const std::string base = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
    struct stat info {};
    // A search path entry may itself be a decoder, and then it comes before its subdirectories.
    if (::stat((base + "/manifest.json").c_str(), &info) == 0)
        directories.push_back(base);
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr)
        return directories;
    // readdir gives no fixed order, so the names are collected and sorted to make shadowing come
    // out the same each time.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    // Byte order is code-point order for UTF-8.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = base + "/" + name;
        if (isDirectory(path))
            directories.push_back(std::move(path));
    }
    return directories;
}

// Returns the warning to log, or nothing when there is no objection.
std::optional<std::string> DecoderRegistry::notPrivate(const std::string& manifestPath,
                                                       const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Root may own a file too, as with a system-wide install. Mode 0755 passes, while 0775 is
    // refused for its group write bit.
    const bool owned = info.st_uid == ::geteuid() || info.st_uid == 0;
    if (owned && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return manifestPath + ": " + path + " is not private to this user (owner " + std::to_string(info.st_uid) +
           ", mode " + mode + "); skipping";
}

// The checks go from the directory inward, and the manifest is parsed only after its ownership and
// mode have passed. A directory without a readable manifest is skipped silently, because
// candidates lists every subdirectory.
std::optional<DecoderRegistry::Installed> DecoderRegistry::read(const std::string& directory) const {
    const std::string manifestPath = directory + "/manifest.json";
    const auto text = readTextFile(manifestPath);
    if (!text)
        return std::nullopt;
    // Whoever can write these chooses what the daemon runs.
    for (const std::string& path : {directory, manifestPath}) {
        if (auto warning = notPrivate(manifestPath, path)) {
            log_->warn("{}", *warning);
            return std::nullopt;
        }
    }
    std::string error;
    auto manifest = parseManifest(*text, error);
    if (!manifest) {
        log_->warn("{}: manifest does not parse ({}); skipping", manifestPath, error);
        return std::nullopt;
    }
    if (manifest->name().empty()) {
        log_->warn("{}: manifest has no name; skipping", manifestPath);
        return std::nullopt;
    }
    const auto executable = resolve(manifest->executable(), directory);
    if (!executable) {
        log_->warn("{}: {} names no executable this daemon can find; skipping", manifestPath,
                   manifest->name());
        return std::nullopt;
    }
    // resolve returns the real path, so this looks at the program itself and not at a link to it.
    if (auto warning = notPrivate(manifestPath, *executable)) {
        log_->warn("{}", *warning);
        return std::nullopt;
    }
    const bool own = ownProgram(*executable, directory);
    return Installed{std::move(*manifest), directory, *executable, own};
}

// Tells whether the program belongs to the decoder or to the install tree rather than elsewhere on
// the system. The executable path must already be resolved; the directory is resolved here because
// it may be a link.
bool DecoderRegistry::ownProgram(const std::string& executablePath, const std::string& directory) const {
    const auto home = realPath(directory);
    if (home && inside(executablePath, *home))
        return true;
    for (const std::string& root : installRoots_) {
        if (inside(executablePath, root))
            return true;
    }
    return false;
}

std::optional<std::string> DecoderRegistry::resolve(const std::string& executable,
                                                    const std::string& directory) const {
    if (executable.empty())
        return std::nullopt;
    // An absolute path may point anywhere, and read still checks who can write to the file.
    if (executable.front() == '/')
        return isExecutableFile(executable) ? realPath(executable) : std::nullopt;
    const std::string joined = directory + "/" + executable;
    if (isExecutableFile(joined)) {
        // A relative name may not lead out of the decoder's own directory, except into the install
        // tree's programs, where a staged decoder may link.
        const auto resolved = realPath(joined);
        const auto home = realPath(directory);
        if (!resolved || !home)
            return std::nullopt;
        if (inside(*resolved, *home))
            return resolved;
        for (const std::string& root : installRoots_) {
            if (inside(*resolved, root))
                return resolved;
        }
        // A name that is present here but leads elsewhere is refused outright, not looked up among
        // the program directories.
        return std::nullopt;
    }
    // Reached only when the decoder's directory has no executable of that name, so a decoder's own
    // program wins over one elsewhere with the same name.
    const ProgramLocator locator{programDirectories_, ProgramLocator::environmentPath()};
    if (auto found = locator.find(executable))
        return realPath(*found);
    return std::nullopt;
}

} // namespace corvane::server
