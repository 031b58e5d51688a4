// The job store's start-up pass over the recordings directory.

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"

namespace corvane::server {

void JobStore::repairRecordings() {
    const auto& store = config_.recordings;
    if (!store)
        return;
    const auto closed = store->repairUnfinished();
    if (!closed.empty())
        log_->info("closed {} recording(s) the last daemon was still writing: ended by a daemon restart",
                   closed.size());
    store->retain({});
}

} // namespace corvane::server
