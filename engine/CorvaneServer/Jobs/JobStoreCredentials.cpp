// Decode jobs whose provider key went away.

#include <optional>
#include <string>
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
        std::optional<KeptList> kept;
        {
            std::lock_guard lock(mutex_);
            Entry* entry = findLocked(id);
            if (!entry || !isLive(*entry) || entry->credentialProvider != provider)
                continue;
            log_->info("ending {}: the {} key it uses was deleted", id.string(), provider);
            // Ended before it is asked to stop: a job still setting up would otherwise see the stop
            // first and end itself as cancelled.
            finishLocked(*entry, corvane::v1::FAILED, missing.message(), std::string(missing.code()), kept);
            entry->task.requestStop();
            ending.push_back({id, entry->decode});
        }
        if (kept)
            writeKept(*kept);
    }
    // A decoder's stop takes seconds: all are asked at once, so the delete waits for the slowest
    // rather than for their sum.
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
    // Every stop has returned once `stopping` is gone.
}

} // namespace corvane::server
