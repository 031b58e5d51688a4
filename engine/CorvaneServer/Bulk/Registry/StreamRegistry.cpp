/*
 * Keeps the table of live bulk streams and ends them. Whoever ends a stream first takes its entry
 * out of the map under the mutex and closes it after unlocking, so of two racing callers only one
 * finds the entry. A reader goes through beginReading, the pump and endReading, which arms a timer
 * that closes the stream unless somebody reads it again. Teardowns arrive through the hook that
 * install() sets, and they also mark streams whose subscribe is still running.
 */
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {

using engine::EngineError;

std::shared_ptr<StreamRegistry> StreamRegistry::create(std::unique_ptr<BulkEngineLookup> engines,
                                                       std::shared_ptr<TimerService> timers,
                                                       std::chrono::milliseconds reapAfter) {
    // make_shared needs a public constructor; the private Passkey type keeps outside code from
    // calling it directly.
    return std::make_shared<StreamRegistry>(Passkey(), std::move(engines), std::move(timers), reapAfter);
}

StreamRegistry::StreamRegistry(Passkey, std::unique_ptr<BulkEngineLookup> engines,
                               std::shared_ptr<TimerService> timers, std::chrono::milliseconds reapAfter)
    : engines_(std::move(engines)), timers_(std::move(timers)), log_(engine::logger("corvane.bulk")),
      reapAfter_(reapAfter) {}

void StreamRegistry::install() {
    // weak_from_this() is empty until a shared_ptr owns the object, so this cannot be done in the
    // constructor. A strong pointer in the hook would make a cycle, because the registry owns the
    // lookup that holds the hook.
    std::weak_ptr<StreamRegistry> weak = weak_from_this();
    engines_->setTeardownHook([weak](const TeardownScope& scope) {
        if (const auto registry = weak.lock())
            registry->teardown(scope);
    });
}

std::shared_ptr<BulkSubscription> StreamRegistry::beginReading(const engine::StreamID& id) {
    std::lock_guard lock(mutex_);
    const auto found = subs_.find(id);
    if (found == subs_.end() || found->second.subscription->closed())
        throw EngineError::streamNotFound(id.string());
    const std::shared_ptr<BulkSubscription>& subscription = found->second.subscription;
    if (!subscription->tryBeginReading())
        throw EngineError::failedPrecondition("stream already has a reader", id.string());
    // Cleared only after the claim has succeeded: a caller refused above must not wipe out a
    // cancel meant for the reader still in place. Left set, the flag would end the new reader's
    // run() at its first check.
    subscription->clearReaderCancelled();
    return subscription;
}

void StreamRegistry::endReading(const engine::StreamID& id) {
    std::uint64_t leaves = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = subs_.find(id);
        // The stream was closed while it was being read, so there is nothing left to reap.
        if (found == subs_.end())
            return;
        found->second.subscription->clearReading();
        // The new count makes every reaper armed earlier stale; the value is copied out so that
        // the timer can be armed without the lock.
        leaves = ++found->second.leaves;
    }
    armReaper(id, leaves);
}

void StreamRegistry::wakeReader(const engine::StreamID& id) {
    std::lock_guard lock(mutex_);
    if (const auto found = subs_.find(id); found != subs_.end())
        found->second.subscription->wake().poke();
}

void StreamRegistry::armReaper(const engine::StreamID& id, std::uint64_t leaves) {
    std::weak_ptr<StreamRegistry> weak = weak_from_this();
    // No handle to the timer is kept, so an outdated one still fires and is told apart by its
    // leaves value.
    timers_->schedule(reapAfter_, [weak, id, leaves] {
        if (const auto registry = weak.lock())
            registry->reapIfUnread(id, leaves);
    });
}

// Only the reaper armed by the last leave may close: one armed earlier would cut short the time the
// stream gets after a reader that came and went since.
void StreamRegistry::reapIfUnread(const engine::StreamID& id, std::uint64_t leaves) {
    std::shared_ptr<BulkSubscription> subscription;
    {
        std::lock_guard lock(mutex_);
        const auto found = subs_.find(id);
        // With 10 s: the subscribe arms a reaper with 0, and a reader leaves at 4 s and arms one
        // with 1. At 10 s the first sees 1 instead of 0 and does nothing; at 14 s the second
        // closes the stream if nobody is reading.
        if (found == subs_.end() || found->second.leaves != leaves || found->second.subscription->isReading())
            return;
        // The local pointer keeps the subscription alive past the erase, for the close that
        // follows without the lock.
        subscription = std::move(found->second.subscription);
        subs_.erase(found);
    }
    log_->info("reaping unread bulk stream {}", id.string());
    close(*subscription, true);
}

void StreamRegistry::unsubscribe(const engine::StreamID& id) {
    std::shared_ptr<BulkSubscription> subscription;
    {
        std::lock_guard lock(mutex_);
        const auto found = subs_.find(id);
        if (found == subs_.end())
            throw EngineError::streamNotFound(id.string());
        subscription = std::move(found->second.subscription);
        subs_.erase(found);
    }
    close(*subscription, true);
}

void StreamRegistry::closeAll() {
    std::vector<std::shared_ptr<BulkSubscription>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, registered] : subs_)
            all.push_back(std::move(registered.subscription));
        subs_.clear();
    }
    for (const auto& subscription : all)
        close(*subscription, true);
}

void StreamRegistry::teardown(const TeardownScope& scope) {
    std::vector<std::shared_ptr<BulkSubscription>> affected;
    bool detach = false;
    bool channelGoes = false;
    {
        std::lock_guard lock(mutex_);
        const auto takeIf = [&](auto&& matches) {
            for (auto it = subs_.begin(); it != subs_.end();) {
                // The test has to come before the move, which leaves the map's pointer null. erase
                // returns the next entry, so the iterator stays valid.
                if (matches(*it->second.subscription)) {
                    affected.push_back(std::move(it->second.subscription));
                    it = subs_.erase(it);
                } else {
                    ++it;
                }
            }
        };
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, TeardownScope::Capture>) {
                    // A subscribe still under way is only marked here; registerStream finds the
                    // mark, closes the stream and fails. An entry that names no capture yet holds
                    // an empty optional, which equals no id.
                    for (const auto& [id, pending] : pending_)
                        if (pending.captureID == s.id)
                            abandoned_.insert(id);
                    takeIf([&](const BulkSubscription& sub) { return sub.captureID() == s.id; });
                } else if constexpr (std::is_same_v<S, TeardownScope::Channel>) {
                    for (const auto& [id, pending] : pending_)
                        if (pending.channelID == s.id)
                            abandoned_.insert(id);
                    channelGoes = true;
                    takeIf([&](const BulkSubscription& sub) { return sub.channelID() == s.id; });
                } else if constexpr (std::is_same_v<S, TeardownScope::ChannelAudioRate>) {
                    // This scope and the next take channel outputs only and detach each from its
                    // producer. In the two above the capture or channel itself goes, so
                    // closeTornDown leaves most producers as they are.
                    detach = true;
                    takeIf([&](const BulkSubscription& sub) {
                        return sub.channelID() == s.id && sub.isChannelOutput();
                    });
                } else {
                    detach = true;
                    takeIf([&](const BulkSubscription& sub) {
                        return sub.captureID() == s.id && sub.isChannelOutput();
                    });
                }
            },
            scope.value);
    }
    for (const auto& subscription : affected) {
        if (detach)
            close(*subscription, true);
        else
            closeTornDown(*subscription, channelGoes);
    }
}

void StreamRegistry::closeTornDown(BulkSubscription& subscription, bool channelGoes) {
    close(subscription, false);
    // An IQ tap sits on the capture even when the stream was asked for through a channel, so the
    // end of the channel does not remove it.
    const auto* iq = std::get_if<BulkSubscription::IQSource>(&subscription.source());
    if (iq && channelGoes && subscription.channelID())
        iq->capture->removeTap(subscription.id());
}

void StreamRegistry::close(BulkSubscription& subscription, bool detach) {
    // The order matters: mark, deal with the producer, finish. run() reports closed only once the
    // wake-up stream is finished, so its last drain also finds what the producer delivered up to
    // its detach.
    subscription.markClosed();
    std::visit(
        [&](const auto& source) {
            using S = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<S, BulkSubscription::FFTSource> ||
                          std::is_same_v<S, BulkSubscription::PersistenceSource>) {
                if (detach)
                    source.capture->spectrum().cancel(source.subscription);
            } else if constexpr (std::is_same_v<S, BulkSubscription::IQSource>) {
                if (detach)
                    source.capture->removeTap(subscription.id());
            } else if constexpr (std::is_same_v<S, BulkSubscription::AudioSource>) {
                if (detach)
                    source.channel->detach(source.source->sink()->id());
                source.source->sink()->close();
            } else {
                if (detach)
                    source.channel->detach(source.sink->id());
                source.sink->close();
            }
        },
        subscription.source());
    subscription.wake().finish();
}

std::vector<engine::StreamID> StreamRegistry::streams() const {
    // The ids come in no particular order, and streams still being set up are not among them.
    std::lock_guard lock(mutex_);
    std::vector<engine::StreamID> ids;
    for (const auto& [id, registered] : subs_)
        ids.push_back(id);
    return ids;
}

} // namespace corvane::server
