/*
 * Builds the daemon's stores, jobs and services from one config, serves them on a Unix socket and
 * takes them down again. The constructor only wires the parts together; run() claims the socket
 * path, starts the stores, then the server, and waits. Start-up goes through teardown_.runStep in
 * small pieces, so that shutdown(), called while run() is under way, can come in between them.
 * stopStores() is shared by shutdown() and the destructor, and storesStopped_ tells the destructor
 * whether it still has work to do.
 */
#include "CorvaneDaemon/Daemon.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "CorvaneDaemon/DaemonSecrets.hpp"
#include "CorvaneDaemon/ExposedDirectories.hpp"
#include "CorvaneDaemon/RemoteDongles.hpp"
#include "CorvaneDaemon/SocketLock.hpp"
#include "CorvaneDaemon/StopBeside.hpp"
#include "CorvaneDaemon/StorePluginCredentials.hpp"
#include "CorvaneServer/AI/AssistantWorker.hpp"
#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "CorvaneServer/AI/UsageRecorder.hpp"
#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "CorvaneServer/Bulk/Registry/SessionEngineLookup.hpp"
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/Decoders/RecordHub.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Jobs/DecodeJobs.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/RecordJobs.hpp"
#include "CorvaneServer/Jobs/ScanJobs.hpp"
#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Pidfile.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/RememberedDevices.hpp"
#include "CorvaneServer/ServerHost.hpp"
#include "CorvaneServer/Services/AssistantService.hpp"
#include "CorvaneServer/Services/BulkService.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/CredentialsService.hpp"
#include "CorvaneServer/Services/DecodersService.hpp"
#include "CorvaneServer/Services/JobsService.hpp"
#include "CorvaneServer/Services/ResourcesService.hpp"
#include "CorvaneServer/Services/TelemetryService.hpp"
#include "CorvaneServer/Services/UsageService.hpp"
#include "CorvaneServer/Session/DaemonInfo.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/InstallPaths.hpp"
#include "common/Paths.hpp"

namespace corvane::daemon {

namespace {

using engine::EngineError;

// lstat does not follow links, so a symbolic link to a socket answers false and is not unlinked. A
// missing path or any other lstat failure answers false too.
bool holdsSocket(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What must hold before the lock file is made beside the socket: a path a socket can have, no other
// kind of file there (it is never removed or overwritten), and a private directory.
void checkSocketPath(const std::string& path) {
    if (auto problem = common::SocketPathProblem(path))
        throw EngineError::invalidArgument(*problem, path);
    struct stat info {};
    // A missing path passes, and so does a socket that is already there; only another kind of file
    // is refused.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode))
        throw EngineError::invalidArgument(path + " exists and is not a socket; it is left alone", path);
    const std::string directory = server::parentDirectory(path);
    if (auto error = server::createPrivateDirectories(directory))
        throw EngineError::failedPrecondition("cannot create " + directory + ": " + error.message(),
                                              directory);
    // Checked after the creation, so the rule covers a directory that was there before as well as
    // one just made.
    if (auto problem = server::privateDirectoryProblem(directory))
        throw EngineError::failedPrecondition(*problem, directory);
}

// Removes what the daemon put on disk on every way out of run(): the socket, the pidfile it wrote,
// and last the lock file, still held, so no new daemon can write its own files in between.
struct ServingFiles {
    std::string socketPath;
    // Null until the socket path has been claimed. As a member it is destroyed after the
    // destructor's body has run, which is what keeps the lock held while the socket and the
    // pidfile are removed.
    std::unique_ptr<SocketLock> lock;
    std::optional<std::string> pidfile;

    ~ServingFiles() {
        if (!lock)
            return; // the path belongs to someone else
        if (holdsSocket(socketPath))
            ::unlink(socketPath.c_str());
        if (pidfile)
            server::removePidfile(*pidfile);
    }
};

// The daemon's one registry of installed decoders; a bare program name is looked for beside the daemon.
std::shared_ptr<const server::DecoderRegistry> decoderRegistry(const DaemonConfig& config) {
    // Stays empty when the executable's path cannot be read; the registry then has only the
    // configured search path. A daemon at /opt/x/bin/corvaned gives /opt/x/bin.
    std::vector<std::string> programDirectories;
    if (const auto executable = common::CurrentExecutablePath())
        programDirectories.push_back(std::filesystem::path(*executable).parent_path().string());
    return std::make_shared<const server::DecoderRegistry>(config.decoderSearchPath,
                                                           std::move(programDirectories));
}

std::string rememberedDevicesPath(const DaemonConfig& config) {
    if (config.devicesPath)
        return *config.devicesPath;
    return config.dataPath + "/" + server::RememberedDevices::kFileName;
}

// The config and the stream registry each have their own default for the same delay; the build
// fails when one is changed without the other.
static_assert(std::chrono::milliseconds(DaemonConfig::defaultUnreadStreamMs) ==
              server::StreamRegistry::defaultReapAfter);

} // namespace

// The parameter has been moved from, so what follows must read config_, and config_ must be
// initialised before the members that use it. The order of the body matters as well: the shared
// pointers are handed on as they stand, so each part has to exist before the first one that
// receives it. store_ therefore comes before the streams, the allocator and the jobs, and
// credentials_ before all that read keys.
Daemon::Daemon(Config config)
    : config_(std::move(config)), log_(engine::logger("corvane.daemon")),
      timers_(std::make_shared<server::TimerService>()),
      registry_(engine::DefaultDeviceRegistry::create(config_.registryPersistPath, config_.pollMs,
                                                      config_.enumerateHardware)),
      remembered_(std::make_shared<server::RememberedDevices>(rememberedDevicesPath(config_))) {
    registry_->setFilePlaybackSpeed(config_.fileSpeed);
    // The pid and the start time are taken here, not in run(), so a fork between construction and
    // run() would leave the wrong pid in them.
    server::DaemonInfo info{config_.version, static_cast<std::int64_t>(::getpid()),
                            engine::WallClock::realNowNs(), config_.socketPath, config_.recordingsCapBytes};
    store_ = server::SessionStore::create(registry_, std::move(info), config_.presenceGraceNs, remembered_,
                                          timers_);
    streams_ = server::StreamRegistry::create(std::make_unique<server::SessionEngineLookup>(store_), timers_,
                                              std::chrono::milliseconds(config_.unreadStreamMs));
    allocator_ = server::SessionCaptureAllocator::create(store_);
    recordings_ = std::make_shared<server::RecordingStore>(config_.recordingsPath, config_.recordingsCapBytes,
                                                           config_.recordingsAgeDays);
    // A store given in the config wins; otherwise the default one is made, with the kind from the
    // config or, when that is not set, from the environment.
    secrets_ = config_.secretStore ? config_.secretStore
                                   : defaultSecretStore(config_.dataPath,
                                                        config_.secrets ? config_.secrets
                                                                        : server::secretsKindOfEnvironment());
    credentials_ = std::make_shared<server::CredentialStore>(config_.dataPath + "/ai.json", secrets_);
    pluginCredentials_ = std::make_shared<StorePluginCredentials>(credentials_);
    workers_ = std::make_shared<server::WorkerCleanup>();
    const auto decoders = decoderRegistry(config_);
    // This WorkerProcess shares workers_, which stopStores() drains. The launcher for
    // conversations below gets a null there, and its stop goes through conversations_->stopAll().
    credentialsService_ = std::make_unique<server::CredentialsService>(
        credentials_,
        server::WorkerProcess{config_.corvPath, config_.programLocator, config_.socketPath, 30, workers_},
        store_,
        // Read afresh on every call, so a decoder installed while the daemon runs brings its provider.
        [decoders] {
            std::vector<corvane::v1::DecoderManifest> manifests;
            for (auto& installed : decoders->scan())
                manifests.push_back(std::move(installed.manifest));
            return manifests;
        },
        // The job store is built below; the service answers calls only once the daemon serves.
        [this](const std::string& provider) {
            if (jobs_)
                jobs_->endJobs(provider);
        });
    store_->setAIProvider([credentials = credentials_] { return credentials->snapshot(); });
    // The callbacks below hold the session weakly, so the conversation store does not keep it
    // alive; once it is gone they do nothing.
    const std::weak_ptr<server::SessionStore> session = store_;
    conversations_ = server::ConversationStore::create(
        credentials_,
        std::make_shared<server::ProcessLauncher>(
            server::WorkerProcess{config_.corvPath, config_.programLocator, config_.socketPath, 30, nullptr}),
        config_.dataPath + "/conversations",
        [session](const server::ConversationPtr& conversation, const server::ClientContext& by) {
            if (const auto store = session.lock())
                store->publishConversation(conversation, by);
        },
        [session](const std::string& id) {
            if (const auto store = session.lock())
                store->forgetConversation(id);
        },
        config_.conversationTiming, timers_);
    assistantService_ = std::make_unique<server::AssistantService>(conversations_, store_);

    ledger_ = std::make_shared<server::Ledger>(config_.storePath + "/" + server::Ledger::kFileName);
    // Booking a report stamps the provider's key as used; it must never fail the booking.
    auto stampKey = [credentials = credentials_, log = log_](
                        const std::string& provider,
                        std::int64_t atNs) -> std::optional<server::UsageRecorder::VersionedAIState> {
        // nullopt comes back in two cases: markUsed answers false, or something throws, which is
        // logged and goes no further. On success the state and its version come from a single
        // versioned() call, so the two belong together.
        try {
            if (!credentials->markUsed(provider, atNs))
                return std::nullopt;
            auto keys = credentials->versioned();
            return server::UsageRecorder::VersionedAIState{std::move(keys.state), keys.version};
        } catch (const std::exception& error) {
            log->error("cannot mark the {} key as used: {}", provider, error.what());
            return std::nullopt;
        }
    };
    usage_ = std::make_shared<server::UsageRecorder>(ledger_, store_, std::move(stampKey));
    recordHub_ = std::make_shared<server::RecordHub>();
    recordStore_ =
        std::make_shared<server::RecordStore>(config_.storePath, config_.storeCapBytes, config_.storeAgeDays);
    server::JobStoreConfig jobs;
    jobs.storeDirectory = config_.storePath;
    jobs.fileScanDwellMs = config_.fileScanDwellMs;
    jobs.allocator = allocator_;
    jobs.kinds.scan = server::startScanJob;
    jobs.kinds.monitor = server::startMonitorJob;
    jobs.kinds.record = server::recordJobKind();
    // The same `decoders` object also serves the credentials lambda above and DecodersService
    // below, so all three work from one search path.
    jobs.kinds.decode =
        server::decodeJobKind({decoders, pluginCredentials_, recordHub_, recordStore_, {}, {}, {}});
    // These hooks hold the hub itself rather than the Daemon, so they stay valid for as long as
    // the job store keeps them.
    jobs.finishRecordSubscribers = [hub = recordHub_] { hub->finishAll(); };
    jobs.forgetRecords = [hub = recordHub_](const std::string& jobID) { hub->forget(jobID); };
    jobs.recordings = recordings_;
    jobs.usage = usage_;
    // Comes after the allocator, hub, record store, recordings and usage recorder because its
    // config carries them all. The services below that take jobs_ must be built after it, or they
    // would be handed a null pointer.
    jobs_ = server::JobStore::create(store_, std::move(jobs));

    control_ = std::make_unique<server::ControlService>(store_, recordings_);
    telemetry_ = std::make_unique<server::TelemetryService>(store_, jobs_);
    bulk_ = std::make_unique<server::BulkService>(store_, streams_);
    resources_ = std::make_unique<server::ResourcesService>(store_, recordings_, recordStore_, jobs_);
    usageService_ = std::make_unique<server::UsageService>(usage_, store_);
    jobsService_ = std::make_unique<server::JobsService>(jobs_, store_);
    decodersService_ = std::make_unique<server::DecodersService>(decoders, recordHub_, recordStore_, store_);
    server_ = std::make_unique<server::ServerHost>(config_.socketPath);
    // The services are handed over by reference and stay owned by the Daemon. All are added here,
    // before run() calls start().
    server_->addService(*control_);
    server_->addService(*telemetry_);
    server_->addService(*bulk_);
    server_->addService(*resources_);
    server_->addService(*usageService_);
    server_->addService(*jobsService_);
    server_->addService(*decodersService_);
    server_->addService(*credentialsService_);
    server_->addService(*assistantService_);
}

Daemon::~Daemon() {
    // Does the work when the stores have not been stopped yet, for example when run() was never
    // called or failed with no shutdown() after it. After a complete shutdown() the flag is set
    // and nothing is stopped twice.
    if (!storesStopped_) {
        server_->shutdown(std::chrono::milliseconds(0));
        stopStores();
    }
}

// Claims the socket path, then starts and serves, then waits for the teardown. `files` is declared
// first so that its clean-up runs last, whichever way the function is left.
void Daemon::run() {
    const std::string& socket = config_.socketPath;
    ServingFiles files{socket, nullptr, std::nullopt};
    const bool prepared = teardown_.runStep([&] {
        checkSocketPath(socket);
        // Held in a local until the end of the step. If prepareSocket or the creation of the data
        // directory throws, this lock is released and files.lock stays null, so ServingFiles
        // leaves the socket path alone. checkSocketPath has to run before it, since that is what
        // creates the directory the lock file lies in.
        auto lock = std::make_unique<SocketLock>(socket);
        server::ServerHost::prepareSocket(socket);
        if (auto error = server::createPrivateDirectories(config_.dataPath))
            throw EngineError::failedPrecondition(
                "cannot create " + config_.dataPath + ": " + error.message(), config_.dataPath);
        // From here on the socket path is ours to clean up.
        files.lock = std::move(lock);
    });
    // Without a claimed path there is nothing to serve; a stop that came this early ends run()
    // without an error.
    if (!prepared || !files.lock) {
        teardown_.wait();
        return;
    }
    warnAboutExposedDirectories(
        {{"data", config_.dataPath}, {"store", config_.storePath}, {"recordings", config_.recordingsPath}},
        *log_);

    // An error from here on is kept and thrown again only after teardown_.wait(). Letting it out
    // directly would unwind `files`, and so remove the socket and the lock, while a shutdown could
    // still be under way.
    std::exception_ptr servingError;
    try {
        if (config_.pidfile) {
            teardown_.runStep([&] {
                server::writePidfile(*config_.pidfile, ::getpid());
                // Noted only after the write has succeeded, so a failed write does not lead to the
                // removal of a file this daemon did not write.
                files.pidfile = config_.pidfile;
            });
        }
        // Before server_->start(), so the first client call finds the kept jobs, the usage ledger
        // and the conversations already loaded.
        startStores();
        log_->info("AI keys in {}", secretStoreLocation(*secrets_));
        teardown_.runStep([&] {
            server_->start();
            log_->info("corvaned {} listening on {}", config_.version, socket);
        });
        // Not wrapped in a step: a stop waits for the step in progress, and this call lasts for as
        // long as the daemon serves.
        server_->wait();
    } catch (...) {
        servingError = std::current_exception();
    }
    teardown_.wait();
    if (servingError)
        std::rethrow_exception(servingError);
}

// The order of the steps matters. The registry starts before remote dongles are attached to it,
// and repairs to recordings come before kept jobs resume. A provider is given to the session only
// after its source is ready: the ledger is loaded before its lines are offered, the conversations
// before their list.
void Daemon::startStores() {
    teardown_.runStep([&] { registry_->start(); });
    teardown_.runStep([&] { jobs_->repairRecordings(); });
    // One endpoint per step, so a stop waits for at most one connection attempt.
    for (const auto& dongle : remoteDongles(config_.rtltcp, remembered_->list()))
        teardown_.runStep([&] { attachRemoteDongle(*registry_, dongle, *log_); });
    teardown_.runStep([&] { store_->startDeviceMirror(); });
    teardown_.runStep([&] { streams_->install(); });
    // Pruned before any kept job opens its files again.
    teardown_.runStep([&] { recordStore_->retain(); });
    teardown_.runStep([&] {
        jobs_->resumeKept();
        // jobs_ was built from store_, so a strong pointer kept inside store_ could make the two
        // hold each other alive. Once the job store is gone, the provider answers an empty list
        // and the client hook does nothing.
        const std::weak_ptr<server::JobStore> jobs = jobs_;
        store_->setJobsProvider([jobs] {
            const auto store = jobs.lock();
            return store ? store->snapshot() : std::vector<corvane::v1::Job>{};
        });
        store_->setClientGoneHook([jobs](const std::string& clientID) {
            if (const auto store = jobs.lock())
                store->clientGone(clientID);
        });
    });
    teardown_.runStep([&] {
        ledger_->load(engine::WallClock::realNowNs());
        store_->setUsageKey(server::Ledger::key);
        // A strong capture is fine here, unlike for jobs: the ledger was built from a path alone
        // and holds no pointer back to the session.
        store_->setUsageProvider([ledger = ledger_] { return ledger->lines({}); });
    });
    teardown_.runStep([&] {
        conversations_->load();
        const std::weak_ptr<server::ConversationStore> conversations = conversations_;
        store_->setConversationsProvider([conversations] {
            const auto store = conversations.lock();
            return store ? store->list() : std::vector<corvane::v1::Conversation>{};
        });
    });
}

// Stops the server and the stores side by side, because each alone is not enough: the server waits
// for handlers that the stores release. When no thread can be had, the stores are stopped first
// and the server after them, since the other order could wait for good. arm() and end() bracket
// the whole stop for run(), which calls teardown_.wait() before it returns.
void Daemon::shutdown() {
    log_->info("shutting down");
    teardown_.arm();
    // Shutdown blocks until every handler has returned, and the streaming ones return only once the
    // stores below close their queues.
    const auto noThread = stopBeside(
        {}, [this] { server_->shutdown(std::chrono::milliseconds(serverGraceMs)); },
        [this] { stopStores(); });
    if (noThread)
        log_->warn("the server's stop could not have a thread of its own ({}); it ran after the stores'",
                   *noThread);
    teardown_.end();
}

// Goes from the users to what they use. Jobs are cancelled while the session they were built on
// still runs, streams close before it shuts down, the timers stop after the stores that were given
// them, and the device registry, which the session was built on, goes last.
void Daemon::stopStores() {
    // First, so open watches end before the server's grace runs out and no worker outlives the session.
    conversations_->stopAll();
    jobs_->cancelAll();
    workers_->drain();
    streams_->closeAll();
    store_->shutdown();
    timers_->stop();
    registry_->stop();
    // Set only after all the stops above have returned, so if one of them throws, the destructor
    // runs the sequence again.
    storesStopped_ = true;
}

} // namespace corvane::daemon
