/*
 * Drives the daemon's systemd user unit by running systemctl with a time bound and reading its
 * output, exit status and error text. Status is worked out by static functions from a captured
 * `show`, apart from the code that runs the command, so the rules can be exercised on plain text.
 * Registration writes a unit file where needed and then has systemd load and start it. A restart
 * first compares the pid on the socket with the unit's own pid. Nothing is cached between calls:
 * only the configuration is held, and each answer is read afresh.
 */
#include "Session/EngineAgent.hpp"

#include "CorvaneClient/Link/Resources.hpp"
#include "common/DataFile.hpp"
#include "common/InstallPaths.hpp"
#include "common/Paths.hpp"
#include "pkg/systemd/UserUnit.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvane::app {

namespace {

namespace fs = std::filesystem;

std::string withoutTrailingSpace(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// Resolves symlinks in the part of the path that exists and normalises the rest, so a unit file
// not yet written can still be compared. On an error the path comes back as given.
std::string canonicalOr(const std::string& path) {
    std::error_code ec;
    const auto c = fs::weakly_canonical(path, ec);
    return ec ? path : c.string();
}

bool regularFile(const std::string& path) {
    // stat follows symlinks, so a link to a regular file counts as one.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string secondsText(std::chrono::milliseconds d) {
    // The cast truncates: 5000 ms reads "5", and 1500 ms would read "1".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// The words of a `systemctl show` that did not answer: its own, else how it ended.
std::string failedShow(const RunOutcome& show, std::chrono::milliseconds bound) {
    if (show.timedOut) {
        return "systemctl show did not finish in " + secondsText(bound) + " s";
    }
    const std::string words = withoutTrailingSpace(show.errors);
    return words.empty() ? "systemctl show exited " + std::to_string(show.status) : words;
}

} // namespace

EngineAgent::Config EngineAgent::current(const Environment& environment) {
    Config c;
    c.environment = environment;
    const std::string exe = currentExecutablePath();
    // Cuts at the last slash: /opt/x/bin/app gives /opt/x/bin, with no trailing slash, which is
    // why callers append "/corv" and the like.
    c.executableDir = exe.substr(0, exe.rfind('/'));
    c.socketPath = common::DefaultSocketPath();
    c.logPath = common::DefaultLogPath();
    c.uid = ::getuid();
    return c;
}

EngineAgent::EngineAgent(Config config) : config_(std::move(config)) {}

RunOutcome EngineAgent::systemctl(std::vector<std::string> args, std::chrono::milliseconds bound) const {
    args.insert(args.begin(), {"systemctl", "--user"});
    return tools::systemd::runAndWait(args, bound);
}

std::string EngineAgent::registeredUnitPath() const {
    const Environment& env = config_.environment;
    auto data = env.find("XDG_DATA_HOME");
    std::string base;
    // The value counts only when it is an absolute path; an unset, empty or relative one falls
    // through to HOME, and an unset or empty HOME to common::HomeDirectory().
    if (data != env.end() && !data->second.empty() && data->second.front() == '/') {
        base = data->second;
    } else {
        auto home = env.find("HOME");
        base = (home != env.end() && !home->second.empty() ? home->second : common::HomeDirectory()) +
               "/.local/share";
    }
    return base + "/systemd/user/" + common::kUnitName;
}

bool EngineAgent::onSearchPath() const {
    // The resolved directory is tested, so an app started through a symlink is judged by where it
    // really lies.
    const std::string dir = canonicalOr(config_.executableDir);
    return dir.starts_with("/usr/bin") || dir.starts_with("/usr/local/bin");
}

std::vector<std::string> EngineAgent::appUnits() const {
    // Both are resolved because statusFrom resolves the FragmentPath before comparing; an
    // unresolved entry would miss whenever a directory on the way is a symlink.
    return {canonicalOr(registeredUnitPath()), canonicalOr(DaemonAgent::bundledUnit(config_.executableDir))};
}

bool EngineAgent::bundledUnitExists() const {
    return regularFile(DaemonAgent::bundledUnit(config_.executableDir));
}

// The order of the tests matters: a failed query ends at once, a mask wins over the rest, then
// comes a loaded and enabled unit, and only the remainder depends on whether the bundled unit
// exists.
DaemonAgent::Status EngineAgent::statusFrom(const RunOutcome& show, const std::vector<std::string>& appUnits,
                                            bool shippedExists) {
    using Status = DaemonAgent::Status;
    // No user manager to ask: nothing the app could register either.
    if (!show.succeeded()) {
        return Status::notFound;
    }
    const auto props = tools::systemd::parseShow(show.output);
    const auto get = [&](const char* key) {
        // A property missing from the output reads as empty, which matches none of the states
        // below.
        auto it = props.find(key);
        return it == props.end() ? std::string() : it->second;
    };
    const std::string load = get("LoadState");
    const std::string file = get("UnitFileState");
    if (load == "masked" || file == "masked" || file == "masked-runtime") {
        return Status::requiresApproval;
    }
    const std::string fragment = get("FragmentPath");
    // A unit of the same name loaded from elsewhere is not the app's. With LoadState=loaded and
    // UnitFileState=enabled but a FragmentPath outside appUnits, the answer is notRegistered if
    // the bundled unit exists, else notFound.
    const bool ours = !fragment.empty() &&
                      std::find(appUnits.begin(), appUnits.end(), canonicalOr(fragment)) != appUnits.end();
    if (load == "loaded" && ours &&
        (file == "enabled" || file == "enabled-runtime" || file == "linked" || file == "linked-runtime")) {
        return Status::enabled;
    }
    return shippedExists ? Status::notRegistered : Status::notFound;
}

std::optional<int64_t> EngineAgent::mainPid(const RunOutcome& show) {
    if (!show.succeeded()) {
        return std::nullopt;
    }
    const auto props = tools::systemd::parseShow(show.output);
    auto it = props.find("MainPID");
    if (it == props.end()) {
        return std::nullopt;
    }
    int64_t pid = 0;
    const std::string& v = it->second;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), pid);
    // The whole value must be a positive number: "4100" gives 4100, while "41x" stops early and
    // gives none. systemd prints 0 when the unit has no main process, so that gives none too.
    if (ec != std::errc() || end != v.data() + v.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

DaemonAgent::Status EngineAgent::status() const {
    const RunOutcome show =
        systemctl({"show", "-p", "LoadState,UnitFileState,FragmentPath,MainPID", common::kUnitName},
                  config_.statusBound);
    return statusFrom(show, appUnits(), bundledUnitExists());
}

std::optional<std::string> EngineAgent::writableByOthers(const std::string& path, uid_t uid) {
    const auto othersChange = [uid](const struct stat& st) {
        // Group write counts as well as world write: a directory with mode 0775 is reported even
        // when uid owns it.
        return (st.st_uid != uid && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    };
    // Resolving first means the walk climbs the real directories rather than those a symlink was
    // reached through.
    fs::path at = fs::path(canonicalOr(path));
    struct stat below {};
    bool haveBelow = false;
    while (true) {
        struct stat st {};
        // An entry that cannot be examined, a missing file among them, is reported like one others
        // could change.
        if (::lstat(at.c_str(), &st) != 0) {
            return at.string();
        }
        if (othersChange(st)) {
            // A sticky directory (/tmp) lets others add entries but not replace the one below.
            const bool stickyPass = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && haveBelow &&
                                    (below.st_uid == uid || below.st_uid == 0) &&
                                    (st.st_uid == uid || st.st_uid == 0);
            // For /tmp, owned by root with mode 1777, the walk goes on when the entry below is
            // uid's or root's. The starting path has nothing below it, so it gets no such pass.
            if (!stickyPass) {
                return at.string();
            }
        }
        below = st;
        haveBelow = true;
        // The root is its own parent, so the loop has to end here, after the root itself was
        // checked.
        if (at == at.root_path()) {
            return std::nullopt;
        }
        at = at.parent_path();
    }
}

std::optional<std::string> EngineAgent::unsafePath() const {
    return writableByOthers(corvanedPath(), config_.uid);
}

void EngineAgent::registerUnit() const {
    // A tree on the search path gets no written unit, and registration goes straight to systemctl.
    if (!onSearchPath()) {
        auto text = tools::systemd::unitFile(corvanedPath(), config_.executableDir + "/corv", config_.socketPath,
                                         config_.logPath);
        if (!text) {
            throw std::runtime_error(text.error().message());
        }
        common::writeFileAtomic(registeredUnitPath(), ".com.quenlo.daemon.service.", *text);
    }
    // The reload comes first so that the manager knows the file just written before enabling it.
    // The first command that fails throws, so enable does not run after a failed reload.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"daemon-reload"},
          std::vector<std::string>{"enable", "--now", common::kUnitName}}) {
        const RunOutcome r = systemctl(args, config_.commandBound);
        if (r.startError) {
            throw std::runtime_error("systemctl could not be run");
        }
        if (r.timedOut) {
            throw std::runtime_error("systemctl " + args.front() + " did not finish in " +
                                     secondsText(config_.commandBound) + " s");
        }
        if (r.status != 0) {
            const std::string words = withoutTrailingSpace(r.errors);
            throw std::runtime_error(
                words.empty() ? "systemctl " + args.front() + " exited " + std::to_string(r.status) : words);
        }
    }
}

std::optional<int64_t> EngineAgent::answeringPid(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which leaves room for the closing zero. On Linux
    // the array has 108 bytes, so 107 is the longest path taken.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    // Non-blocking, so a connect to a listener with a full backlog returns EAGAIN at once instead
    // of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<int64_t> pid;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t length = sizeof peer;
        // For a connected client the peer credentials are those of the listening side. A failed
        // read gives 0, not none, because something did accept the connection.
        pid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
    } else if (errno == EAGAIN) {
        pid = 0; // a listener whose backlog is full
    }
    ::close(fd);
    return pid;
}

std::optional<std::string> EngineAgent::kickstart() const {
    // Taken before the socket is probed, but a failure other than not starting matters only if a
    // daemon answers; with nothing there the restart is still tried.
    const RunOutcome show = systemctl({"show", "-p", "MainPID", common::kUnitName}, config_.statusBound);
    if (show.startError) {
        return "systemctl could not be run";
    }
    // A daemon started by hand keeps the socket: the unit's new one would exit at once. Nothing
    // answering (the unit's daemon exited, or never started) is what a restart is for, and so is a
    // listener whose pid cannot be read: nothing says it is not the unit's.
    const std::optional<int64_t> answering = answeringPid(config_.socketPath);
    if (answering && *answering != 0) {
        if (!show.succeeded()) {
            // Without the unit's pid the daemon that answers cannot be told apart.
            return failedShow(show, config_.statusBound);
        }
        const std::optional<int64_t> unitPid = mainPid(show);
        // With MainPID=4100, an answer from 4100 goes on to the restart and one from 4200 is
        // refused. A unit without a running process has no pid, so any known pid on the socket is
        // refused as well.
        if (!unitPid || *answering != *unitPid) {
            return "the daemon on " + config_.socketPath +
                   " was not started by the systemd unit; stop it with corv daemon stop";
        }
    }
    const RunOutcome r = systemctl({"restart", common::kUnitName}, config_.restartBound);
    if (r.startError) {
        return "systemctl could not be run";
    }
    if (r.timedOut) {
        return "systemctl restart did not finish in " + secondsText(config_.restartBound) + " s";
    }
    if (r.status != 0) {
        return "systemctl restart exited " + std::to_string(r.status);
    }
    return std::nullopt;
}

} // namespace corvane::app
