/*
 * Starts, stops and reports on the daemon, either through the systemd user manager or by spawning
 * the binary directly. Whether the daemon runs is judged by a probe of its socket, not by the
 * pidfile. start and stop ask launchdOwnsDaemon which way applies, act, and then poll until the
 * socket or the process has changed state. On the direct way the pidfile beside the socket links a
 * start to a later stop, and a pid is checked to be a corvaned before it is signalled.
 */
#include "internal/cli/daemon/DaemonLifecycle.hpp"

#include "common/Paths.hpp"
#include "common/ThreadStart.hpp"
#include "internal/cli/daemon/LaunchAgent.hpp"
#include "internal/cli/shell/ProcPid.hpp"
#include "internal/cli/shell/parser/ErrorLine.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/systemd/RunAndWait.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ostream>

namespace corvane::tools::cli {

namespace {

using namespace std::chrono_literals;

// Shared by the waits in awaitDaemon, stopPid and stop. Two error messages spell out the five
// seconds as text, so they must change together with this value.
constexpr auto kStartWait = 5s;
// Limit for one probe inside a polling loop. The deadline is checked between probes, so a wait can
// run over by about this much.
constexpr auto kProbeTimeout = 1s;

std::string reason(int err) {
    return systemReason(err);
}

// Sleeps unless ctx ends first; false when it did.
bool pause(const Context& ctx, Clock::duration d) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is constantly false, so a spurious wakeup does not cut the sleep short.
    // Nothing notifies this local variable: the wait ends by time or by the stop token.
    cv.wait_for(lock, ctx.stopToken(), d, [] { return false; });
    return !ctx.stopToken().stop_requested();
}

Result<v1::GetStateResponse> probe(const App& app, const Context& ctx, Clock::duration limit) {
    // Dialling and the State call share one bounded context, so limit covers both together and not
    // each of them.
    const auto bounded = WithTimeout(ctx, limit).first;
    auto client = app.dial(bounded);
    if (!client.ok()) {
        return client.error();
    }
    auto state = client.value()->State(bounded);
    (void)client.value()->Close();
    return state;
}

std::string bracketed(const std::vector<std::string>& args) {
    return "[" + joinText(args, " ") + "]";
}

Result<std::string> runSystemctl(const App& app, const std::vector<std::string>& args) {
    // The fallback applies when PATH is unset; a PATH that is set but empty is used as it stands.
    const std::string program = findOnPath("systemctl", app.lookup("PATH").value_or("/usr/bin:/bin"));
    if (program.empty()) {
        return Error::text("systemctl " + bracketed(args) + ": executable file not found in $PATH: ");
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const systemd::RunOutcome r = systemd::runAndWait(argv);
    if (r.startError) {
        return Error::text("systemctl " + bracketed(args) + ": " + systemReason(*r.startError) + ": ");
    }
    if (r.status != 0) {
        // On failure both streams go into the message, without trailing newlines and spaces, so
        // the text can end a one-line error. On success the caller gets stdout alone, which the
        // unit parser reads.
        std::string out = r.output + r.errors;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return Error::text("systemctl " + bracketed(args) + ": " + ChildExit{r.status}.text() + ": " + out);
    }
    return r.output;
}

// A socket file of ours that nothing listens on any more.
bool staleSocket(const std::string& path) {
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link is not taken for a socket. The entry must
    // also belong to this user, since a true result lets the caller delete it.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    sockaddr_un addr{};
    // The path and its closing NUL must both fit. With the 108 bytes Linux gives sun_path, 107
    // characters pass and 108 do not.
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A refused connection means the file exists but nobody listens. Other failures, such as a
    // missing permission, say nothing about that and do not count as stale. errno is read here,
    // before close() can change it.
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

} // namespace

// Works on the text alone: "/run/x/sock" gives "/run/x", "/sock" gives "/", and a bare "sock"
// gives ".".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Prefixes the working directory and drops leading "./" parts, so "./bin/corv" in /srv becomes
// "/srv/bin/corv". Parts like ".." and symbolic links stay unresolved. An empty path stays empty,
// which callers read as unknown, and a relative path comes back unchanged when the working
// directory cannot be read.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::string rel = path;
    while (rel.rfind("./", 0) == 0) {
        rel.erase(0, 2);
    }
    // With a null buffer getcwd allocates the result itself, hence the free() below.
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
        return path;
    }
    std::string out = std::string(cwd) + "/" + rel;
    std::free(cwd);
    return out;
}

MaybeError makeDirectories(const std::string& dir, mode_t mode) {
    // Searching from position 1 skips the leading slash. "/a/b/c" creates "/a", then "/a/b", then
    // the whole path when no slash is left. Parts ending in a slash, from "a//b" or a trailing
    // one, are passed over.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
        if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            return Error::text("mkdir " + part + ": " + reason(errno));
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // mkdir reports EEXIST for a plain file as well, so the loop alone does not prove that the
    // last part is a directory.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Error::text("mkdir " + dir + ": " + reason(ENOTDIR));
    }
    return std::nullopt;
}

// Levels created here get mode 0700, but a directory that already exists keeps its mode and is
// judged by it: 0755 is accepted, 0775 is refused. The mode is reported, not corrected, so the
// user decides about the chmod.
MaybeError makePrivateDirectory(const std::string& dir) {
    if (MaybeError e = makeDirectories(dir, 0700)) {
        return e;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return Error::text("cannot inspect " + dir + ": " + reason(errno));
    }
    if (st.st_uid != ::geteuid()) {
        return Error::text(dir + " belongs to another user; the socket's directory must be private to the "
                                 "daemon's user");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error::text(dir +
                           " can be written by other users; the socket's directory must be private (chmod "
                           "700 " +
                           dir + ")");
    }
    return std::nullopt;
}

// Turns an unset variable into an empty string, so callers treat unset and empty alike.
std::string DaemonLifecycle::lookupEnv(const std::string& name) const {
    return app_.lookup(name).value_or("");
}

// The first source that yields something wins: --bin, the environment variable, the directory of
// corv, then PATH. The first two are returned unchecked, so a mistyped path shows up as a spawn
// error instead of silently running another binary.
Result<std::string> DaemonLifecycle::findDaemonBin() const {
    if (!flags_.bin.empty()) {
        return flags_.bin;
    }
    if (const std::string env = lookupEnv("CORVANE_DAEMON_BIN"); !env.empty()) {
        return env;
    }
    if (!app_.Executable.empty()) {
        const std::string beside = directoryOf(app_.Executable) + "/corvaned";
        struct stat st {};
        if (::stat(beside.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return beside;
        }
    }
    if (std::string found = findOnPath("corvaned", lookupEnv("PATH")); !found.empty()) {
        return found;
    }
    return Error::text(
        "corvaned not found: pass --bin, set $CORVANE_DAEMON_BIN, or put corvaned beside corv or on PATH");
}

std::string DaemonLifecycle::logPath() const {
    if (!flags_.log.empty()) {
        return flags_.log;
    }
    return app_.logFile.empty() ? common::DefaultLogPath() : app_.logFile;
}

// Derived from the socket path, so a daemon on another socket is not looked up through this one's
// pidfile.
std::string DaemonLifecycle::pidPath() const {
    return common::PidPathFor(socketPath());
}

std::string DaemonLifecycle::launchAgentPath() const {
    if (!app_.launchAgentPlist.empty()) {
        return app_.launchAgentPlist;
    }
    return common::UserUnitPath(lookupEnv("XDG_CONFIG_HOME"), common::HomeDirectory());
}

pid_t DaemonLifecycle::readPid() const {
    return readPidFile(pidPath());
}

// Returns the pid from the pidfile if it belongs to the daemon, otherwise 0. With info the pid
// must match what the daemon reported; without it the process must be running an executable named
// corvaned. A file that fails the test is deleted, so this lookup has a side effect: if the file
// says 4321 and the daemon reports 5000, the file goes and the result is 0.
pid_t DaemonLifecycle::ownedPid(const v1::DaemonInfo* info) const {
    const pid_t pid = readPid();
    if (pid == 0) {
        return 0;
    }
    const bool daemons = info != nullptr ? pid == info->pid() : exeBaseName(pid) == "corvaned";
    if (daemons) {
        return pid;
    }
    ::unlink(pidPath().c_str());
    return 0;
}

// Needs a full State reply, so a process that accepts the connection but does not answer counts as
// not reachable.
bool DaemonLifecycle::reachable(const Context& ctx) const {
    return probe(app_, ctx, kProbeTimeout).ok();
}

std::optional<v1::DaemonInfo> DaemonLifecycle::daemonInfo(const Context& ctx) const {
    auto state = probe(app_, ctx, kProbeTimeout);
    if (!state.ok()) {
        return std::nullopt;
    }
    // A reply without daemon details yields a default message with pid 0, which pidSuffix tests
    // for separately.
    return state->daemon();
}

MaybeError DaemonLifecycle::printDaemonInfo(const Context& ctx) const {
    const auto info = daemonInfo(ctx);
    // This is a new probe, so the daemon may have gone since the caller last reached it.
    if (!info) {
        return Error::text("corvaned stopped answering on " + socketPath() +
                           "; check with: corv daemon status");
    }
    return app_.printJSON(*info);
}

std::string DaemonLifecycle::pidSuffix(const Context& ctx) const {
    const auto info = daemonInfo(ctx);
    if (!info || info->pid() == 0) {
        return {};
    }
    return " (pid " + std::to_string(info->pid()) + ")";
}

Status DaemonLifecycle::systemctl(const Context& ctx, const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"--user"};
    full.insert(full.end(), args.begin(), args.end());
    // A callback set in app_ takes the place of the real systemctl and receives the same
    // arguments, including --user.
    if (app_.launchctlRun) {
        return app_.launchctlRun(ctx, full);
    }
    auto r = runSystemctl(app_, full);
    return r.ok() ? Status() : Status(r.error());
}

// systemctl show also succeeds for a unit it does not know, so an ok result means that the user
// manager answered, not that the unit exists. printJob and launchdOwnsDaemon look into the text
// for that.
Result<std::string> DaemonLifecycle::showUnit(const Context& ctx) const {
    return app_.launchctlPrint
               ? app_.launchctlPrint(ctx, kUnitName)
               : runSystemctl(app_, {"--user", "show", kUnitName, "-p", "LoadState", "-p", "UnitFileState",
                                     "-p", "ActiveState", "-p", "FragmentPath", "-p", "ExecStart"});
}

Result<std::string> DaemonLifecycle::printJob(const Context& ctx) const {
    Result<std::string> text = showUnit(ctx);
    if (!text.ok()) {
        return text;
    }
    if (!unitPresent(parseShow(text.value()))) {
        return Error::text(std::string(kUnitName) + " is neither enabled nor running");
    }
    return text;
}

bool DaemonLifecycle::launchAgentInstalled() const {
    struct stat st {};
    return ::stat(launchAgentPath().c_str(), &st) == 0;
}

bool DaemonLifecycle::launchdOwnsDaemon(const Context& ctx) const {
    // A unit file alone is not enough: in a container or a session without user systemd nothing would
    // run it (a failed install leaves one behind), so there the daemon is started directly.
    auto shown = showUnit(ctx);
    if (!shown.ok()) {
        return false;
    }
    // Either sign is enough once the manager has answered: a unit file at the expected path, or a
    // unit systemd itself reports as present.
    return launchAgentInstalled() || unitPresent(parseShow(shown.value()));
}

std::string DaemonLifecycle::appDaemonProgram(const Context& ctx) const {
    auto text = printJob(ctx);
    if (!text.ok()) {
        return {};
    }
    return appProgram(parseShow(text.value()), launchAgentPath());
}

std::string DaemonLifecycle::corvExecutable() const {
    return absolutePath(app_.Executable);
}

// Polls until the daemon answers, then reports it with verb. child is given when this process
// spawned the daemon and is null when systemd or an earlier start did. It is borrowed, and the
// caller must keep it alive during the call.
MaybeError DaemonLifecycle::awaitDaemon(const Context& ctx, DetachedChild* child,
                                        const std::string& verb) const {
    const auto deadline = Clock::now() + kStartWait;
    while (!reachable(ctx)) {
        if (MaybeError e = ctx.err()) {
            return e;
        }
        // Checked before the deadline, so a daemon that dies at once is reported with its exit
        // status and not after five seconds of waiting.
        if (child != nullptr) {
            if (const auto exit = child->exited()) {
                return Error::text("corvaned exited during startup (" + exit->text() +
                                   "). Look at its log: corv daemon logs (" + logPath() + ")");
            }
        }
        if (Clock::now() > deadline) {
            // A spawned child that never answered is killed, so a failed start leaves no process
            // behind. A daemon started by others is left alone.
            if (child != nullptr) {
                child->kill();
            }
            return Error::text("corvaned did not answer on " + socketPath() +
                               " within 5s. Look at its log: corv daemon logs (" + logPath() + ")");
        }
        if (!pause(ctx, 100ms)) {
            return Error::cancelled();
        }
    }
    if (child != nullptr) {
        // Written once the daemon answers, so this code records no pid for a failed start. If the
        // write fails the child is killed, and the command does not report a failure while its
        // daemon runs on.
        if (MaybeError e = writePidFile(pidPath(), child->pid())) {
            child->kill();
            return Error::wrap("write pidfile " + pidPath() + ": %w (stopped the daemon again)", *e);
        }
    }
    return reportStarted(ctx, verb);
}

MaybeError DaemonLifecycle::reportStarted(const Context& ctx, const std::string& verb) const {
    if (app_.JSON) {
        return printDaemonInfo(ctx);
    }
    *app_.Stdout << verb << pidSuffix(ctx) << "; check with: corv daemon status\n";
    return flushed(*app_.Stdout);
}

MaybeError DaemonLifecycle::stopPid(const Context& ctx, pid_t pid) const {
    // The identity check, the signal and the liveness polls all go through this one handle, while
    // the bare pid serves for messages and the zombie test.
    const PidHandle process(pid);
    // Whatever answers on the socket names the pid, so only a corvaned of ours is signalled.
    if (process.valid() && !process.isOurDaemon()) {
        return Error::text("refusing to signal pid " + std::to_string(pid) +
                           ": it is not a corvaned of this user (socket " + socketPath() +
                           "); nothing was signalled");
    }
    // An invalid handle is treated as ESRCH, so the user gets the same message as for a process
    // that no longer exists.
    if (const int err = process.valid() ? process.signal(SIGTERM) : ESRCH; err != 0) {
        const std::string p = std::to_string(pid);
        return Error::text("cannot signal the daemon (pid " + p + "): " + reason(err) +
                           ". Check what that process is with: ps -p " + p);
    }
    const auto deadline = Clock::now() + kStartWait;
    for (int polls = 0;; ++polls) {
        // A zombie has exited but has not been reaped by its parent, so it counts as gone. That
        // test runs on the first poll and on each tenth after it, about twice a second with the 50
        // ms pause.
        if (!process.alive() || (polls % 10 == 0 && isZombie(pid))) {
            break;
        }
        // There is no step up to SIGKILL, since the daemon may still be writing. The pidfile also
        // stays, so a later stop can find the process.
        if (Clock::now() > deadline) {
            return Error::text(
                "the daemon (pid " + std::to_string(pid) +
                ") has not exited yet; it may be finishing a write. Check with: corv daemon status");
        }
        if (!pause(ctx, 50ms)) {
            return Error::cancelled();
        }
    }
    ::unlink(pidPath().c_str());
    return std::nullopt;
}

// Having nothing to stop is a success here, not an error. With --json stdout carries one message
// holding the socket path, and the sentence moves to stderr.
MaybeError DaemonLifecycle::reportNotRunningForStop() const {
    const std::string socket = socketPath();
    std::ostream* out = app_.Stdout;
    if (app_.JSON) {
        v1::DaemonInfo only;
        only.set_socket_path(socket);
        if (MaybeError e = app_.printJSON(only)) {
            return e;
        }
        out = app_.Stderr;
    }
    // Only a socket of ours that refuses connections is removed: the path may name any file.
    if (staleSocket(socket) && ::unlink(socket.c_str()) == 0) {
        *out << "not running; removed the stale socket " << socket << ". Start it with: corv daemon start\n";
    } else {
        *out << "not running. Start it with: corv daemon start\n";
    }
    return flushed(*out);
}

// The steps run from cheap to binding: a daemon that answers is reported, one under systemd is
// handed to systemctl, and only then is a binary looked up and spawned.
MaybeError DaemonLifecycle::start(const Context& ctx) const {
    if (reachable(ctx)) {
        return reportStarted(ctx, "already running");
    }
    if (launchdOwnsDaemon(ctx)) {
        // restart also helps when the unit is active but its daemon does not answer; a plain start
        // would leave an active unit as it is.
        if (Status s = systemctl(ctx, {"restart", kUnitName}); !s.ok()) {
            return s.error();
        }
        return awaitDaemon(ctx, nullptr, "started corvaned");
    }
    auto bin = findDaemonBin();
    if (!bin.ok()) {
        return bin.error();
    }
    const std::string log = logPath();
    const std::string socket = socketPath();
    if (MaybeError e = makeDirectories(directoryOf(log), 0755)) {
        return e;
    }
    if (MaybeError e = makePrivateDirectory(directoryOf(socket))) {
        return e;
    }
    // A corvaned named in the pidfile may still be starting up, and another start may have
    // finished since the first probe. Spawning now could give two daemons for one socket, so this
    // waits for the existing one, with no child to kill.
    if (ownedPid(nullptr) != 0 || reachable(ctx)) {
        return awaitDaemon(ctx, nullptr, "already running");
    }
    std::vector<std::string> argv = {bin.value(), "--socket", socket, "--pidfile", pidPath()};
    // The path is made absolute so that it does not depend on the daemon's working directory. When
    // it is unknown the option is left out.
    if (const std::string corv = corvExecutable(); !corv.empty()) {
        argv.insert(argv.end(), {"--corv", corv});
    }
    // O_APPEND keeps what earlier runs wrote and puts new output after it.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (logFd < 0) {
        return Error::text("open " + log + ": " + reason(errno));
    }
    // A reaper that cannot start is no fault of the binary: its failure is told as it is.
    bool noReaper = false;
    // Wraps thread creation to note whether that was what failed, and rethrows so that spawn still
    // sees the error. The flag is captured by reference, so this function must not be used after
    // start() returns.
    const common::ThreadStart start = [this, &noReaper](std::function<void()> entry) {
        try {
            return common::startThread(app_.threadStart, std::move(entry));
        } catch (...) {
            noReaper = true;
            throw;
        }
    };
    auto child = DetachedChild::spawn(argv, logFd, start);
    ::close(logFd);
    if (!child.ok() && noReaper) {
        return Error::text("corvaned was not started: " + child.error().message());
    }
    if (!child.ok()) {
        return Error::text("cannot run the daemon binary " + bin.value() + ": " + child.error().message() +
                           ". Pass --bin, set $CORVANE_DAEMON_BIN, or put corvaned on PATH");
    }
    // The child object is owned by the result and stays alive until awaitDaemon has returned.
    return awaitDaemon(ctx, child.value().get(), "started corvaned");
}

MaybeError DaemonLifecycle::stop(const Context& ctx) const {
    // Asked before anything is stopped, because afterwards nobody can answer; the JSON output at
    // the end uses this copy.
    const auto info = daemonInfo(ctx);
    if (launchdOwnsDaemon(ctx)) {
        if (!info) {
            return reportNotRunningForStop();
        }
        // With --no-block systemctl returns once the job is queued. The loop below does the
        // waiting, so it can keep its own deadline and react to cancellation.
        if (Status s = systemctl(ctx, {"--no-block", "stop", kUnitName}); !s.ok()) {
            return s.error();
        }
        const auto deadline = Clock::now() + kStartWait;
        while (reachable(ctx)) {
            if (Clock::now() > deadline) {
                return Error::text("daemon still answering on " + socketPath() + " after 5 s");
            }
            if (!pause(ctx, 100ms)) {
                return Error::cancelled();
            }
        }
    } else {
        // The pidfile comes first and the pid reported over the socket second, which covers a
        // daemon whose pidfile is missing or wrong. If neither gives a pid there is nothing to
        // stop.
        pid_t pid = ownedPid(info ? &*info : nullptr);
        if (pid == 0 && info) {
            pid = static_cast<pid_t>(info->pid());
        }
        if (pid == 0) {
            return reportNotRunningForStop();
        }
        if (MaybeError e = stopPid(ctx, pid)) {
            return e;
        }
    }
    if (!app_.JSON) {
        *app_.Stdout << "stopped\n";
        return flushed(*app_.Stdout);
    }
    if (info) {
        return app_.printJSON(*info);
    }
    // Reached when the pidfile led to a process that did not answer on the socket, so the path is
    // all that is known.
    v1::DaemonInfo only;
    only.set_socket_path(socketPath());
    return app_.printJSON(only);
}

// Leading zero units are left out but inner ones stay: 45 gives "45s", 65 gives "1m5s", 3600 gives
// "1h0m0s". Hours do not roll over into days, so 90000 gives "25h0m0s". A negative span, as when
// the clock was set back, becomes "0s".
std::string DaemonLifecycle::uptimeText(int64_t s) {
    if (s < 0) {
        s = 0;
    }
    const int64_t h = s / 3600;
    const int64_t m = (s % 3600) / 60;
    const int64_t sec = s % 60;
    if (h > 0) {
        return std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(sec) + "s";
    }
    if (m > 0) {
        return std::to_string(m) + "m" + std::to_string(sec) + "s";
    }
    return std::to_string(sec) + "s";
}

// The current time is a parameter, so the same input gives the same line. The nanosecond
// difference is cut to whole seconds, so 1.9 s shows as "1s".
std::string DaemonLifecycle::statusLine(const ui::Style& st, const v1::GetStateResponse& state,
                                        int64_t nowNs) {
    if (!state.has_daemon()) {
        return st.Ok("running") + "  (no info)";
    }
    const auto& d = state.daemon();
    return st.Ok("running") + "  " + d.version() + "  " + st.Label("pid") + " " + std::to_string(d.pid()) +
           "  " + st.Label("up") + " " + uptimeText((nowNs - d.started_at_ns()) / 1000000000) + "  " +
           st.Label("socket") + " " + st.Muted(d.socket_path());
}

MaybeError DaemonLifecycle::status(const Context& ctx) const {
    // Allows twice the time of a polling probe, since this single answer decides the exit code.
    auto state = probe(app_, ctx, 2s);
    if (state.ok()) {
        if (app_.JSON) {
            return app_.printJSON(state->daemon());
        }
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        *app_.Stdout << statusLine(app_.Style, state.value(), now) << '\n';
        return flushed(*app_.Stdout);
    }
    const Error e = app_.notRunning(state.error());
    const ExitError* x = e.find<ExitError>();
    // Errors that notRunning does not class as "not running" are passed on, so a script does not
    // mistake another failure for a stopped daemon.
    if (x == nullptr || x->code != kExitNotRunning) {
        return e;
    }
    if (app_.JSON) {
        v1::DaemonInfo only;
        only.set_socket_path(socketPath());
        if (MaybeError p = app_.printJSON(only)) {
            return p;
        }
    } else {
        *app_.Stdout << inkMessage(app_.Style, app_.notRunningMessage()) << '\n';
        if (MaybeError p = flushed(*app_.Stdout)) {
            return p;
        }
    }
    // The message is already on stdout, so the error carries the exit code and no text.
    return Error::exit(kExitNotRunning, "");
}

} // namespace corvane::tools::cli
