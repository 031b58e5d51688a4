// daemon/: corv daemon (start, stop, status, logs, the user service) and the process plumbing only
// it needs. It uses shell/ and tools/pkg/.
#pragma once

#include "internal/cli/shell/DetachedSpawn.hpp"
#include "internal/cli/shell/parser/App.hpp"

#include <corvane/v1/control.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The flags of one corv daemon invocation, shared by its subcommands.
struct DaemonFlags {
    std::string bin;
    std::string log;
    bool follow = false;
};

// corv daemon start, stop, status, logs, install and uninstall, with the probes and pid rules they
// share. The daemon is either the systemd user unit's (started and stopped through systemctl --user)
// or a process corv spawned itself, found through the pidfile beside the socket.
class DaemonLifecycle {
public:
    DaemonLifecycle(App& app, const DaemonFlags& flags) : app_(app), flags_(flags) {}

    Result<std::string> findDaemonBin() const;
    std::string socketPath() const { return app_.socketPath(); }
    std::string logPath() const;
    std::string pidPath() const;
    std::string launchAgentPath() const;
    // The pidfile's pid when it names a live process; 0 otherwise.
    pid_t readPid() const;
    // The pidfile's pid when it is the daemon's (equal to info's pid, or else a corvaned); a pidfile
    // naming another process is removed. 0 when none.
    pid_t ownedPid(const v1::DaemonInfo* info) const;

    bool reachable(const Context& ctx) const;
    std::optional<v1::DaemonInfo> daemonInfo(const Context& ctx) const;
    MaybeError printDaemonInfo(const Context& ctx) const;
    std::string pidSuffix(const Context& ctx) const;

    // systemctl --user with the arguments given (through App.launchctlRun when set).
    Status systemctl(const Context& ctx, const std::vector<std::string>& args) const;
    // The unit's show properties as the user manager answers them; an error when none answers.
    Result<std::string> showUnit(const Context& ctx) const;
    // The unit's show properties when it exists and is enabled or running; else an error.
    Result<std::string> printJob(const Context& ctx) const;
    bool launchAgentInstalled() const;
    // The user manager answers and has the daemon's unit, or corv's unit file is there for it to load.
    bool launchdOwnsDaemon(const Context& ctx) const;
    // The program of a unit of our name loaded from another file (the desktop app's); empty otherwise.
    std::string appDaemonProgram(const Context& ctx) const;
    std::string corvExecutable() const;

    MaybeError awaitDaemon(const Context& ctx, DetachedChild* child, const std::string& verb) const;
    MaybeError reportStarted(const Context& ctx, const std::string& verb) const;
    // Signals only a corvaned of this user, held by a pidfd; waits up to 5 s for it to go.
    MaybeError stopPid(const Context& ctx, pid_t pid) const;
    MaybeError reportNotRunningForStop() const;

    MaybeError start(const Context& ctx) const;
    MaybeError stop(const Context& ctx) const;
    MaybeError status(const Context& ctx) const;
    MaybeError logs(const Context& ctx) const;
    MaybeError install(const Context& ctx) const;
    MaybeError uninstall(const Context& ctx) const;

    // "running  <version>  pid N  up 2m5s  socket <path>" in the style's inks.
    static std::string statusLine(const ui::Style& st, const v1::GetStateResponse& state, int64_t nowNs);
    // Whole seconds with unit letters: 0s, 45s, 2m5s, 3h0m7s.
    static std::string uptimeText(int64_t seconds);

private:
    std::string lookupEnv(const std::string& name) const;

    App& app_;
    const DaemonFlags& flags_;
};

// Creates the directory and its parents with mode 0755 (parents already there are left alone).
MaybeError makeDirectories(const std::string& dir, mode_t mode);
// Creates the socket's directory 0700 and refuses one that another user owns or others may write.
MaybeError makePrivateDirectory(const std::string& dir);
// The directory of a path ("." for a bare name).
std::string directoryOf(const std::string& path);
// The path made absolute against the working directory.
std::string absolutePath(const std::string& path);

} // namespace corvane::tools::cli
