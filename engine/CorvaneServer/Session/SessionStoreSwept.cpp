// The swept set: captures a scan or monitor holds whole, and the channel count a channel lease
// looks at before it gives its capture back.

#include <algorithm>

#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

bool SessionStore::markSwept(const engine::CaptureID& id) {
    std::lock_guard lock(mutex_);
    const CaptureEntry* entry = findCapture(id);
    if (entry == nullptr || entry->closing)
        return false;
    swept_.insert(id);
    return true;
}

void SessionStore::clearSwept(const engine::CaptureID& id) {
    std::lock_guard lock(mutex_);
    swept_.erase(id);
}

bool SessionStore::isSwept(const engine::CaptureID& id) const {
    std::lock_guard lock(mutex_);
    return swept_.contains(id);
}

std::size_t SessionStore::channelCount(const engine::CaptureID& captureID) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(channels_.begin(), channels_.end(), [&](const auto& item) {
        return item.second.captureID == captureID;
    }));
}

} // namespace corvane::server
