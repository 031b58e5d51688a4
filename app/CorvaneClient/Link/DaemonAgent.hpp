#pragma once

#include "CorvaneClient/Link/Environment.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app {

// The decisions about the daemon's systemd user unit: whether the app manages it, what to do at
// start-up, the words while the daemon is unreachable, and whether to restart it after connecting.
struct DaemonAgent {
    static constexpr const char* label = "com.quenlo.daemon";
    static constexpr const char* updatedWords = "Corvane was updated; restart the engine to finish";
    static constexpr const char* restartTitle = "Restart";

    enum class Status { notRegistered, enabled, requiresApproval, notFound };
    enum class Launch { connect, registerUnit, askForApproval };
    enum class Unreachable { startByHand, openLoginItems, restartEngine };
    enum class AfterConnect { nothing, restartNow, askToRestart };

    // False when CORVANE_SOCKET points the app at a socket of its own choosing.
    static bool agentApplies(const Environment& env);
    // The user unit `corv daemon install` writes: $XDG_CONFIG_HOME/systemd/user/, default ~/.config.
    static std::string sourceBuildUnit(const Environment& env);
    // That unit counts only as a regular file (lstat): a link or directory there is not corv's.
    static bool sourceBuildUnitExists(const Environment& env);
    // <exe dir>/../lib/systemd/user/<unit>: the copy the install tree ships.
    static std::string bundledUnit(const std::string& executableDir);

    // From the LoadState and UnitFileState lines of `systemctl --user show`; none for output that
    // names no state this knows.
    static std::optional<Status> statusFromShow(std::string_view output);

    static Launch launch(const Environment& env, Status status, bool sourceUnitExists,
                         bool bundledUnitExists);
    static Unreachable unreachable(std::optional<Status> agentStatus);
    // Headline and detail; the delay is written with the shortest digits and at least one decimal.
    static std::pair<std::string, std::string> unreachableWords(Unreachable why,
                                                                std::chrono::duration<double> retryIn);
    static std::optional<std::string> unreachableActionTitle(Unreachable why);

    static AfterConnect afterConnect(const std::string& daemonVersion,
                                     const std::optional<std::string>& appVersion,
                                     const std::optional<std::string>& appBuild, bool appOwnsAgent,
                                     int runningJobs, bool alreadyRestarted);
    static bool sameBuild(const std::string& daemon, const std::string& version,
                          const std::optional<std::string>& build);
    // RUNNING or DEGRADED: the jobs a restart would cut.
    static int runningJobs(const std::vector<corvane::v1::Job>& jobs);

    // "0.5 seconds", "1.0 seconds": C-locale digits whatever the process locale.
    static std::string secondsWords(std::chrono::duration<double> d);
};

} // namespace corvane::app
