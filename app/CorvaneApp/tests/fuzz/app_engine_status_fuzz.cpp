// What `systemctl --user show` prints for the app's unit, or anything in its place: the unit counts
// as enabled only when the text names the app's own unit file, and a main pid is always positive.

#include "FuzzCheck.hpp"

#include "Session/EngineAgent.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::app::RunOutcome show;
    show.output.assign(reinterpret_cast<const char*>(data), size);
    const std::string ours = "/nonexistent/data/systemd/user/com.quenlo.daemon.service";
    const auto status = corvane::app::EngineAgent::statusFrom(show, {ours}, true);
    if (status == corvane::app::DaemonAgent::Status::enabled) {
        FUZZ_CHECK(show.output.find("FragmentPath=" + ours) != std::string::npos);
    }
    if (const auto pid = corvane::app::EngineAgent::mainPid(show)) {
        FUZZ_CHECK(*pid > 0);
    }
    return 0;
}
