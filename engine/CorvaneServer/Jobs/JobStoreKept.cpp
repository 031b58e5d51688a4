// kept-jobs.json: the kept decode jobs written while they run, and resumed at the next start.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <utility>

#include <google/protobuf/util/json_util.h>

#include "CorvaneServer/Decoders/DecodeConfigText.hpp"
#include <spdlog/logger.h>

#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

namespace {

// The file holds one small entry per kept job; anything far larger is not ours.
constexpr std::size_t kMaxKeptFileBytes = 16u << 20;

// The whole file behind fd, or none past the size limit or on a read error.
std::optional<std::string> readAll(int fd) {
    std::string text;
    char chunk[8192];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            return text;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxKeptFileBytes)
            return std::nullopt;
    }
}

} // namespace

std::string JobStore::keptJobsPath() const {
    return config_.storeDirectory + "/" + keptJobsFileName;
}

JobStore::KeptList JobStore::keptListLocked() {
    KeptList list;
    list.generation = ++keptGeneration_;
    for (const engine::JobID& id : order_) {
        const Entry& entry = *findLocked(id);
        if (!entry.keep || !isLive(entry) || !entry.proto.has_decode())
            continue;
        const auto& by = entry.proto.created_by();
        list.jobs.push_back({entry.proto.job_id(),
                             entry.proto.created_at_ns(),
                             decodeConfigText(entry.proto.decode()),
                             {by.client_id(), by.kind(), by.label()}});
    }
    return list;
}

void JobStore::persistKept() {
    std::optional<KeptList> list;
    {
        std::lock_guard lock(mutex_);
        // At the stop the file stays as it was, so the next start resumes what the stop ended.
        if (!shuttingDown_)
            list = keptListLocked();
    }
    if (list)
        writeKept(*list);
}

void JobStore::writeKept(const KeptList& list) {
    std::lock_guard fileLock(fileMutex_);
    // Lists are numbered under the store's lock; one that lost the race to a newer one is stale.
    if (list.generation <= writtenGeneration_)
        return;
    writtenGeneration_ = list.generation;
    const std::string path = keptJobsPath();
    std::string error;
    // The configs may carry shell hooks and webhook tokens: directory 0700, file 0600.
    if (const auto failed = createPrivateDirectories(config_.storeDirectory)) {
        error = failed.message();
    } else {
        try {
            writePrivateFile(encodeKeptJobs(list.jobs), path);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    if (!error.empty())
        log_->warn("could not write {}: {}; kept jobs will not survive a restart", path, error);
}

std::vector<KeptJob> JobStore::readKept() {
    const std::string path = keptJobsPath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0) {
        // A symbolic link is refused like any file that is not private; a missing file is silence.
        if (errno == ELOOP && ::lstat(path.c_str(), &status) == 0)
            log_->warn("{} is not private to this user (owner {}, mode {:04o}); no kept jobs resumed", path,
                       status.st_uid, status.st_mode & 07777);
        return {};
    }
    std::optional<std::string> text;
    const bool statted = ::fstat(fd, &status) == 0;
    const bool privateFile = statted && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                             (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (privateFile)
        text = readAll(fd);
    ::close(fd);
    if (statted && !privateFile) {
        // Someone else could have put shell hooks in it for the daemon to run.
        log_->warn("{} is not private to this user (owner {}, mode {:04o}); no kept jobs resumed", path,
                   status.st_uid, status.st_mode & 07777);
        return {};
    }
    if (!text)
        return {};
    try {
        return decodeKeptJobs(*text);
    } catch (const KeptJobsError& error) {
        log_->warn("{} does not parse ({}); no kept jobs resumed", path, error.what());
        return {};
    }
}

void JobStore::resumeKept() {
    const std::string path = keptJobsPath();
    sweepPrivateFileTemporaries(path);
    std::vector<KeptJob> jobs = readKept();
    if (jobs.empty())
        return;
    log_->info("resuming {} kept decode job(s) from {}", jobs.size(), path);
    const JobTimings timings = config_.timings;
    std::jthread resumer;
    const auto failure = engine::threadStartFailure([&] {
        resumer = engine::startJThread(
            {}, [weak = weak_from_this(), jobs = std::move(jobs), timings](std::stop_token stop) {
                engine::setCurrentThreadName("job.resume");
                std::shared_ptr<SessionStore> session;
                if (auto store = weak.lock())
                    session = store->session();
                else
                    return;
                // Decoders need a radio: wait for one to be listed, but not for ever.
                const auto deadline = std::chrono::steady_clock::now() + timings.resumeDeadline;
                std::mutex mutex;
                std::condition_variable_any tick;
                while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
                    if (session && session->snapshot(EventScopeFilter::daemon()).devices_size() > 0)
                        break;
                    std::unique_lock lock(mutex);
                    tick.wait_for(lock, stop, timings.resumePoll, [] { return false; });
                }
                session.reset();
                for (const KeptJob& kept : jobs) {
                    if (stop.stop_requested())
                        return;
                    auto store = weak.lock();
                    if (!store)
                        return;
                    store->resume(kept);
                }
            });
    });
    // Nothing is resumed, and the file still holds them for the next start.
    if (failure)
        throw engine::EngineError::internalError(
            "the kept jobs could not be resumed: no thread could start: " + *failure);
    std::jthread previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(resumer_);
        resumer_ = std::move(resumer);
    }
}

void JobStore::resume(const KeptJob& kept) {
    const auto id = engine::JobID::fromString(kept.jobID);
    if (!id) {
        log_->warn("kept job {}: not a job id; dropped", kept.jobID);
        return;
    }
    corvane::v1::DecodeConfig config;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    if (!google::protobuf::util::JsonStringToMessage(kept.config, &config, options).ok()) {
        log_->warn("kept job {}: its config does not parse; dropped", kept.jobID);
        return;
    }
    const ClientContext by{kept.createdBy.clientID, kept.createdBy.kind, kept.createdBy.label};
    try {
        startDecode(config, by, JobResumption{*id, kept.createdAtNs});
    } catch (const std::exception& error) {
        log_->warn("kept job {} could not be resumed: {}", kept.jobID, error.what());
        // The rewrite leaves the failed job out.
        persistKept();
    }
}

} // namespace corvane::server
