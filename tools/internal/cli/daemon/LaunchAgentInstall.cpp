/*
 * Installs and removes the systemd user unit that starts the daemon at login. Both commands first
 * refuse when a unit of the same name was loaded from another file, because systemctl acts by name
 * and would switch that one off. Installing builds the unit text and prepares the directories,
 * stops a daemon corv owns, writes the unit, then has the user manager reload, enable and start
 * it. Uninstalling disables the unit while its file still exists, then deletes the file and
 * reloads.
 */
#include "internal/cli/daemon/DaemonLifecycle.hpp"
#include "internal/cli/daemon/LaunchAgent.hpp"
#include "internal/cli/shell/parser/Text.hpp"

#include "common/AtomicFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// The whole file to a temporary name beside it, then renamed over the old one, mode 0644.
MaybeError writeWhole(const std::string& path, const std::string& text) {
    common::AtomicWriteOptions options;
    options.mode = 0644;
    // The temporary file shares the target's directory because rename cannot cross filesystems.
    options.temporaryPattern = path + ".XXXXXX";
    if (const auto failure = common::writeFileAtomically(path, text, options)) {
        return Error::text("write " + path + ": " + systemReason(failure->error));
    }
    return std::nullopt;
}

const char* const kSwitchOff = "systemctl --user disable --now com.quenlo.daemon.service";

} // namespace

MaybeError DaemonLifecycle::install(const Context& ctx) const {
    if (const std::string app = appDaemonProgram(ctx); !app.empty()) {
        return Error::text("the Corvane app already starts the daemon at login (" + app +
                           "). To run a build from source instead, switch Corvane off with: " + kSwitchOff +
                           ", then run corv daemon install again");
    }
    auto found = findDaemonBin();
    if (!found.ok()) {
        return found.error();
    }
    // The user manager runs the unit from its own working directory, so a relative path would mean
    // something else there.
    const std::string bin = absolutePath(found.value());
    const std::string log = absolutePath(logPath());
    const std::string socket = absolutePath(socketPath());
    const std::string unitPath = launchAgentPath();
    // Built first, so that a path the unit cannot hold is refused before anything changes.
    auto unit = unitFile(bin, corvExecutable(), socket, log);
    if (!unit.ok()) {
        return unit.error();
    }
    if (MaybeError e = makeDirectories(directoryOf(unitPath), 0755)) {
        return e;
    }
    // The unit appends its output to this file, and opening a file does not create the directory
    // it lies in.
    if (MaybeError e = makeDirectories(directoryOf(log), 0755)) {
        return e;
    }
    if (MaybeError e = makePrivateDirectory(directoryOf(socket))) {
        return e;
    }
    const auto info = daemonInfo(ctx);
    if (const pid_t pid = ownedPid(info ? &*info : nullptr); pid != 0) {
        // A daemon corv daemon start spawned (or an earlier install's) makes way for the unit.
        if (MaybeError e = stopPid(ctx, pid)) {
            return e;
        }
    } else if (info) {
        // A daemon answers on the socket but ownedPid does not vouch for its process. Stopping
        // here leaves the unit unwritten, so two daemons do not compete for one socket.
        return Error::text("another daemon is serving " + socket + "; stop it before installing");
    }
    if (MaybeError e = writeWhole(unitPath, unit.value())) {
        return e;
    }
    (void)systemctl(ctx, {"disable", "--now", kUnitName});
    // The result of the disable above is dropped, since a first install has no unit to disable.
    // The reload must precede enable, or the manager would not know the file just written. If
    // either step fails, the unit file stays in place.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"daemon-reload"},
                                                 std::vector<std::string>{"enable", "--now", kUnitName}}) {
        if (Status s = systemctl(ctx, args); !s.ok()) {
            return s.error();
        }
    }
    *app_.Stdout << "installed " << unitPath << " (" << bin << ")\n";
    if (MaybeError e = flushed(*app_.Stdout)) {
        return e;
    }
    // The child is null because systemd started the process and corv has no handle on it.
    return awaitDaemon(ctx, nullptr, "started corvaned");
}

MaybeError DaemonLifecycle::uninstall(const Context& ctx) const {
    if (const std::string app = appDaemonProgram(ctx); !app.empty()) {
        return Error::text(
            "the Corvane app starts this daemon at login (" + app +
            "), not a systemd user unit corv installed. To stop it starting, switch Corvane off "
            "with: " +
            kSwitchOff);
    }
    const std::string unitPath = launchAgentPath();
    struct stat st {};
    // Checked before any systemctl change, so uninstalling without a unit file alters nothing.
    if (::stat(unitPath.c_str(), &st) != 0) {
        return Error::text("not installed: " + unitPath);
    }
    (void)systemctl(ctx, {"disable", "--now", kUnitName});
    if (::unlink(unitPath.c_str()) != 0) {
        return Error::text("remove " + unitPath + ": " + systemReason(errno));
    }
    // The file is gone either way; a manager that cannot reload forgets the unit at its next start.
    (void)systemctl(ctx, {"daemon-reload"});
    *app_.Stdout << "removed " << unitPath << '\n';
    return flushed(*app_.Stdout);
}

} // namespace corvane::tools::cli
