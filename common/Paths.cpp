/*
 * Composes path strings from the environment on each call and caches nothing, so a changed
 * variable shows in the next call. The defaults hang off the data and state directories, while the
 * log and pid paths of a given socket are cut from that socket's own path. Nothing here creates a
 * directory or checks that a path exists.
 */
#include "common/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvane::common {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, so 16384 bytes stand in.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A uid without an entry returns 0 and leaves found null, so the return code alone is not
    // enough.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    // Copied into a std::string here, since pw_dir points into buf, which dies on return.
    return found->pw_dir;
}

// $VAR when it is usable, else HOME joined with the fallback.
std::string xdgBase(const char* var, const char* fallback) {
    std::string base = env(var);
    return UsableXdgBase(base) ? base : join(HomeDirectory(), fallback);
}

// Keeps the slash, so "/run/a.sock" gives "/run/" and a bare "a.sock" gives "", and either can go
// straight before a file name.
std::string directoryPrefixOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool UsableXdgBase(const std::string& value) {
    return !value.empty() && value.front() == '/';
}

std::string HomeDirectory() {
    std::string home = env("HOME");
    if (home.empty()) {
        home = passwdHome();
    }
    if (home.empty()) {
        home = env("TMPDIR");
    }
    return home.empty() ? "/tmp" : home;
}

std::string DataDirectory() {
    return join(xdgBase("XDG_DATA_HOME", ".local/share"), "Corvane");
}
std::string StateDirectory() {
    return join(xdgBase("XDG_STATE_HOME", ".local/state"), "Corvane");
}

std::string DefaultSocketPath() {
    std::string s = env("CORVANE_SOCKET");
    return s.empty() ? join(DataDirectory(), "corvane.sock") : s;
}

std::string DefaultLogPath() {
    return join(StateDirectory(), "corvaned.log");
}

std::string DefaultStorePath() {
    return join(DataDirectory(), "store");
}
std::string DefaultRecordingsPath() {
    return join(DataDirectory(), "recordings");
}
std::string DefaultDecodersDirectory() {
    return join(DataDirectory(), "decoders");
}

std::string LogPathFor(const std::string& socket) {
    const std::string dir = directoryPrefixOf(socket);
    std::string base = socket.substr(dir.size());
    // Searching the base alone keeps a dot in a directory name: "/run/v1.2/corv" becomes
    // "/run/v1.2/corv.log".
    if (const auto dot = base.rfind('.'); dot != std::string::npos) {
        base.resize(dot);
    }
    return dir + base + ".log";
}

std::string PidPathFor(const std::string& socket) {
    return directoryPrefixOf(socket) + "corvaned.pid";
}

std::optional<std::string> SocketPathProblem(const std::string& socket) {
    // The terminating NUL needs the 108th byte of sun_path, so 107 passes and 108 is refused.
    if (socket.size() <= kMaxSocketPathBytes) {
        return std::nullopt;
    }
    return "socket path " + socket + " is " + std::to_string(socket.size()) +
           " bytes long; a Unix socket path holds at most " + std::to_string(kMaxSocketPathBytes);
}

} // namespace corvane::common
