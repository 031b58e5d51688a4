#include "CorvaneServer/Jobs/JobStore.hpp"

#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server {

using corvane::v1::Job;
using corvane::v1::JobState;
using engine::EngineError;
using engine::JobID;

namespace {

// The registry keeps this many finished jobs once a new job registers.
constexpr std::size_t kFinishedKept = 16;
constexpr std::chrono::milliseconds kTeardownPoll{10};

// The job's body with every exception caught: one that left the thread would end the daemon.
void runBody(const std::weak_ptr<JobStore>& weak, const JobID& id, const JobStore::JobBody& body,
             std::stop_token stop) {
    std::string failure;
    try {
        body(std::move(stop), id);
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    try {
        if (auto store = weak.lock())
            store->finish(id, corvane::v1::FAILED, failure, std::string(EngineError::Code::internalError));
    } catch (...) {
        // Out of memory while ending the job: it stays as it was, the daemon goes on.
    }
}

std::string threadName(const JobID& id) {
    const std::string ulid = id.ulid().string();
    return "job." + ulid.substr(ulid.size() - 11);
}

std::string secondsText(std::chrono::milliseconds duration) {
    return fmt::format("{:g} s", static_cast<double>(duration.count()) / 1000.0);
}

} // namespace

std::shared_ptr<JobStore> JobStore::create(std::shared_ptr<SessionStore> session, JobStoreConfig config) {
    return std::make_shared<JobStore>(Passkey(), std::move(session), std::move(config));
}

JobStore::JobStore(Passkey, std::shared_ptr<SessionStore> session, JobStoreConfig config)
    : session_(std::move(session)), config_(std::move(config)), log_(engine::logger("corvane.jobs")) {}

JobStore::~JobStore() {
    // Runners hold the store weakly, so none can call in any more; their threads still get a bounded
    // chance to end before they are let go.
    std::vector<JobTask> tasks;
    for (auto& [id, entry] : entries_)
        tasks.push_back(std::move(entry.task));
    for (auto& [id, task] : stragglers_)
        tasks.push_back(std::move(task));
    if (resumer_.joinable()) {
        resumer_.request_stop();
        if (resumer_.get_id() == std::this_thread::get_id())
            resumer_.detach();
        else
            resumer_.join();
    }
    for (JobTask& task : tasks)
        task.requestStop();
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.stopJoin;
    for (JobTask& task : tasks)
        task.joinBy(deadline);
}

// ---- Registration and the kinds ----

Job JobStore::registerJob(JobRegistration registration, const ClientContext& by, JobBody body) {
    const JobID id = registration.id;
    const std::string idText = id.string();
    Job proto = std::move(registration.job);
    proto.set_job_id(idText);
    proto.set_state(corvane::v1::RUNNING);
    proto.set_created_at_ns(registration.createdAtNs.value_or(engine::WallClock::nowNs()));
    *proto.mutable_created_by() = by.clientInfo();
    proto.set_status_detail(registration.detail);
    proto.clear_error();

    std::vector<JobTask> dropped;
    std::vector<std::string> forgotten;
    std::optional<KeptList> kept;
    Job answer;
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_)
            throw EngineError::failedPrecondition("the daemon is stopping; no new job starts", idText);
        if (entries_.contains(idText))
            throw EngineError::failedPrecondition("job " + idText + " is already registered", idText);
        Entry entry;
        entry.proto = std::move(proto);
        entry.scan = std::move(registration.scan);
        entry.ownerClientID = by.id;
        entry.keep = registration.keep;
        entry.credentialProvider = std::move(registration.credentialProvider);
        // The thread may start at once: its first call on the store waits here until the entry exists.
        const auto failure = engine::threadStartFailure([&] {
            entry.task = JobTask::start(
                threadName(id), [weak = weak_from_this(), id, body = std::move(body)](std::stop_token stop) {
                    runBody(weak, id, body, std::move(stop));
                });
        });
        if (failure)
            throw EngineError::internalError("cannot start a thread for " + idText + ": " + *failure, idText);
        Entry& stored = entries_.emplace(idText, std::move(entry)).first->second;
        order_.push_back(id);
        dropped = trimLocked(forgotten);
        if (stored.keep && stored.proto.has_decode())
            kept = keptListLocked();
        // Announced in the same critical section, so the runner's first report cannot come before it.
        announceLocked(stored);
        answer = stored.proto;
    }
    if (kept)
        writeKept(*kept);
    joinDropped(dropped);
    // The hub's replay of a job nobody can name any more only holds memory.
    if (config_.forgetRecords)
        for (const std::string& forgottenID : forgotten)
            config_.forgetRecords(forgottenID);
    return answer;
}

Job JobStore::startScan(const corvane::v1::ScanConfig& config, const ClientContext& by) {
    if (!config_.kinds.scan)
        throw EngineError::unimplemented("Jobs.StartJob(scan)");
    return config_.kinds.scan(*this, config, by);
}

Job JobStore::startMonitor(const corvane::v1::MonitorConfig& config, const ClientContext& by) {
    if (!config_.kinds.monitor)
        throw EngineError::unimplemented("Jobs.StartJob(monitor)");
    return config_.kinds.monitor(*this, config, by);
}

Job JobStore::startRecord(const corvane::v1::RecordConfig& config, const ClientContext& by) {
    if (!config_.kinds.record)
        throw EngineError::unimplemented("Jobs.StartJob(record)");
    return config_.kinds.record(*this, config, by);
}

Job JobStore::startDecode(const corvane::v1::DecodeConfig& config, const ClientContext& by,
                          const std::optional<JobResumption>& resuming) {
    if (!config_.kinds.decode)
        throw EngineError::unimplemented("Jobs.StartJob(decode)");
    return config_.kinds.decode(*this, config, by, resuming);
}

// ---- Reading ----

bool JobStore::isLive(const Entry& entry) {
    return entry.proto.state() == corvane::v1::RUNNING || entry.proto.state() == corvane::v1::DEGRADED;
}

JobStore::Entry* JobStore::findLocked(const JobID& id) {
    const auto found = entries_.find(id.string());
    return found == entries_.end() ? nullptr : &found->second;
}

const JobStore::Entry* JobStore::findLocked(const JobID& id) const {
    const auto found = entries_.find(id.string());
    return found == entries_.end() ? nullptr : &found->second;
}

std::optional<Job> JobStore::job(const JobID& id) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = findLocked(id);
    if (!entry)
        return std::nullopt;
    return entry->proto;
}

std::vector<Job> JobStore::snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<Job> jobs;
    jobs.reserve(order_.size());
    for (const JobID& id : order_)
        jobs.push_back(findLocked(id)->proto);
    return jobs;
}

bool JobStore::jobIsLive(const JobID& id) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = findLocked(id);
    return entry != nullptr && isLive(*entry);
}

bool JobStore::jobIsLive(std::string_view jobID) {
    const auto id = JobID::fromString(jobID);
    return id && static_cast<const JobStore&>(*this).jobIsLive(*id);
}

RecordingClient JobStore::recordingClient(const JobID& id) const {
    std::lock_guard lock(mutex_);
    const Entry* entry = findLocked(id);
    if (!entry)
        return {};
    const auto& by = entry->proto.created_by();
    return {by.client_id(), by.kind(), by.label()};
}

std::optional<corvane::v1::Scan> JobStore::scan(const engine::ScanID& id) {
    const std::string text = id.string();
    std::lock_guard lock(mutex_);
    for (const auto& [jobID, entry] : entries_) {
        if (entry.scan && entry.scan->scan_id() == text)
            return entry.scan;
    }
    return std::nullopt;
}

// ---- Changes ----

void JobStore::announceLocked(const Entry& entry) {
    if (!session_)
        return;
    corvane::v1::Event event;
    *event.mutable_job() = entry.proto;
    // The event log takes only its own lock and never calls back: safe under ours.
    session_->emit(std::move(event), std::nullopt, ClientContext::daemon());
}

void JobStore::setDetail(const JobID& id, const std::string& detail) {
    std::lock_guard lock(mutex_);
    Entry* entry = findLocked(id);
    if (!entry || !isLive(*entry))
        return;
    entry->proto.set_status_detail(detail);
    announceLocked(*entry);
}

bool JobStore::finishLocked(Entry& entry, JobState state, const std::string& detail,
                            const std::optional<std::string>& code, std::optional<KeptList>& kept) {
    if (!isLive(entry))
        return false;
    // To end otherwise: the answer to the store's stop, or a cancel that crossed it, is not the job's
    // end; the store ends it once its decoder has stopped, or the driver once its unstarted recorder
    // is torn down.
    if (state == corvane::v1::CANCELLED && entry.endsAs)
        return false;
    entry.proto.set_state(state);
    entry.proto.set_status_detail(detail);
    if (code) {
        auto* error = entry.proto.mutable_error();
        error->set_code(*code);
        error->set_message(detail);
        error->set_target(entry.proto.job_id());
    }
    // A completed scan already carries the time its result was stored.
    if (state != corvane::v1::COMPLETED && entry.scan)
        entry.scan->set_completed_at_ns(engine::WallClock::nowNs());
    // At the stop the file stays as it was, so the next start resumes what the stop ended.
    if (entry.keep && !shuttingDown_)
        kept = keptListLocked();
    announceLocked(entry);
    changed_.notify_all();
    return true;
}

void JobStore::finish(const JobID& id, JobState state, const std::string& detail,
                      const std::optional<std::string>& code) {
    std::optional<KeptList> kept;
    {
        std::lock_guard lock(mutex_);
        Entry* entry = findLocked(id);
        if (!entry)
            return;
        finishLocked(*entry, state, detail, code, kept);
    }
    if (kept)
        writeKept(*kept);
}

void JobStore::setRecordStatus(const JobID& id, JobState state, const std::string& detail,
                               const std::optional<std::string>& code) {
    if (state != corvane::v1::RUNNING && state != corvane::v1::DEGRADED) {
        finish(id, state, detail, code);
        return;
    }
    std::lock_guard lock(mutex_);
    Entry* entry = findLocked(id);
    if (!entry || !isLive(*entry))
        return;
    entry->proto.set_state(state);
    entry->proto.set_status_detail(detail);
    announceLocked(*entry);
}

bool JobStore::setRecordRunner(const JobID& id, std::shared_ptr<RecordRunning> runner) {
    std::lock_guard lock(mutex_);
    Entry* entry = findLocked(id);
    // A cancel that found no runner waits for the job to end; one stored after it would record on
    // with nobody to stop it. The stop is asked under this lock, so the two cannot cross.
    if (!entry || !isLive(*entry) || entry->task.stopRequested())
        return false;
    entry->record = std::move(runner);
    entry->recordStarting = true;
    return true;
}

void JobStore::recordStarted(const JobID& id) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = findLocked(id))
        entry->recordStarting = false;
    changed_.notify_all();
}

void JobStore::recordStartFailed(const JobID& id, const std::string& detail, const std::string& code) {
    std::lock_guard lock(mutex_);
    if (Entry* entry = findLocked(id)) {
        entry->recordStarting = false;
        entry->record.reset();
        entry->endsAs = FailedEnd{detail, code};
    }
    changed_.notify_all();
}

bool JobStore::setDecodeRunner(const JobID& id, std::shared_ptr<DecodeRunning> runner) {
    std::lock_guard lock(mutex_);
    Entry* entry = findLocked(id);
    // A job the store is ending found no runner to stop: one stored now would decode on.
    if (!entry || !isLive(*entry) || entry->endsAs)
        return false;
    entry->decode = std::move(runner);
    return true;
}

void JobStore::setScan(const JobID& id, const corvane::v1::Scan& scan) {
    std::lock_guard lock(mutex_);
    Entry* entry = findLocked(id);
    if (!entry || !isLive(*entry) || !entry->scan)
        return;
    *entry->scan = scan;
}

// ---- trim ----

std::vector<JobTask> JobStore::trimLocked(std::vector<std::string>& forgotten) {
    std::vector<JobTask> dropped;
    // Overruled runners dropped earlier are joined once they have ended.
    std::erase_if(stragglers_, [&](auto& straggler) {
        if (!straggler.second.ended())
            return false;
        dropped.push_back(std::move(straggler.second));
        return true;
    });
    std::size_t finished = 0;
    for (const JobID& id : order_)
        finished += isLive(*findLocked(id)) ? 0 : 1;
    if (finished <= kFinishedKept)
        return dropped;
    std::size_t excess = finished - kFinishedKept;
    std::erase_if(order_, [&](const JobID& id) {
        if (excess == 0)
            return false;
        const auto found = entries_.find(id.string());
        if (isLive(found->second))
            return false;
        --excess;
        if (found->second.overruled && !found->second.task.ended())
            stragglers_.emplace_back(found->first, std::move(found->second.task));
        else
            dropped.push_back(std::move(found->second.task));
        forgotten.push_back(found->first);
        entries_.erase(found);
        return true;
    });
    return dropped;
}

void JobStore::joinDropped(std::vector<JobTask>& tasks) {
    // A finished job's thread is at most returning from its body; joinBy detaches the caller's own.
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.overrule;
    for (JobTask& task : tasks)
        task.joinBy(deadline);
    tasks.clear();
}

// ---- Stopping ----

std::optional<Job> JobStore::cancel(const JobID& id) {
    std::shared_ptr<DecodeRunning> decode;
    std::shared_ptr<RecordRunning> record;
    bool stopping = false;
    {
        std::unique_lock lock(mutex_);
        Entry* entry = findLocked(id);
        if (!entry)
            return std::nullopt;
        entry->task.requestStop();
        // A recorder whose start fails is torn down by its job, which ends it with the failure:
        // stopping it here would tear it down too, and end the job as cancelled.
        waitForRecordStart(lock, id);
        entry = findLocked(id);
        if (!entry)
            return std::nullopt;
        decode = entry->decode;
        record = entry->record;
        stopping = shuttingDown_;
    }
    const std::string endedBy = stopping ? "restart" : "cancelled";
    if (decode) {
        try {
            decode->stop(endedBy);
        } catch (const std::exception& error) {
            log_->warn("{}: stopping its decoder failed: {}", id.string(), error.what());
        }
        finish(id, corvane::v1::CANCELLED, "cancelled");
    } else if (record) {
        cancelRecord(id, record);
    } else {
        waitForEnd(id);
    }
    return job(id);
}

void JobStore::waitForRecordStart(std::unique_lock<std::mutex>& lock, const JobID& id) {
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.overrule;
    changed_.wait_until(lock, deadline, [&] {
        const Entry* entry = findLocked(id);
        return entry == nullptr || !entry->recordStarting || !isLive(*entry);
    });
}

void JobStore::cancelRecord(const JobID& id, const std::shared_ptr<RecordRunning>& runner) {
    bool stopping = false;
    {
        std::lock_guard lock(mutex_);
        stopping = shuttingDown_;
    }
    try {
        runner->stop(stopping ? "restart" : "cancelled");
    } catch (const std::exception& error) {
        log_->warn("{}: stopping its recorder failed: {}", id.string(), error.what());
    }
    // A teardown stuck in file I/O must not hold CancelJob or the daemon's stop for ever.
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.teardown;
    while (!runner->tornDown()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log_->warn("{}: the recorder did not finish its teardown within {}; the job is ended anyway",
                       id.string(), secondsText(config_.timings.teardown));
            break;
        }
        std::this_thread::sleep_for(kTeardownPoll);
    }
    std::optional<KeptList> kept;
    {
        std::lock_guard lock(mutex_);
        Entry* entry = findLocked(id);
        if (!entry)
            return;
        std::string detail = entry->proto.status_detail();
        if (!detail.starts_with("recorded ") && detail != "nothing was heard")
            detail = "stopped; the recording is complete";
        const JobState state =
            entry->proto.state() == corvane::v1::COMPLETED ? corvane::v1::COMPLETED : corvane::v1::CANCELLED;
        finishLocked(*entry, state, detail, std::nullopt, kept);
    }
    if (kept)
        writeKept(*kept);
}

void JobStore::waitForEnd(const JobID& id) {
    std::optional<KeptList> kept;
    {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + config_.timings.overrule;
        changed_.wait_until(lock, deadline, [&] {
            const Entry* entry = findLocked(id);
            return entry == nullptr || !isLive(*entry);
        });
        Entry* entry = findLocked(id);
        if (!entry || !isLive(*entry))
            return;
        // Overruled: the runner's later reports find the job finished and change nothing.
        entry->overruled = true;
        finishLocked(*entry, corvane::v1::CANCELLED, "cancelled", std::nullopt, kept);
    }
    if (kept)
        writeKept(*kept);
}

void JobStore::clientGone(const std::string& clientID) {
    std::vector<JobID> ids;
    {
        std::lock_guard lock(mutex_);
        for (const JobID& id : order_) {
            const Entry& entry = *findLocked(id);
            if (entry.ownerClientID == clientID && isLive(entry) && !entry.keep)
                ids.push_back(id);
        }
    }
    for (const JobID& id : ids)
        cancel(id);
}

void JobStore::cancelAll() {
    std::vector<JobID> ids;
    std::jthread resumer;
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        for (const JobID& id : order_) {
            Entry& entry = *findLocked(id);
            if (isLive(entry)) {
                entry.task.requestStop();
                ids.push_back(id);
            }
        }
        resumer = std::move(resumer_);
    }
    resumer.request_stop();
    for (const JobID& id : ids) {
        if (jobIsLive(id))
            cancel(id);
    }
    if (config_.finishRecordSubscribers)
        config_.finishRecordSubscribers();
    if (resumer.joinable())
        resumer.join();

    // Runners hold their leases by shared_ptr, so one that outlives the stop stays memory-safe; still,
    // the daemon waits a bounded time for every thread before it destroys the captures.
    std::vector<std::pair<std::string, JobTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_) {
            if (entry.task.joinable())
                tasks.emplace_back(id, std::move(entry.task));
        }
        for (auto& straggler : stragglers_)
            tasks.push_back(std::move(straggler));
        stragglers_.clear();
    }
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.stopJoin;
    for (auto& [id, task] : tasks) {
        task.requestStop();
        if (!task.joinBy(deadline))
            log_->warn("{}: its runner did not stop; the daemon stops without it", id);
    }
}

} // namespace corvane::server
