#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneDaemon/DaemonConfig.hpp"
#include "CorvaneDaemon/RTLTCPEndpoints.hpp"
#include "CorvaneDaemon/TeardownGate.hpp"

namespace corvane::engine {
class DefaultDeviceRegistry;
}

namespace corvane::server {
class AssistantService;
class BulkService;
class ControlService;
class ConversationStore;
class CredentialStore;
class CredentialsService;
class DecodersService;
class JobStore;
class PluginCredentials;
class JobsService;
class Ledger;
class RecordHub;
class RecordStore;
class RecordingStore;
class RememberedDevices;
class SessionCaptureAllocator;
class ResourcesService;
class SecretStore;
class ServerHost;
class SessionStore;
class StreamRegistry;
class TelemetryService;
class TimerService;
class UsageRecorder;
class UsageService;
class WorkerCleanup;
} // namespace corvane::server

namespace corvane::daemon {

// Everything the radio daemon keeps alive, wired together. Building starts nothing; run() brings the
// stores up and serves until the server stops; shutdown(), on another thread, is the orderly stop
// that ends run(). One per process.
class Daemon {
public:
    using Config = DaemonConfig;
    using RTLTCPEndpoint = daemon::RTLTCPEndpoint;

    // How long open calls may go on once the stop has begun; event and bulk streams end sooner, when
    // their queues close.
    static constexpr int serverGraceMs = 2000;

    static std::vector<RTLTCPEndpoint> parseRTLTCPEndpoints(const std::vector<std::string>& texts) {
        return daemon::parseRTLTCPEndpoints(texts);
    }

    explicit Daemon(Config config);
    // Stops whatever run() started when shutdown() never ran.
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Start-up, serving, and the removal of the socket, pidfile and lock file on every way out. Throws
    // EngineError: SOCKET_IN_USE when another daemon holds the socket (its files are left alone),
    // INVALID_ARGUMENT for a socket path that is too long or names a file that is not a socket, and
    // what the socket directory, the pidfile or the server fail with.
    void run();

    // The orderly stop; called once, on another thread than run(), at any point of it.
    void shutdown();

    const Config& config() const noexcept { return config_; }
    const std::shared_ptr<server::SessionStore>& store() const noexcept { return store_; }
    const std::shared_ptr<engine::DefaultDeviceRegistry>& registry() const noexcept { return registry_; }
    const std::shared_ptr<server::CredentialStore>& credentials() const noexcept { return credentials_; }
    // The credential store as the decoder host asks it for keys.
    const std::shared_ptr<server::PluginCredentials>& pluginCredentials() const noexcept {
        return pluginCredentials_;
    }

private:
    void startStores();
    void stopStores();

    const Config config_;
    const std::shared_ptr<spdlog::logger> log_;
    TeardownGate teardown_;
    std::shared_ptr<server::TimerService> timers_;
    std::shared_ptr<engine::DefaultDeviceRegistry> registry_;
    std::shared_ptr<server::RememberedDevices> remembered_;
    std::shared_ptr<server::SessionStore> store_;
    std::shared_ptr<server::SessionCaptureAllocator> allocator_;
    std::shared_ptr<server::StreamRegistry> streams_;
    std::shared_ptr<server::RecordingStore> recordings_;
    std::shared_ptr<server::RecordHub> recordHub_;
    std::shared_ptr<server::RecordStore> recordStore_;
    std::shared_ptr<server::JobStore> jobs_;
    std::shared_ptr<server::SecretStore> secrets_;
    std::shared_ptr<server::CredentialStore> credentials_;
    std::shared_ptr<server::WorkerCleanup> workers_;
    std::shared_ptr<server::ConversationStore> conversations_;
    std::shared_ptr<server::PluginCredentials> pluginCredentials_;
    std::shared_ptr<server::Ledger> ledger_;
    std::shared_ptr<server::UsageRecorder> usage_;
    std::unique_ptr<server::ControlService> control_;
    std::unique_ptr<server::TelemetryService> telemetry_;
    std::unique_ptr<server::BulkService> bulk_;
    std::unique_ptr<server::ResourcesService> resources_;
    std::unique_ptr<server::UsageService> usageService_;
    std::unique_ptr<server::JobsService> jobsService_;
    std::unique_ptr<server::DecodersService> decodersService_;
    std::unique_ptr<server::CredentialsService> credentialsService_;
    std::unique_ptr<server::AssistantService> assistantService_;
    std::unique_ptr<server::ServerHost> server_;
    bool storesStopped_ = false; // only touched by shutdown() and the destructor, never together
};

} // namespace corvane::daemon
