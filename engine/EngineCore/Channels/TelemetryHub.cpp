/*
 * Fans items out over a list of streams that is replaced, never edited. Subscribing and finishing
 * swap in a new list under the registry's mutex, while publishing takes a reference to the current
 * one and pushes after unlocking. A publish under way therefore keeps a stable list, and may still
 * push to a stream that finishAll() is closing.
 */
#include "EngineCore/Channels/TelemetryHub.hpp"

namespace corvane::engine {

TelemetryHub::TelemetryHub() : registry_(std::make_shared<Registry>()) {}

TelemetryHub::~TelemetryHub() = default;

ChannelTelemetrySubscription TelemetryHub::subscribe() {
    auto stream = std::make_shared<Stream>();
    std::shared_ptr<const std::vector<Registry::Entry>> previous;
    std::uint64_t key = 0;
    {
        std::lock_guard lock(registry_->mutex);
        if (!registry_->finished) {
            key = registry_->nextKey++;
            // Held beyond the lock, so if this is the last reference to the old list, it is freed
            // after unlocking.
            previous = registry_->entries;
            auto next = std::make_shared<std::vector<Registry::Entry>>(*previous);
            next->push_back(Registry::Entry{key, stream});
            registry_->entries = std::move(next);
        }
    }
    // Key 0 means refused, so nextKey must never hand out 0.
    if (key == 0) {
        // The hub has finished: the stream ends without an item.
        stream->buffer.close();
        return ChannelTelemetrySubscription({}, 0, std::move(stream));
    }
    return ChannelTelemetrySubscription(registry_, key, std::move(stream));
}

void TelemetryHub::publish(const ChannelTelemetry& event) {
    std::shared_ptr<const std::vector<Registry::Entry>> entries;
    {
        std::lock_guard lock(registry_->mutex);
        entries = registry_->entries;
    }
    for (const Registry::Entry& entry : *entries) {
        // A full buffer gives up its oldest item for the new one, and that loss is counted for
        // this stream alone.
        if (entry.stream->buffer.push(event).outcome ==
            BoundedQueue<ChannelTelemetry>::PushOutcome::evictedOldest) {
            entry.stream->droppedCount.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void TelemetryHub::finishAll() {
    std::shared_ptr<const std::vector<Registry::Entry>> taken;
    {
        std::lock_guard lock(registry_->mutex);
        registry_->finished = true;
        taken = std::move(registry_->entries);
        // An empty list rather than null, because publish() and subscriberCount() dereference it
        // unchecked. A second finishAll() finds no streams to close.
        registry_->entries = std::make_shared<const std::vector<Registry::Entry>>();
    }
    for (const Registry::Entry& entry : *taken) {
        entry.stream->buffer.close();
    }
}

std::size_t TelemetryHub::subscriberCount() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->entries->size();
}

} // namespace corvane::engine
