/*
 * Counts the open writers per job under one mutex and lets them and the readers share a single
 * committed length through a shared_ptr.
 */
#include "CorvaneServer/Decoders/OpenRecordWriters.hpp"

namespace corvane::server {

std::shared_ptr<OpenRecordWriters::Committed> OpenRecordWriters::add(const std::string& jobID) {
    std::lock_guard lock(mutex_);
    auto& entry = open_[jobID];
    // Only the first add makes the counter; later ones get the same one.
    if (!entry.first)
        entry.first = std::make_shared<Committed>(0);
    ++entry.second;
    return entry.first;
}

void OpenRecordWriters::remove(const std::string& jobID) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(jobID);
    // After two adds the first remove leaves the job open; an unknown job is ignored.
    if (found != open_.end() && --found->second.second <= 0)
        open_.erase(found);
}

bool OpenRecordWriters::isOpen(const std::string& jobID) const {
    std::lock_guard lock(mutex_);
    return open_.contains(jobID);
}

std::shared_ptr<OpenRecordWriters::Committed> OpenRecordWriters::committed(const std::string& jobID) const {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(jobID);
    return found == open_.end() ? nullptr : found->second.first;
}

} // namespace corvane::server
