#include "Session/AppSession.hpp"

namespace corvane::app {

Task<> AppSession::restartEngine() {
    f_.engineRestarted = true;
    store(Field::engineUpdatePending, f_.engineUpdatePending, false);
    log("session", "restarting corvaned " + f_.state.daemon.version() + " onto this bundle's build");
    auto agent = services_.agent;
    const int64_t pid = f_.state.daemon.pid();
    auto kick = offThread([agent, pid](std::stop_token) -> std::optional<std::string> {
        if (!agent) {
            return std::string("systemctl could not be run");
        }
        return agent->kickstart(pid);
    });
    const std::optional<std::string> failed = co_await kick;
    if (failed) {
        setLastError(CorvaneError("RESTART_FAILED", "Could not restart the engine: " + *failed));
    }
}

} // namespace corvane::app
