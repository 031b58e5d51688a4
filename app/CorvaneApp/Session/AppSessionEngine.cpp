#include "Session/AppSession.hpp"

#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"

namespace corvane::app {

void AppSession::stop() {
    // Every task checks this after its waits: none writes or logs once the session stops.
    *alive_ = false;
    for (const std::optional<Task<>>* task :
         {&f_.running, &f_.requestedExpiry, &f_.recordSwitchExpiry, &f_.recordingsLoad}) {
        if (*task) {
            (*task)->cancel();
        }
    }
    for (const auto& [id, load] : f_.manifestLoads) {
        load.cancel();
    }
    for (const Task<>& task : background_) {
        task.cancel();
    }
    if (f_.outOfCaptureWait) {
        f_.outOfCaptureWait->second.cancel();
    }
    if (f_.mirror) {
        f_.mirror->cancel();
    }
    // The watch holds the controller weakly: cancelled first, it ends at its next turn.
    if (f_.assistant) {
        f_.assistant->close();
    }
    f_.assistant.reset();
    // Their streams go to the call pool to be cancelled and joined, before the pool stops.
    f_.spectrum->stop();
    f_.telemetry->stop();
    f_.captureLevel->stop();
    f_.audioLevels->stop();
    if (f_.writes) {
        f_.writes->stop(std::chrono::seconds(1));
    }
    if (f_.daemon) {
        f_.daemon->close();
    }
    for (const std::shared_ptr<CallPool>& pool : {services_.calls, services_.files, services_.fileWrites}) {
        if (pool) {
            pool->stop(std::chrono::seconds(1));
        }
    }
    keyCalls_->stop(std::chrono::seconds(1));
    // The connection's close has ended every call that waited on the daemon.
    waits_->stop(std::chrono::seconds(1));
    if (services_.log) {
        services_.log->flush();
    }
}

Task<> AppSession::restartEngine() {
    f_.engineRestarted = true;
    store(Field::engineUpdatePending, f_.engineUpdatePending, false);
    log("session", "restarting corvaned " + f_.state.daemon.version() + " onto this bundle's build");
    auto agent = services_.agent;
    auto kick = offThread([agent](std::stop_token) -> std::optional<std::string> {
        if (!agent) {
            return std::string("systemctl could not be run");
        }
        return agent->kickstart();
    });
    const std::optional<std::string> failed = co_await kick;
    if (failed) {
        setLastError(CorvaneError("RESTART_FAILED", "Could not restart the engine: " + *failed));
    }
}

} // namespace corvane::app
