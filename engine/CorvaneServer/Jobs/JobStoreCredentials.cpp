// Decode jobs whose provider key went away.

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
    for (const engine::JobID& id : order) {
        std::shared_ptr<DecodeRunning> decode;
        {
            std::lock_guard lock(mutex_);
            Entry* entry = findLocked(id);
            if (!entry || !isLive(*entry) || entry->credentialProvider != provider)
                continue;
            // A job still setting up finds the stop when it would hand its runner over.
            entry->task.requestStop();
            decode = entry->decode;
        }
        log_->info("ending {}: the {} key it uses was deleted", id.string(), provider);
        if (decode) {
            try {
                decode->stop("cancelled");
            } catch (const std::exception& error) {
                log_->warn("{}: stopping its decoder failed: {}", id.string(), error.what());
            }
        }
        // A job that ended some other way meanwhile keeps that end.
        finish(id, corvane::v1::FAILED, missing.message(), missing.code());
    }
}

} // namespace corvane::server
