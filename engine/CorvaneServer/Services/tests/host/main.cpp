// corvane-test-host: serves the daemon's services on --socket over a registry that never looks for
// USB radios, with the remembered endpoints and the session store, until SIGTERM or SIGINT. Its
// options are a subset of corvaned's, so the end-to-end tests run against either.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/AI/UsageRecorder.hpp"
#include "CorvaneServer/Bulk/Registry/SessionEngineLookup.hpp"
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/Lifecycle.hpp"
#include "CorvaneServer/RememberedDevices.hpp"
#include "CorvaneServer/ServerHost.hpp"
#include "CorvaneServer/Services/BulkService.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/TelemetryService.hpp"
#include "CorvaneServer/Services/UsageService.hpp"
#include "CorvaneServer/Session/DaemonInfo.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/SignalWatcher.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"
#include "EngineCore/WallClock.hpp"

namespace {

using namespace corvane;

constexpr const char* version = "0.2.0";
constexpr std::uint64_t presenceGraceNs = 5'000'000'000;
// How long open calls may finish once the stop began; event streams end sooner, when the session
// finishes them.
constexpr std::chrono::milliseconds serverGrace{2000};

// corvaned's seven names; anything else is info, silently. spdlog has no notice level.
spdlog::level::level_enum logLevel(const std::string& name) {
    if (name == "trace")
        return spdlog::level::trace;
    if (name == "debug")
        return spdlog::level::debug;
    if (name == "warning")
        return spdlog::level::warn;
    if (name == "error")
        return spdlog::level::err;
    if (name == "critical")
        return spdlog::level::critical;
    return spdlog::level::info;
}

struct Options {
    std::string socket;
    std::string data; // default: the socket's directory, so a test never writes into the user's home
    std::string logLevel = "info";
    std::int64_t pollMs = 1000;
    bool noHardware = false; // accepted for corvaned's sake: the host never looks for USB radios
    bool noAudio = false;
};

void run(const Options& options) {
    if (options.noAudio)
        engine::SinkFactory::setSilenced(true);
    engine::setLogLevel(logLevel(options.logLevel));
    const auto log = engine::logger("corvane.daemon");

    const std::string data = options.data.empty()
                                 ? std::filesystem::absolute(options.socket).parent_path().string()
                                 : options.data;
    auto registry = engine::DefaultDeviceRegistry::create(std::nullopt, options.pollMs, false);
    auto timers = std::make_shared<server::TimerService>();
    auto remembered =
        std::make_shared<server::RememberedDevices>(data + "/" + server::RememberedDevices::kFileName);
    server::DaemonInfo info{version, static_cast<std::int64_t>(::getpid()), engine::WallClock::realNowNs(),
                            options.socket, 0};
    auto store = server::SessionStore::create(registry, std::move(info), presenceGraceNs, remembered, timers);
    // The timers stop before the store goes, on every way out.
    const std::unique_ptr<server::TimerService, void (*)(server::TimerService*)> stopTimers(
        timers.get(), [](server::TimerService* service) { service->stop(); });
    server::ControlService control(store);
    auto streams =
        server::StreamRegistry::create(std::make_unique<server::SessionEngineLookup>(store), timers);
    streams->install();
    server::BulkService bulk(store, streams);
    server::ServerHost host(options.socket);
    host.addService(control);
    host.addService(bulk);
    server::TelemetryService telemetry(store);
    host.addService(telemetry);
    // The usage ledger lies in the record store directory, "<data>/store" as in corvaned.
    auto ledger = std::make_shared<server::Ledger>(data + "/store/" + server::Ledger::kFileName);
    ledger->load(engine::WallClock::realNowNs());
    store->setUsageKey(server::Ledger::key);
    store->setUsageProvider([ledger] { return ledger->lines({}); });
    server::UsageService usage(std::make_shared<server::UsageRecorder>(ledger, store), store);
    host.addService(usage);

    std::signal(SIGPIPE, SIG_IGN);
    server::SignalWatcher signals({SIGTERM, SIGINT});

    registry->start();
    store->startDeviceMirror();
    host.start();
    log->info("corvane-test-host {} listening on {}", version, options.socket);

    server::serveUntilStopped([&] { host.wait(); }, [&](int serveEnded) { return signals.wait(serveEnded); },
                              [&] {
                                  log->info("shutting down");
                                  // The server's graceful stop begins without waiting; the session then
                                  // ends the event streams, which lets their calls finish.
                                  std::thread stopping([&] { host.shutdown(serverGrace); });
                                  streams->closeAll();
                                  store->shutdown();
                                  registry->stop();
                                  stopping.join();
                              });
    struct stat status {};
    if (::lstat(options.socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
        ::unlink(options.socket.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Corvane test host: the daemon's services over file and rtl_tcp radios.",
                 "corvane-test-host"};
    app.add_option("--socket", options.socket, "Unix socket path.")->required();
    app.add_option("--data", options.data,
                   "The data directory (devices.json); the socket's directory otherwise.");
    app.add_option("--log-level", options.logLevel, "trace|debug|info|notice|warning|error|critical");
    app.add_option("--poll-ms", options.pollMs, "Hot-plug enumeration period in milliseconds.");
    app.add_flag("--no-hardware", options.noHardware, "Never look for USB dongles (always so here).");
    app.add_flag("--no-audio", options.noAudio, "Play nothing through the speakers.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 64;
    }

    try {
        run(options);
        return 0;
    } catch (const corvane::engine::EngineError& error) {
        if (error.code() == corvane::engine::EngineError::Code::socketInUse) {
            std::fprintf(stderr, "corvane-test-host: %s\n", error.message().c_str());
            return 2;
        }
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
}
