/*
 * Turns what is known about the daemon's systemd user unit into decisions and user-facing words.
 * Text from systemctl becomes a Status in statusFromShow(); launch() takes that at start-up, and
 * unreachable() takes it when the daemon does not answer, its result choosing the words and the
 * button title. After a connection, afterConnect() compares builds through sameBuild() and weighs
 * the number of running jobs. No state is kept here, so the caller must remember facts such as
 * whether it has already restarted the engine.
 */
#include "CorvaneClient/Link/DaemonAgent.hpp"

#include "common/InstallPaths.hpp"
#include "common/Paths.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>

namespace corvane::app {

bool DaemonAgent::agentApplies(const Environment& env) {
    return !hasNonEmpty(env, "CORVANE_SOCKET");
}

std::string DaemonAgent::sourceBuildUnit(const Environment& env) {
    const auto config = env.find("XDG_CONFIG_HOME");
    // An unset XDG_CONFIG_HOME is passed on as an empty string, so UserUnitPath sees no difference
    // between unset and empty. An empty HOME is replaced by HomeDirectory() just like a missing
    // one.
    const auto home = env.find("HOME");
    return common::UserUnitPath(config != env.end() ? config->second : std::string(),
                                home != env.end() && !home->second.empty() ? home->second
                                                                           : common::HomeDirectory());
}

bool DaemonAgent::sourceBuildUnitExists(const Environment& env) {
    struct stat st {};
    // lstat looks at the entry itself, so a symlink gives false even when its target is a regular
    // file. A failed lstat, as on a missing path, also gives false.
    return ::lstat(sourceBuildUnit(env).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DaemonAgent::bundledUnit(const std::string& executableDir) {
    // The ".." stays in the path: /opt/app/bin gives /opt/app/bin/../lib/systemd/user/ followed by
    // the unit name.
    return executableDir + "/../lib/systemd/user/" + common::kUnitName;
}

// The two properties may come in either order, and a repeated one keeps its last value. The views
// point into the caller's buffer, so nothing is copied. "LoadState=loaded" with
// "UnitFileState=disabled" gives notRegistered.
std::optional<DaemonAgent::Status> DaemonAgent::statusFromShow(std::string_view output) {
    std::string_view load;
    std::string_view file;
    while (!output.empty()) {
        const auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        // The last line may lack a newline. Without the npos check, nl + 1 would wrap to 0 and the
        // loop would read the same line for ever.
        output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
        // A value that kept its carriage return would equal none of the words compared below.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        if (key == "LoadState") {
            load = line.substr(eq + 1);
        } else if (key == "UnitFileState") {
            file = line.substr(eq + 1);
        }
    }
    // Masking is tested first because it needs the user's own action, whatever the other property
    // says.
    if (load == "masked" || file == "masked" || file == "masked-runtime") {
        return Status::requiresApproval;
    }
    if (load == "not-found") {
        return Status::notFound;
    }
    if (file == "enabled" || file == "linked" || file == "enabled-runtime" || file == "linked-runtime") {
        return Status::enabled;
    }
    if (file == "disabled") {
        return Status::notRegistered;
    }
    // A state such as "static", or a loaded unit with an empty UnitFileState, ends here.
    // unreachable() answers an empty status with startByHand.
    return std::nullopt;
}

DaemonAgent::Launch DaemonAgent::launch(const Environment& env, Status status, bool sourceUnitExists,
                                        bool bundledUnitExists) {
    if (!agentApplies(env)) {
        return Launch::connect;
    }
    // The cases that break share the return below, where registering needs a bundled unit and no
    // source unit. With both present, or neither, the app just tries to connect.
    switch (status) {
    case Status::enabled:
        return Launch::connect;
    case Status::requiresApproval:
        return Launch::askForApproval;
    case Status::notRegistered:
    case Status::notFound:
        break;
    }
    // A unit installed from a terminal keeps precedence over the app's own.
    return bundledUnitExists && !sourceUnitExists ? Launch::registerUnit : Launch::connect;
}

// An empty status means the unit's state is unknown and is treated like an unregistered unit: the
// user is told to start the daemon by hand.
DaemonAgent::Unreachable DaemonAgent::unreachable(std::optional<Status> agentStatus) {
    if (!agentStatus) {
        return Unreachable::startByHand;
    }
    switch (*agentStatus) {
    case Status::enabled:
        return Unreachable::restartEngine;
    case Status::requiresApproval:
        return Unreachable::openLoginItems;
    case Status::notRegistered:
    case Status::notFound:
        break;
    }
    return Unreachable::startByHand;
}

std::string DaemonAgent::secondsWords(std::chrono::duration<double> d) {
    std::array<char, 64> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), d.count(), std::chars_format::fixed);
    // Fixed notation of a huge or tiny double can need more than 64 characters. to_chars then
    // reports an error, and the text becomes "0.0 seconds".
    std::string digits = ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
    // The shortest form of 1 is "1", which becomes "1.0"; 0.5 already has its point and stays as
    // it is.
    if (digits.find('.') == std::string::npos) {
        digits += ".0";
    }
    return digits + " seconds";
}

std::pair<std::string, std::string> DaemonAgent::unreachableWords(Unreachable why,
                                                                  std::chrono::duration<double> retryIn) {
    const std::string delay = secondsWords(retryIn);
    switch (why) {
    case Unreachable::openLoginItems:
        return {"The engine's user unit is masked", std::string("Unmask it with `systemctl --user unmask ") +
                                                        common::kUnitName + "`;" + " retrying in " + delay +
                                                        "."};
    case Unreachable::restartEngine:
        return {"The engine is not running",
                "Restart it, or read ~/.local/state/Corvane/corvaned.log for why it stopped; retrying in " +
                    delay + "."};
    case Unreachable::startByHand:
        break;
    }
    return {"The daemon is not running", "Start it with `corv daemon start`; retrying in " + delay + "."};
}

std::optional<std::string> DaemonAgent::unreachableActionTitle(Unreachable why) {
    if (why == Unreachable::restartEngine) {
        return "Restart engine";
    }
    // A masked unit has no button: only the user can unmask it.
    return std::nullopt;
}

// With version "1.4.0" and build "37", a daemon reporting "1.4.0+37" matches and "1.4.0+38" does
// not. An empty daemon version matches nothing, so afterConnect() treats it as a different build.
bool DaemonAgent::sameBuild(const std::string& daemon, const std::string& version,
                            const std::optional<std::string>& build) {
    if (daemon.empty()) {
        return false;
    }
    const auto plus = daemon.find('+');
    // Without a plus sign the daemon names no build, so the version alone decides and the app's
    // build is ignored.
    if (plus == std::string::npos) {
        return daemon == version;
    }
    return build && !build->empty() && daemon.substr(0, plus) == version && daemon.substr(plus + 1) == *build;
}

DaemonAgent::AfterConnect DaemonAgent::afterConnect(const std::string& daemonVersion,
                                                    const std::optional<std::string>& appVersion,
                                                    const std::optional<std::string>& appBuild,
                                                    bool appOwnsAgent, int runningJobs,
                                                    bool alreadyRestarted) {
    // alreadyRestarted stops a loop: a daemon that still reports another build after its restart
    // would otherwise be restarted at each connection. The appVersion test must also come before
    // the dereference below.
    if (!appOwnsAgent || alreadyRestarted || !appVersion) {
        return AfterConnect::nothing;
    }
    if (sameBuild(daemonVersion, *appVersion, appBuild)) {
        return AfterConnect::nothing;
    }
    // With 0 running jobs the restart goes ahead at once; with 2 the user is asked first.
    return runningJobs <= 0 ? AfterConnect::restartNow : AfterConnect::askToRestart;
}

int DaemonAgent::runningJobs(const std::vector<corvane::v1::Job>& jobs) {
    int n = 0;
    for (const auto& j : jobs) {
        // Jobs in other states are not counted, so they do not hold back an immediate restart.
        if (j.state() == corvane::v1::RUNNING || j.state() == corvane::v1::DEGRADED) {
            ++n;
        }
    }
    return n;
}

} // namespace corvane::app
