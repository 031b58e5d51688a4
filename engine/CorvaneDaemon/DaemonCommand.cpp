/*
 * Turns the corvaned command line into a running daemon, and the way that daemon ends into an exit
 * status. Parsing fills options_, and the configuration is derived from it only afterwards. Before
 * the daemon is built, the process-wide settings are made in a fixed order: output redirection,
 * silenced audio, the shifted wall clock, then the log level, so that whatever the daemon does
 * already runs under them. Serving then goes on until a signal asks for the stop, and a deadline
 * bounds what is left after it. Errors travel as exceptions to main(), which alone maps them to a
 * status.
 */
#include "CorvaneDaemon/DaemonCommand.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "CorvaneDaemon/CleanUpDeadline.hpp"
#include "CorvaneDaemon/Daemon.hpp"
#include "CorvaneServer/DaemonEnvironment.hpp"
#include "CorvaneServer/DaemonPaths.hpp"
#include "CorvaneServer/Lifecycle.hpp"
#include "CorvaneServer/LogFile.hpp"
#include "CorvaneServer/SignalWatcher.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/Signpost.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/Version.hpp"

namespace corvane::daemon {

namespace {

using engine::EngineError;

constexpr int usageStatus = 64;
constexpr int refusedStatus = 2;
constexpr int failedStatus = 1;

// Kept until the process ends: a signal during the stop, or after it, must find the handler still in
// place instead of the default action.
std::optional<server::SignalWatcher>& signalWatcher() {
    // Empty until run() emplaces it; every caller gets the same object.
    static std::optional<server::SignalWatcher> watcher;
    return watcher;
}

// Debian's CLI11 reads "-1" as the largest unsigned value.
std::string refuseNegative(const std::string& text) {
    // Leading blanks are skipped, so " -5" is refused like "-5". Empty or all-blank text is not
    // judged here and goes on to the parser's own conversion.
    const auto first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] == '-')
        return "a negative value is not allowed: " + text;
    // An empty string is how a CLI11 validator accepts a value; any other text is the error it
    // prints.
    return {};
}

// Goes by whether the option was given, not by its text, so later code can tell an absent option
// from one that was set. An absent one leaves the target untouched.
void setOptional(std::optional<std::string>& target, const CLI::Option* option, const std::string& value) {
    if (option->count() > 0)
        target = value;
}

// Written straight to stderr and not through the logger, so it shows whatever --log-level says.
// After run() has redirected the output, it lands in the log file.
void reportError(const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
}

// Once the orderly stop is over, only the serving thread's end and the daemon's destruction are left;
// nothing of ours waits on them, but gRPC's shutdown among them can wait for good at the thread limit.
void boundCleanUp(std::optional<CleanUpDeadline>& cleanUp) {
    // Called as the last step of the stop, once shutdown() has returned, so the time spent there
    // does not count against this grace.
    const auto grace = std::chrono::milliseconds(DaemonCommand::cleanUpGraceMs);
    try {
        // The seconds in the message come from a whole-number division: 1000 ms reads "1 s later",
        // and a grace under 1000 ms would read "0 s".
        cleanUp.emplace(grace,
                        "corvaned: the stop is done, but the clean-up after it had not ended " +
                            std::to_string(grace.count() / 1000) +
                            " s later (gRPC's own shutdown waits for good for a thread it could not "
                            "start); ending without it\n",
                        0);
    } catch (const std::exception& error) {
        // The teardown must not throw; the clean-up then runs as it would without the bound.
        engine::logger("corvane.daemon")->warn("{}; the clean-up runs unbounded", error.what());
    }
}

} // namespace

// The --log-level option has no validator, so a misspelt name is not a usage error but ends in the
// fallback below: "warn" or "Error" starts the daemon at info.
engine::LogLevel daemonLogLevel(std::string_view name) {
    using engine::LogLevel;
    constexpr std::pair<std::string_view, LogLevel> kNames[] = {
        {"trace", LogLevel::trace},       {"debug", LogLevel::debug},     {"info", LogLevel::info},
        {"notice", LogLevel::notice},     {"warning", LogLevel::warning}, {"error", LogLevel::error},
        {"critical", LogLevel::critical},
    };
    for (const auto& [word, level] : kNames) {
        if (name == word)
            return level;
    }
    return LogLevel::info;
}

// The defaults must be in place before parse(): CLI11 writes to a bound field only when its option
// is given, so what is set here survives for the absent ones.
DaemonCommand::DaemonCommand() {
    options_.socket = server::defaultSocketPath();
    options_.store = server::defaultStorePath();
    options_.recordings = server::defaultRecordingsPath();
    options_.data = server::defaultDataDirectory();
}

int DaemonCommand::main(int argc, const char* const* argv) {
    // Tests whether there is a status, not its value: the 0 that --help gives still ends the
    // process here.
    if (auto status = parse(argc, argv))
        return *status;
    try {
        // EngineError is itself a std::exception, so its handler has to come first; the other
        // order would swallow the socket-in-use case and answer 1 for it.
        return run();
    } catch (const EngineError& error) {
        // Only this code gets the refused status. Other engine errors, such as an invalid rtl_tcp
        // endpoint from configuration(), fall through to 1.
        if (error.code() == EngineError::Code::socketInUse) {
            std::fprintf(stderr, "corvaned: %s\n", error.message().c_str());
            return refusedStatus;
        }
        reportError(error);
    } catch (const std::exception& error) {
        reportError(error);
    }
    return failedStatus;
}

std::optional<int> DaemonCommand::parse(int argc, const char* const* argv) {
    CLI::App app{"Corvane SDR engine daemon: owns the radios, serves corvane.v1 over a Unix socket.",
                 "corvaned"};
    // Long names only: no -h.
    app.set_help_flag("--help", "Print this help message and exit");
    app.set_version_flag("--version", std::string(common::versionStamp()));
    // The check sees the raw text before it is converted. Without it, "--store-cap -1" could
    // arrive as 18446744073709551615, a cap that is never reached.
    const CLI::Validator nonNegative(refuseNegative, "");
    // Holding places for the options whose absence matters. The parser writes into them, and
    // setOptional() copies the given ones to options_ once the parse has succeeded.
    std::string pidfile, secrets, corv, logFile, wallClock;

    app.add_option("--socket", options_.socket,
                   "Unix socket path (env CORVANE_SOCKET; platform default otherwise).");
    // The option object belongs to app; the pointer is kept only to ask, after the parse, whether
    // the option was given.
    auto* pidfileOption =
        app.add_option("--pidfile", pidfile, "Pidfile path (default: corvaned.pid beside the socket).");
    app.add_option("--log-level", options_.logLevel, "trace|debug|info|notice|warning|error|critical");
    app.add_option("--poll-ms", options_.pollMs, "Hot-plug enumeration period in milliseconds.");
    app.add_flag("--no-hardware", options_.noHardware,
                 "Never look for USB dongles: the daemon hosts only what is attached to it (file devices, "
                 "rtl_tcp). For a daemon that must see nothing but its test radios, such as an eval's.");
    app.add_flag("--no-audio", options_.noAudio,
                 "Play nothing through the speakers: every audio sink a client attaches, and every recording "
                 "played, is accepted and discarded. For a staged or check run beside a person at the "
                 "computer.");
    // allow_extra_args(false) gives each occurrence one value. A vector option would otherwise
    // also take the plain words that follow it. The same holds for --decoders.
    app.add_option("--rtltcp", options_.rtltcp,
                   "Remote dongle served by rtl_tcp, as host:port, for foreground runs (repeatable; env "
                   "CORVANE_RTLTCP, comma-separated). A radio the daemon should keep is attached over the "
                   "protocol instead, with `corv devices attach`.")
        ->allow_extra_args(false);
    app.add_option(
           "--decoders", options_.decoders,
           "Directory of decoder plugins (repeatable; env CORVANE_DECODERS, colon-separated). The "
           "platform default is searched next, then libexec/corvane/decoders in the install tree that "
           "holds corvaned (the parent of its bin directory).")
        ->allow_extra_args(false);
    app.add_option("--store", options_.store,
                   "Where kept decode records are written (platform default otherwise).");
    app.add_option("--store-cap", options_.storeCap,
                   "Record store size cap in bytes; the oldest jobs go when it is exceeded.")
        ->check(nonNegative);
    app.add_option("--store-age", options_.storeAge,
                   "Days a kept job's records are held before they are dropped.")
        ->check(nonNegative);
    app.add_option("--recordings", options_.recordings,
                   "Where recordings are written (platform default otherwise).");
    app.add_option(
           "--recordings-cap", options_.recordingsCap,
           "Recordings store size cap in bytes, at least 1; the oldest finished recordings go when it "
           "is exceeded, and a running one is never dropped. There is no value that turns the cap off.")
        ->check(nonNegative);
    app.add_option("--recordings-age", options_.recordingsAge,
                   "Days a recording is held before it is dropped; 0 keeps them until the cap does.")
        ->check(nonNegative);
    app.add_option("--data", options_.data,
                   "The data directory: what the daemon keeps about AI keys and each feature's model, and, "
                   "where there is no keychain, the keys themselves (platform default otherwise).");
    // The match is exact, so "File" is a usage error, and configuration() only ever has to
    // translate one of these two words.
    auto* secretsOption =
        app.add_option("--secrets", secrets,
                       "Where AI keys are kept: file (secrets/credentials.json in --data, on every platform) "
                       "or keychain (the Secret Service). Env CORVANE_SECRETS; the default is the file. A "
                       "daemon started for tests or evals uses file, so its keys never reach the keychain.")
            ->check(CLI::IsMember({"file", "keychain"}));
    auto* corvOption = app.add_option("--corv", corv,
                                      "The corv executable the daemon runs to check keys and call providers "
                                      "(env CORVANE_CORV; otherwise the one beside corvaned, then PATH).");
    auto* logFileOption =
        app.add_option("--log-file", logFile,
                       "Append standard output and error to this file, creating it and its directory; a "
                       "leading ~/ is the home directory. For a systemd user unit that cannot redirect them "
                       "itself.");
    auto* wallClockOption =
        app.add_option("--wall-clock", wallClock,
                       "Development: shift the wall clock captures, recordings and records are dated from so "
                       "the daemon starts at HH:MM local time today, for staged screenshots. Retention still "
                       "runs on the real clock.");
    app.add_option("--file-scan-dwell", options_.fileScanDwell,
                   "Development: a scan on a file device that asks for a shorter dwell dwells this many "
                   "milliseconds, so its single step lasts long enough for a check scene to see the sweep in "
                   "progress. A scan on any other radio is unchanged.")
        ->check(nonNegative);
    app.add_option(
           "--file-speed", options_.fileSpeed,
           "Development: file radios play this many times faster than their recording's rate (1 by "
           "default), so a test that waits on what a recording holds, not on its pace, waits less. "
           "What is dated from sample counts (records, recording parts) then runs ahead of the clock. "
           "Every other radio is unchanged.")
        ->check(CLI::PositiveNumber);
    // The range refuses 0 and anything above a day; the other check gives a minus sign its own
    // message.
    app.add_option(
           "--unread-stream-ms", options_.unreadStreamMs,
           "Development: how long a bulk stream nobody reads stays open before the daemon closes it, in "
           "milliseconds, from 1 to 86400000 (10000 unless set). Tests set it to tell a stream closed by its "
           "client from one closed for being left unread.")
        ->check(nonNegative)
        ->check(CLI::Range(std::uint64_t{1}, DaemonConfig::maxUnreadStreamMs));

    try {
        // --help and --version leave this call as exceptions too. The cap check below throws
        // inside the same try so that it is printed and answered like the parser's own errors.
        app.parse(argc, argv);
        // 0 would not mean "no cap": every finished recording would go at the next start.
        if (options_.recordingsCap == 0)
            throw CLI::ValidationError(
                "--recordings-cap must be at least 1 byte; there is no value that turns the cap off");
    } catch (const CLI::ParseError& error) {
        // exit() prints the help, the version or the error. It answers 0 for the first two;
        // CLI11's various error codes, such as 105 for a failed validation, are all folded into
        // 64.
        return app.exit(error) == 0 ? 0 : usageStatus;
    }
    // Reached only when the parse succeeded, so a refused command line leaves these five fields
    // unset.
    setOptional(options_.pidfile, pidfileOption, pidfile);
    setOptional(options_.secrets, secretsOption, secrets);
    setOptional(options_.corv, corvOption, corv);
    setOptional(options_.logFile, logFileOption, logFile);
    setOptional(options_.wallClock, wallClockOption, wallClock);
    return std::nullopt;
}

DaemonConfig DaemonCommand::configuration() const {
    // The constructor fills in platform paths first; the assignments below replace those that
    // options_ carries.
    DaemonConfig config(options_.socket, server::pidfilePath(options_.socket, options_.pidfile),
                        std::string(common::versionStamp()));
    config.pollMs = options_.pollMs;
    config.enumerateHardware = !options_.noHardware;
    // A copy, because the environment's entries are appended to it: options_ stays as parsed, and
    // a second call does not add them twice.
    std::vector<std::string> endpoints = options_.rtltcp;
    for (auto& entry : server::rtltcpEndpointsFromEnvironment())
        endpoints.push_back(std::move(entry));
    // The whole list is parsed before any Daemon exists, so one bad endpoint, from the command
    // line or the environment, stops the start.
    config.rtltcp = Daemon::parseRTLTCPEndpoints(endpoints);
    config.decoderSearchPath = server::decoderSearchPath(options_.decoders);
    config.storePath = options_.store;
    config.storeCapBytes = options_.storeCap;
    config.storeAgeDays = options_.storeAge;
    config.recordingsPath = options_.recordings;
    config.recordingsCapBytes = options_.recordingsCap;
    config.recordingsAgeDays = options_.recordingsAge;
    config.dataPath = options_.data;
    // A shell may leave the tilde alone in --corv=~/bin/corv, so it is expanded here. The
    // environment is asked only when the option is absent.
    if (options_.corv)
        config.corvPath = server::expandingTilde(*options_.corv);
    else
        config.corvPath = server::corvPathFromEnvironment();
    if (options_.secrets)
        config.secrets = server::secretsKindNamed(*options_.secrets);
    config.fileScanDwellMs = options_.fileScanDwell;
    config.fileSpeed = options_.fileSpeed;
    config.unreadStreamMs = options_.unreadStreamMs;
    // Fields not assigned above, such as presenceGraceNs and devicesPath, keep the defaults of
    // DaemonConfig; no option reaches them.
    return config;
}

int DaemonCommand::run() {
    // Comes first so that whatever is printed or logged from here on goes to the file. Descriptors
    // 1 and 2 are standard output and error.
    if (options_.logFile) {
        try {
            server::appendOutput(*options_.logFile, {1, 2});
        } catch (const server::LogFileError& error) {
            std::fprintf(stderr, "corvaned: %s.\n", error.what());
            return refusedStatus;
        }
        // Standard output to a file is normally written in blocks; with line buffering each line
        // reaches the log when it ends. This must happen before anything is written to stdout.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    if (options_.noAudio)
        engine::SinkFactory::setSilenced(true);
    // Kept outside the block because the shift is logged only further down, once the log level is
    // set.
    std::optional<std::int64_t> shiftNs;
    if (options_.wallClock) {
        try {
            const auto time = engine::WallClock::parseClockTime(*options_.wallClock);
            // Measured from the real clock: at 09:00 local time, --wall-clock 14:30 gives a shift
            // of 5.5 hours, logged below as 19800 s. A time already past today gives a negative
            // shift.
            shiftNs = engine::WallClock::offsetNs(time.hour, time.minute, engine::WallClock::realNowNs());
        } catch (const EngineError& error) {
            // Only a malformed time is refused with status 2; any other error goes on to main().
            if (error.code() != EngineError::Code::invalidArgument)
                throw;
            std::fprintf(stderr, "corvaned: %s.\n", error.message().c_str());
            return refusedStatus;
        }
        // Set before the daemon is built, so nothing it dates can mix real and shifted times.
        engine::WallClock::setOffsetNs(*shiftNs);
    }
    const engine::LogLevel level = daemonLogLevel(options_.logLevel);
    engine::setLogLevel(level);
    // At trace level the sample path's marks count their steps and the totals are written once a
    // second; at any other level the marks stay off and nothing reports them. Made before the daemon,
    // so it reports until the daemon has stopped.
    std::optional<engine::SignpostReporter> signposts;
    if (level == engine::LogLevel::trace)
        signposts.emplace();
    // A notice, so it obeys the level just set: with --log-level warning it does not appear.
    if (shiftNs) {
        engine::logNotice(
            *engine::logger("corvane.daemon"),
            "wall clock set to {} today: dates are shifted by {} s; retention uses the real clock",
            *options_.wallClock, *shiftNs / 1'000'000'000);
    }

    // Made before the daemon, so it still holds while the daemon is taken down.
    std::optional<CleanUpDeadline> cleanUp;
    Daemon daemon(configuration());
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (or a FAT volume's 4 GiB) then fails the write with EFBIG instead of killing
    // the daemon; children get the default back.
    std::signal(SIGXFSZ, SIG_IGN);
    auto& watcher = signalWatcher();
    // In place before serving starts, so a signal during start-up also leads to the orderly stop,
    // which shutdown() allows at any point of run().
    watcher.emplace(std::vector<int>{SIGTERM, SIGINT});
    // Takes what to serve, what to wait on and how to stop. The stop runs on another thread than
    // daemon.run(), as shutdown() requires. The clean-up bound is armed after shutdown(), never
    // before: open calls may use up to 2000 ms of the stop, more than the 1000 ms bound.
    server::serveUntilStopped([&] { daemon.run(); },
                              [&](int serveEnded) { return watcher->wait(serveEnded); },
                              [&] {
                                  daemon.shutdown();
                                  boundCleanUp(cleanUp);
                              });
    // Reached after an orderly stop; a failed start, such as a socket in use, leaves run() as an
    // exception.
    return 0;
}

} // namespace corvane::daemon
