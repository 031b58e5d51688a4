#pragma once

#include "CorvaneClient/Link/DaemonAgent.hpp"
#include "CorvaneClient/Link/Environment.hpp"
#include "pkg/systemd/RunAndWait.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

using tools::systemd::RunOutcome;

// The daemon's systemd user unit as the app owns it: its status, registration and restart, all
// through `systemctl --user`. Every call blocks for a bounded time: call it off the GUI thread.
class EngineAgent {
public:
    struct Config {
        Environment environment;
        std::string executableDir; // the app's own directory; corvaned and corv lie beside it
        std::string socketPath;    // the socket the unit's daemon serves
        std::string logPath;       // the daemon's log
        uid_t uid = 0;
        std::chrono::milliseconds statusBound{5000};
        std::chrono::milliseconds commandBound{30000};
        std::chrono::milliseconds restartBound{30000};
    };
    // This process: its directory, the default socket and log, its user.
    static Config current(const Environment& environment);

    explicit EngineAgent(Config config);

    DaemonAgent::Status status() const;
    // The unit the install tree ships: <dir>/../lib/systemd/user/com.quenlo.daemon.service.
    bool bundledUnitExists() const;
    // Writes the unit where systemd looks (unless the tree is under /usr), reloads and enables it.
    // A failure throws std::runtime_error with systemctl's words.
    void registerUnit() const;
    // Restarts the unit's daemon, also when it has exited or never ran, unless a daemon the unit did
    // not start answers on the socket (the unit's new one could not serve); none when it restarted,
    // else the words of why not.
    std::optional<std::string> kickstart() const;
    // A path of the tree others could change (corvaned or a directory above it); none when safe.
    std::optional<std::string> unsafePath() const;

    // The unit the app registers: $XDG_DATA_HOME/systemd/user/, default ~/.local/share. Never
    // ~/.config/systemd/user, which is corv's.
    std::string registeredUnitPath() const;
    std::string corvanedPath() const { return config_.executableDir + "/corvaned"; }
    bool onSearchPath() const;

    // From `systemctl --user show -p LoadState,UnitFileState,FragmentPath,MainPID`.
    static DaemonAgent::Status statusFrom(const RunOutcome& show, const std::vector<std::string>& appUnits,
                                          bool shippedExists);
    static std::optional<int64_t> mainPid(const RunOutcome& show);
    // The process listening on a Unix socket: none when nothing answers there, 0 when something does
    // but its pid cannot be read. Never waits.
    static std::optional<int64_t> answeringPid(const std::string& socketPath);
    // The first of path and the directories above it that a user other than uid (and root) owns
    // or may write; a sticky directory passes when the entry below it is uid's or root's.
    static std::optional<std::string> writableByOthers(const std::string& path, uid_t uid);

private:
    RunOutcome systemctl(std::vector<std::string> args, std::chrono::milliseconds bound) const;
    std::vector<std::string> appUnits() const;

    Config config_;
};

} // namespace corvane::app
