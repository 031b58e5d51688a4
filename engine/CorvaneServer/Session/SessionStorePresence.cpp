// Client presence: unary calls touch their client, streams count it open, and a client with neither
// for the grace period is reaped (its non-persistent channels and its playbacks end, the job store is
// told). Captures and persistent channels are never reaped.

#include <chrono>
#include <memory>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

void SessionStore::touchUnary(const ClientContext& client) {
    std::lock_guard lock(mutex_);
    if (shutDown_)
        return;
    Presence& entry = presence_[client.id];
    if (entry.open > 0)
        return;
    if (entry.grace)
        timers_->cancel(*entry.grace);
    entry.grace = armGrace(client.id);
}

void SessionStore::streamOpened(const ClientContext& client) {
    std::lock_guard lock(mutex_);
    if (shutDown_)
        return;
    Presence& entry = presence_[client.id];
    entry.open += 1;
    if (entry.grace)
        timers_->cancel(*entry.grace);
    entry.grace.reset();
}

void SessionStore::streamClosed(const ClientContext& client) {
    std::lock_guard lock(mutex_);
    auto found = presence_.find(client.id);
    if (shutDown_ || found == presence_.end())
        return;
    Presence& entry = found->second;
    entry.open -= 1;
    if (entry.open >= 1)
        return;
    entry.open = 0;
    if (entry.grace)
        timers_->cancel(*entry.grace);
    entry.grace = armGrace(client.id);
}

std::optional<SessionStore::Presence> SessionStore::presence(const std::string& clientID) const {
    std::lock_guard lock(mutex_);
    auto found = presence_.find(clientID);
    if (found == presence_.end())
        return std::nullopt;
    return found->second;
}

TimerService::TimerID SessionStore::armGrace(const std::string& clientID) {
    // The job learns its own timer identifier through `self`, written here under mutex_ and read by
    // the job under mutex_, so even a zero grace period cannot run ahead of it.
    auto self = std::make_shared<TimerService::TimerID>(0);
    std::weak_ptr<SessionStore> weak = weak_from_this();
    const auto id = timers_->schedule(std::chrono::nanoseconds(presenceGraceNs_), [weak, clientID, self] {
        auto store = weak.lock();
        if (!store)
            return;
        TimerService::TimerID grace;
        {
            std::lock_guard lock(store->mutex_);
            grace = *self;
        }
        store->reap(clientID, grace);
    });
    *self = id;
    return id;
}

// Still absent: the entry exists with no open stream and this grace job is still the armed one (a
// touch replaces it, a new stream clears it), and the session is not stopping. Needs mutex_.
bool SessionStore::stillAbsent(const std::string& clientID, TimerService::TimerID grace) const {
    if (shutDown_)
        return false;
    auto found = presence_.find(clientID);
    return found != presence_.end() && found->second.open == 0 && found->second.grace == grace;
}

// Re-checks absence after every wait: the client may come back at any point, and what was destroyed
// before it did stays destroyed. Channels removed by someone else meanwhile are skipped.
void SessionStore::reap(const std::string& clientID, TimerService::TimerID grace) {
    std::vector<engine::ChannelID> owned;
    {
        std::lock_guard lock(mutex_);
        if (!stillAbsent(clientID, grace))
            return;
        for (const auto& [id, entry] : channels_) {
            if (entry.owner.id == clientID)
                owned.push_back(id);
        }
    }

    const ClientContext daemon = ClientContext::daemon();
    for (const auto& channelID : owned) {
        std::shared_ptr<engine::ChannelEngine> channel;
        {
            std::lock_guard lock(mutex_);
            if (!stillAbsent(clientID, grace))
                return;
            if (const ChannelEntry* entry = findChannel(channelID))
                channel = entry->engine;
        }
        if (!channel || channel->config().persistent)
            continue;
        {
            std::lock_guard lock(mutex_);
            if (!stillAbsent(clientID, grace))
                return;
            if (!findChannel(channelID))
                continue;
        }
        log_->info("reaping channel {} of absent client {}", channelID.string(), clientID);
        destroyChannel(channelID, daemon, false);
    }

    {
        std::lock_guard lock(mutex_);
        if (!stillAbsent(clientID, grace))
            return;
    }
    reapPlaybacks(clientID);

    ClientGoneHook clientGone;
    {
        std::lock_guard lock(mutex_);
        if (!stillAbsent(clientID, grace))
            return;
        clientGone = hooks_.clientGone;
    }
    if (clientGone)
        clientGone(clientID);

    std::lock_guard lock(mutex_);
    if (stillAbsent(clientID, grace))
        presence_.erase(clientID);
}

} // namespace corvane::server
