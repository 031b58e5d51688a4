/*
 * Ties one reader to the hub's shared subscriber list: reads go straight to the stream's own
 * buffer, and only leaving takes the registry's lock. Destruction and move assignment both go
 * through cancel(), which may run more than once.
 */
#include "EngineCore/Channels/ChannelTelemetrySubscription.hpp"

#include <algorithm>

namespace corvane::engine {

ChannelTelemetrySubscription::ChannelTelemetrySubscription(std::weak_ptr<Registry> registry,
                                                           std::uint64_t key, std::shared_ptr<Stream> stream)
    : registry_(std::move(registry)), key_(key), stream_(std::move(stream)) {}

ChannelTelemetrySubscription::ChannelTelemetrySubscription(ChannelTelemetrySubscription&& other) noexcept
    : registry_(std::move(other.registry_)), key_(other.key_), stream_(std::move(other.stream_)) {
    other.key_ = 0;
}

ChannelTelemetrySubscription&
ChannelTelemetrySubscription::operator=(ChannelTelemetrySubscription&& other) noexcept {
    if (this != &other) {
        // Leaves the old hub first: once registry_ and key_ are overwritten, the old entry could
        // no longer be found.
        cancel();
        registry_ = std::move(other.registry_);
        key_ = other.key_;
        stream_ = std::move(other.stream_);
        other.key_ = 0;
    }
    return *this;
}

ChannelTelemetrySubscription::~ChannelTelemetrySubscription() {
    cancel();
}

std::optional<ChannelTelemetry> ChannelTelemetrySubscription::pop(std::chrono::milliseconds timeout) {
    return stream_ ? stream_->buffer.pop(timeout) : std::nullopt;
}

bool ChannelTelemetrySubscription::ended() const {
    return !stream_ || stream_->buffer.ended();
}

std::int64_t ChannelTelemetrySubscription::dropped() const noexcept {
    return stream_ ? stream_->droppedCount.load(std::memory_order_relaxed) : 0;
}

void ChannelTelemetrySubscription::cancel() noexcept {
    if (!stream_) {
        return;
    }
    if (const std::shared_ptr<Registry> registry = registry_.lock()) {
        std::shared_ptr<const std::vector<Registry::Entry>> previous;
        {
            std::lock_guard lock(registry->mutex);
            previous = registry->entries;
            // The published list is never edited, so a publisher that copied the pointer can go on
            // reading it. With keys 1, 2 and 3 and key_ 2, the new list holds 1 and 3.
            auto next = std::make_shared<std::vector<Registry::Entry>>();
            std::copy_if(previous->begin(), previous->end(), std::back_inserter(*next),
                         [&](const Registry::Entry& entry) { return entry.key != key_; });
            registry->entries = std::move(next);
        }
        // `previous` is let go here, outside the lock.
    }
    // With registry_ empty, a second cancel skips the list. stream_ stays set, so pop, ended and
    // dropped still read it.
    registry_.reset();
    stream_->buffer.close();
}

} // namespace corvane::engine
