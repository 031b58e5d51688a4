// Decode jobs whose provider key went away.

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "EngineCore/EngineError.hpp"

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
        ending.push_back({id, entry->decode});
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
        for (const Ending& job : ending) {
            if (!job.decode)
                continue;
            try {
                stopping.emplace_back([&stopQuietly, &job] { stopQuietly(job); });
            } catch (const std::system_error&) {
                stopQuietly(job); // no thread to spare: this one is waited for here
            }
        }
    }
    // Every decoder has stopped: whatever it still said came before its job's end.
    for (const Ending& job : ending)
        finish(job.id, corvane::v1::FAILED, failed.message, failed.code);
}

} // namespace corvane::server
