// What `systemctl --user show` prints for the app's unit, or anything in its place: the unit counts
// as enabled only when the text names the app's own unit file (its last FragmentPath line, in any
// spelling of the same path: "//" and "." segments), and a main pid is always positive.

#include "FuzzCheck.hpp"

#include "Session/EngineAgent.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The value of the text's last FragmentPath line, read as systemctl writes it.
std::optional<std::string> lastFragment(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("FragmentPath=")) {
            found = std::string(line.substr(13));
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::app::RunOutcome show;
    show.output.assign(reinterpret_cast<const char*>(data), size);
    const std::string ours = "/nonexistent/data/systemd/user/com.quenlo.daemon.service";
    const auto status = corvane::app::EngineAgent::statusFrom(show, {ours}, true);
    if (status == corvane::app::DaemonAgent::Status::enabled) {
        const auto fragment = lastFragment(show.output);
        FUZZ_CHECK(fragment && std::filesystem::path(*fragment).lexically_normal() == ours);
    }
    if (const auto pid = corvane::app::EngineAgent::mainPid(show)) {
        FUZZ_CHECK(*pid > 0);
    }
    return 0;
}
