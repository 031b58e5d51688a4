// Decode jobs whose provider key went away.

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
        // A job still setting up finds the stop when it would hand its runner over.
        entry->task.requestStop();
        ending.push_back({id, entry->decode});
    }
    for (const Ending& job : ending)
        log_->info("ending {}: the {} key it uses was deleted", job.id.string(), provider);
    // A decoder's stop takes seconds: all are asked at once, so the delete waits for the slowest
    // rather than for their sum.
    {
        std::vector<std::jthread> stopping;
        for (const Ending& job : ending) {
            if (!job.decode)
                continue;
            stopping.emplace_back([this, &job] {
                try {
                    job.decode->stop("cancelled");
                } catch (const std::exception& error) {
                    log_->warn("{}: stopping its decoder failed: {}", job.id.string(), error.what());
                }
            });
        }
    }
    // A job that ended some other way meanwhile keeps that end.
    for (const Ending& job : ending)
        finish(job.id, corvane::v1::FAILED, missing.message(), missing.code());
}

} // namespace corvane::server
