/*
 * Works out where the daemon's files, decoder plug-ins and pidfile live, leaving the default
 * locations to the common path helpers. The shorter overloads look up the home directory or the
 * running executable and pass it to the full ones, whose results can thus be steered by argument.
 */
#include "CorvaneServer/DaemonPaths.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "CorvaneServer/DaemonEnvironment.hpp"
#include "common/InstallPaths.hpp"
#include "common/Paths.hpp"

namespace corvane::server {

std::string defaultDataDirectory() {
    return common::DataDirectory();
}
std::string defaultSocketPath() {
    return common::DefaultSocketPath();
}
std::string defaultStorePath() {
    return common::DefaultStorePath();
}
std::string defaultRecordingsPath() {
    return common::DefaultRecordingsPath();
}

std::string expandingTilde(const std::string& path, const std::string& home) {
    if (!path.starts_with("~/")) {
        return path;
    }
    // Dropping the slash avoids a double one, as substr(1) below keeps the slash after the tilde:
    // "~/a" with home "/h/" gives "/h/a", and with home "/" gives "/a".
    std::string base = home;
    if (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + path.substr(1);
}

std::string expandingTilde(const std::string& path) {
    return expandingTilde(path, common::HomeDirectory());
}

std::vector<std::string> decoderSearchPath(const std::vector<std::string>& configured,
                                           const std::optional<std::string>& executablePath) {
    std::vector<std::string> path = configured;
    for (auto& entry : decoderPathsFromEnvironment()) {
        path.push_back(std::move(entry));
    }
    path.push_back(common::DefaultDecodersDirectory());
    if (executablePath) {
        // The first parent_path drops the file name, the second its directory:
        // "/opt/c/bin/corvaned" gives "/opt/c".
        const auto installRoot = std::filesystem::path(*executablePath).parent_path().parent_path();
        path.push_back((installRoot / "libexec/corvane/decoders").string());
    }
    return path;
}

std::vector<std::string> decoderSearchPath(const std::vector<std::string>& configured) {
    return decoderSearchPath(configured, common::CurrentExecutablePath());
}

std::string pidfilePath(const std::string& socketPath, const std::optional<std::string>& configured) {
    if (configured) {
        return *configured;
    }
    std::error_code error;
    // With the error_code overload a failed lookup of the current directory does not throw
    // filesystem_error; the socket path is then used as given.
    auto absolute = std::filesystem::absolute(socketPath, error);
    return common::PidPathFor(error ? socketPath : absolute.string());
}

} // namespace corvane::server
