#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "CorvaneServer/Jobs/JobTask.hpp"
#include "CorvaneServer/Jobs/KeptJobsFile.hpp"
#include "CorvaneServer/Jobs/ScanHit.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "CorvaneServer/Services/DetectionFeed.hpp"
#include "CorvaneServer/Services/ResourceViews.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/jobs.pb.h"

namespace spdlog {
class logger;
}

namespace corvane::engine {
class CaptureAllocator;
}

namespace corvane::server {

class JobStore;
class RecordingStore;
class SessionStore;
class UsageRecorder;

// A decode job coming back after a restart keeps its id and creation time.
struct JobResumption {
    engine::JobID id;
    std::int64_t createdAtNs = 0;
};

// The start operation of each kind: it validates its config and registers through registerJob. A kind
// without one answers UNIMPLEMENTED "Jobs.StartJob(<kind>) is not implemented in v0".
struct JobKinds {
    std::function<corvane::v1::Job(JobStore&, const corvane::v1::ScanConfig&, const ClientContext&)> scan;
    std::function<corvane::v1::Job(JobStore&, const corvane::v1::MonitorConfig&, const ClientContext&)>
        monitor;
    std::function<corvane::v1::Job(JobStore&, const corvane::v1::RecordConfig&, const ClientContext&)> record;
    std::function<corvane::v1::Job(JobStore&, const corvane::v1::DecodeConfig&, const ClientContext&,
                                   const std::optional<JobResumption>&)>
        decode;
};

// The store's waits. Tests shorten them.
struct JobTimings {
    std::chrono::milliseconds overrule{3000};        // a job (or set-up) that does not end once stopped
    std::chrono::milliseconds teardown{10000};       // a recorder's teardown after its stop
    std::chrono::milliseconds stopJoin{5000};        // every job thread at the daemon's stop, in all
    std::chrono::milliseconds resumeDeadline{20000}; // resuming kept jobs waits this long for a radio
    std::chrono::milliseconds resumePoll{250};
};

struct JobStoreConfig {
    std::string storeDirectory; // the decoded-record store's directory: kept-jobs.json lies there
    std::uint32_t fileScanDwellMs = 0;
    // Lends jobs their radio time; the daemon's one allocator on the session store.
    std::shared_ptr<engine::CaptureAllocator> allocator;
    std::shared_ptr<RecordingStore> recordings;
    std::shared_ptr<UsageRecorder> usage;
    JobKinds kinds;
    // Ends every decoded-record subscription (the record hub) at the daemon's stop.
    std::function<void()> finishRecordSubscribers;
    // Told the id of every finished job the store forgets, so the hub lets go of its replay.
    std::function<void(const std::string& jobID)> forgetRecords;
    JobTimings timings;
};

// What a kind hands over to register one job.
struct JobRegistration {
    engine::JobID id;                        // fresh unless resumed; kinds may read it for result_uris
    std::optional<std::int64_t> createdAtNs; // the daemon's clock unless resumed
    corvane::v1::Job job;                    // the config oneof and result_uris; the rest is filled in
    std::optional<corvane::v1::Scan> scan;   // scan jobs only
    bool keep = false;                       // record jobs always; decode jobs when their config says so
    std::string credentialProvider;          // decode jobs using a provider's key
    std::string detail = "starting";

    // A kept decode job coming back: its old id and creation time, and the resuming detail.
    void resumeAs(const JobResumption& resumption) {
        id = resumption.id;
        createdAtNs = resumption.createdAtNs;
        detail = "resuming after a daemon restart";
    }
};

// The registry of background jobs. Every change of a job is announced as a session event caused by the
// daemon; a finished job (COMPLETED, CANCELLED, FAILED) never changes again, and is forgotten once 16
// younger finished jobs exist. Also the feed of live detections and the keeper of kept-jobs.json.
class JobStore final : public DetectionFeed, public JobsView, public std::enable_shared_from_this<JobStore> {
public:
    // Runs on the job's own thread; `stop` is requested when the job is cancelled.
    using JobBody = std::function<void(std::stop_token stop, const engine::JobID& id)>;

    static std::shared_ptr<JobStore> create(std::shared_ptr<SessionStore> session, JobStoreConfig config);
    ~JobStore() override;
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // ---- Registration and the kinds ----

    // Registers the job RUNNING, starts its thread (named "job.<ULID tail>") and announces it. A body
    // that throws ends the job FAILED with code INTERNAL. Throws INTERNAL when no thread can start.
    corvane::v1::Job registerJob(JobRegistration registration, const ClientContext& by, JobBody body);

    corvane::v1::Job startScan(const corvane::v1::ScanConfig& config, const ClientContext& by);
    corvane::v1::Job startMonitor(const corvane::v1::MonitorConfig& config, const ClientContext& by);
    corvane::v1::Job startRecord(const corvane::v1::RecordConfig& config, const ClientContext& by);
    corvane::v1::Job startDecode(const corvane::v1::DecodeConfig& config, const ClientContext& by,
                                 const std::optional<JobResumption>& resuming);

    // ---- Reading ----

    std::optional<corvane::v1::Job> job(const engine::JobID& id) const;
    // Every registered job, oldest first.
    std::vector<corvane::v1::Job> snapshot() const;
    bool jobIsLive(const engine::JobID& id) const;
    // The job's created_by; empty texts for an unknown job.
    RecordingClient recordingClient(const engine::JobID& id) const;
    std::uint32_t fileScanDwellMs() const noexcept { return config_.fileScanDwellMs; }
    const std::shared_ptr<engine::CaptureAllocator>& allocator() const noexcept { return config_.allocator; }
    const std::shared_ptr<RecordingStore>& recordings() const noexcept { return config_.recordings; }
    const std::shared_ptr<UsageRecorder>& usage() const noexcept { return config_.usage; }
    const std::shared_ptr<SessionStore>& session() const noexcept { return session_; }

    // JobsView
    std::vector<corvane::v1::Job> jobs() override { return snapshot(); }
    std::optional<corvane::v1::Scan> scan(const engine::ScanID& id) override;
    bool jobIsLive(std::string_view jobID) override;

    // ---- Changes (a finished or unknown job ignores them) ----

    void setDetail(const engine::JobID& id, const std::string& detail);
    // Ends the job; with a code, error = {code, detail, job id}.
    void finish(const engine::JobID& id, corvane::v1::JobState state, const std::string& detail,
                const std::optional<std::string>& code = std::nullopt);
    // A record runner's report: RUNNING or DEGRADED change state and detail, other states finish.
    void setRecordStatus(const engine::JobID& id, corvane::v1::JobState state, const std::string& detail,
                         const std::optional<std::string>& code = std::nullopt);
    // Stores the runner only while the job is live and not asked to stop; false means the caller
    // tears it down unstarted. Its start is then under way until recordStarted or recordStartFailed:
    // a cancel meanwhile waits to learn which.
    bool setRecordRunner(const engine::JobID& id, std::shared_ptr<RecordRunning> runner);
    // The stored runner's thread runs: a cancel stops it from now on.
    void recordStarted(const engine::JobID& id);
    // The stored runner's thread could not start: the runner is let go (the caller tears it down) and
    // the job is to end FAILED with `detail` and `code`; a cancel meanwhile waits for that end and
    // never ends the job as cancelled.
    void recordStartFailed(const engine::JobID& id, const std::string& detail, const std::string& code);
    bool setDecodeRunner(const engine::JobID& id, std::shared_ptr<DecodeRunning> runner);
    // The scan result of a scan job, as its sweep fills it.
    void setScan(const engine::JobID& id, const corvane::v1::Scan& scan);

    // ---- Stopping ----

    // Stops the job and answers it as it stands afterwards; none for an unknown id.
    std::optional<corvane::v1::Job> cancel(const engine::JobID& id);
    // A provider's key was deleted: every live decode job using it ends FAILED CREDENTIAL_MISSING. Each
    // is marked to end so and asked to stop (a job still setting up then stores no runner and gives
    // back what it took); their decoders are stopped all together, and only once every stop has
    // returned and every set-up has given back what it took (or the overrule bound has passed) are the
    // jobs ended, in registration order, so that nothing of a job follows its end. A job that ended by
    // itself meanwhile keeps that end. An empty name changes nothing.
    void endJobs(const std::string& provider);
    // Cancels the departed client's live jobs that are not kept.
    void clientGone(const std::string& clientID);
    // The daemon's stop: every live job is cancelled (kept decode jobs stay in kept-jobs.json), the
    // record subscribers are finished and every job thread is joined, within a bound.
    void cancelAll();
    // The daemon's start, before any job can write: closes the recordings a crashed daemon left
    // unfinished, then applies the recordings store's retention with nothing spared.
    void repairRecordings();

    // ---- Kept decode jobs ----

    std::string keptJobsPath() const;
    // Rewrites kept-jobs.json from the live kept decode jobs; a failure is logged, never thrown.
    void persistKept();
    // The file's jobs; empty, with a warning, when it is not private or does not parse.
    std::vector<KeptJob> readKept();
    // Reads the file and resumes its jobs on a thread of its own once a radio is listed (or after
    // the resume deadline); returns at once.
    void resumeKept();
    void resume(const KeptJob& kept);

    // ---- Detections ----

    Subscription detections(const std::optional<engine::CaptureID>& captureID) override;
    void detected(const ScanHit& hit, const engine::CaptureID& captureID);
    static corvane::v1::Detection proto(const ScanHit& hit, const engine::CaptureID& captureID);
    // Open detection subscriptions, for tests.
    std::size_t detectionSinkCount() const;

    struct Passkey {
    private:
        Passkey() = default;
        friend class JobStore;
    };
    JobStore(Passkey, std::shared_ptr<SessionStore> session, JobStoreConfig config);

private:
    struct FailedEnd {
        std::string message;
        std::string code;
    };
    struct Entry {
        corvane::v1::Job proto;
        std::optional<corvane::v1::Scan> scan;
        JobTask task;
        std::string ownerClientID;
        std::shared_ptr<DecodeRunning> decode;
        std::shared_ptr<RecordRunning> record;
        bool keep = false;
        std::string credentialProvider;
        bool overruled = false; // ended by cancel while its runner went on
        // The record runner is stored and its start is under way.
        bool recordStarting = false;
        // Set while the job is to end so (its key was deleted, its recorder could not start): no
        // runner is stored and a CANCELLED end is not taken.
        std::optional<FailedEnd> endsAs;
    };
    struct DetectionSink {
        std::optional<engine::CaptureID> filter;
        std::shared_ptr<engine::BoundedQueue<DetectionItem>> stream;
        std::shared_ptr<std::atomic<std::uint64_t>> droppedCount;
    };
    struct KeptList {
        std::vector<KeptJob> jobs;
        std::uint64_t generation = 0;
    };

    static bool isLive(const Entry& entry);
    Entry* findLocked(const engine::JobID& id);
    const Entry* findLocked(const engine::JobID& id) const;
    void announceLocked(const Entry& entry);
    // finish's change under the lock; true when it ended the job, with the kept list to write then.
    bool finishLocked(Entry& entry, corvane::v1::JobState state, const std::string& detail,
                      const std::optional<std::string>& code, std::optional<KeptList>& kept);
    // Drops the oldest finished jobs beyond 16; the threads of dropped jobs are handed back to be
    // joined outside the lock.
    // Drops the oldest finished jobs past the kept number; their ids are added to `forgotten`.
    std::vector<JobTask> trimLocked(std::vector<std::string>& forgotten);
    void joinDropped(std::vector<JobTask>& tasks);
    KeptList keptListLocked();
    void writeKept(const KeptList& list);
    // Waits, within the overrule bound, until a record runner's start under way has been settled.
    void waitForRecordStart(std::unique_lock<std::mutex>& lock, const engine::JobID& id);
    void cancelRecord(const engine::JobID& id, const std::shared_ptr<RecordRunning>& runner);
    void waitForEnd(const engine::JobID& id);
    void publish(corvane::v1::Detection detection, const engine::SampleTime& at,
                 const engine::CaptureID& captureID);

    const std::shared_ptr<SessionStore> session_;
    const JobStoreConfig config_;
    const std::shared_ptr<spdlog::logger> log_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;      // a job ended
    std::map<std::string, Entry> entries_; // by job id text
    std::vector<engine::JobID> order_;     // registration order, oldest first
    std::map<std::uint64_t, DetectionSink> detectionSinks_;
    std::uint64_t nextSinkKey_ = 1;
    bool shuttingDown_ = false;
    std::uint64_t keptGeneration_ = 0;
    // Threads of dropped jobs that were overruled and still run, by job id text.
    std::vector<std::pair<std::string, JobTask>> stragglers_;
    std::jthread resumer_;

    std::mutex fileMutex_; // one write of kept-jobs.json at a time, never an older list after a newer
    std::uint64_t writtenGeneration_ = 0;
};

} // namespace corvane::server
