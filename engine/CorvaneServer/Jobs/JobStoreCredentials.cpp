// Decode jobs whose provider key went away.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

void JobStore::endJobs(const std::string& provider) {
    if (provider.empty())
        return;
    const engine::EngineError missing = engine::EngineError::credentialMissing(provider);
    const FailedEnd failed{missing.message(), std::string(missing.code())};
    std::vector<engine::JobID> order;
    {
        std::lock_guard lock(mutex_);
        order = order_;
    }
    struct Ending {
        engine::JobID id;
        std::shared_ptr<DecodeRunning> decode;
        JobTask::Ending settingUp;
    };
    std::vector<Ending> ending;
    for (const engine::JobID& id : order) {
        std::lock_guard lock(mutex_);
        Entry* entry = findLocked(id);
        if (!entry || !isLive(*entry) || entry->credentialProvider != provider)
            continue;
        log_->info("ending {}: the {} key it uses was deleted", id.string(), provider);
        // Marked before it is asked to stop, so that neither a job still setting up nor a cancel that
        // crosses the stop ends it as cancelled.
        entry->endsAs = failed;
        entry->task.requestStop();
        ending.push_back({id, entry->decode, entry->task.ending()});
    }
    const auto stopQuietly = [this](const Ending& job) {
        try {
            job.decode->stop("cancelled");
        } catch (const std::exception& error) {
            log_->warn("{}: stopping its decoder failed: {}", job.id.string(), error.what());
        }
    };
    // A decoder's stop takes seconds: all are asked at once, so the delete waits for the slowest
    // rather than for their sum.
    {
        std::vector<std::jthread> stopping;
        stopping.reserve(ending.size()); // so a thread once started is never lost to a growing vector
        for (const Ending& job : ending) {
            if (!job.decode)
                continue;
            if (engine::threadStartFailure([&] {
                    stopping.push_back(engine::startJThread(
                        {}, [&stopQuietly, &job](std::stop_token) { stopQuietly(job); }));
                }))
                stopQuietly(job); // no thread to spare: this one is waited for here
        }
    }
    // A job still setting up goes on until it looks at its stop, and its set-up gives back what it
    // took (its channel among them): that too comes before the job's end, within the bound a cancel
    // waits for a job to end.
    const auto deadline = std::chrono::steady_clock::now() + config_.timings.overrule;
    for (const Ending& job : ending) {
        const bool settled = job.settingUp.waitUntil(deadline);
        if (!settled)
            log_->warn("{}: its set-up did not stop within {} ms; the job is ended anyway", job.id.string(),
                       config_.timings.overrule.count());
        std::optional<KeptList> kept;
        {
            std::lock_guard lock(mutex_);
            Entry* entry = findLocked(job.id);
            if (!entry)
                continue;
            // Its thread may still report: the job is finished, so nothing changes it.
            if (!settled)
                entry->overruled = true;
            finishLocked(*entry, corvane::v1::FAILED, failed.message, failed.code, kept);
        }
        if (kept)
            writeKept(*kept);
    }
}

} // namespace corvane::server
