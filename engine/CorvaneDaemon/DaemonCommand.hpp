#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneDaemon/DaemonConfig.hpp"
#include "EngineCore/LogNotice.hpp"

namespace corvane::daemon {

// The corvaned command line, one field per option.
struct DaemonOptions {
    std::string socket;
    std::optional<std::string> pidfile;
    std::string logLevel = "info";
    std::int64_t pollMs = 1000;
    bool noHardware = false;
    bool noAudio = false;
    std::vector<std::string> rtltcp;
    std::vector<std::string> decoders;
    std::string store;
    std::uint64_t storeCap = DaemonConfig::defaultStoreCapBytes;
    std::uint32_t storeAge = DaemonConfig::defaultStoreAgeDays;
    std::string recordings;
    std::uint64_t recordingsCap = DaemonConfig::defaultRecordingsCapBytes;
    std::uint32_t recordingsAge = 0;
    std::string data;
    std::optional<std::string> secrets;
    std::optional<std::string> corv;
    std::optional<std::string> logFile;
    std::optional<std::string> wallClock;
    std::uint32_t fileScanDwell = 0;
    double fileSpeed = 1.0;
    std::uint64_t unreadStreamMs = DaemonConfig::defaultUnreadStreamMs;
};

// The seven level names, exactly; anything else (another case included) is info.
engine::LogLevel daemonLogLevel(std::string_view name);

// The command of the corvaned process: parses the options, prepares the process, builds the Daemon and
// runs it until the first SIGTERM or SIGINT.
class DaemonCommand {
public:
    // How long the clean-up after the orderly stop may take before the process ends without it: with
    // the server's grace it keeps a stop within the 5 s `corv daemon stop` waits.
    static constexpr int cleanUpGraceMs = 1000;

    // The path defaults are computed here.
    DaemonCommand();

    // Parses and runs; answers the exit status: 0, 64 for a malformed command line, 2 for a log file
    // that cannot be written, a bad --wall-clock or a socket in use, 1 for any other error.
    int main(int argc, const char* const* argv);

    // Reads the options; an exit status when the command line ends the process here (--help and
    // --version: 0, a usage error: 64, printed by the parser), none to go on.
    std::optional<int> parse(int argc, const char* const* argv);

    // The configuration the parsed options give (the pidfile rule, the endpoints from the options
    // then CORVANE_RTLTCP, the decoder search path, the corv path). Throws EngineError for an invalid
    // endpoint.
    DaemonConfig configuration() const;

    const DaemonOptions& options() const noexcept { return options_; }

private:
    int run();

    DaemonOptions options_;
};

} // namespace corvane::daemon
