#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EngineCore/BoundedQueue.hpp"
#include "EngineCore/Channels/ChannelTelemetry.hpp"

namespace corvane::engine {

class TelemetryHub;

// One consumer's stream of a channel's telemetry from its subscription on. Its buffer keeps the
// newest 256 items not yet taken; each item it had to give up counts in dropped(). A move-only
// handle holding the hub weakly: destroying it (or cancel()) ends the stream and leaves the hub.
// Never destroy one while holding a lock that publishing takes.
class ChannelTelemetrySubscription {
public:
    static constexpr std::size_t bufferSize = 256;

    ChannelTelemetrySubscription(ChannelTelemetrySubscription&& other) noexcept;
    ChannelTelemetrySubscription& operator=(ChannelTelemetrySubscription&& other) noexcept;
    ChannelTelemetrySubscription(const ChannelTelemetrySubscription&) = delete;
    ChannelTelemetrySubscription& operator=(const ChannelTelemetrySubscription&) = delete;
    ~ChannelTelemetrySubscription();

    // The next item, waiting up to timeout for one; nothing on time-out and once ended.
    std::optional<ChannelTelemetry> pop(std::chrono::milliseconds timeout);
    // True once the stream has ended and every buffered item has been taken.
    bool ended() const;
    // Items discarded from this subscriber's buffer; only grows. Any thread.
    std::int64_t dropped() const noexcept;
    // Ends the stream now and leaves the hub; later publications neither reach it nor count.
    void cancel() noexcept;

private:
    friend class TelemetryHub;
    struct Stream {
        BoundedQueue<ChannelTelemetry> buffer{bufferSize, BoundedQueueOverflow::dropOldest};
        std::atomic<std::int64_t> droppedCount{0};
    };
    // The hub's subscribers: a list replaced whole under the lock, so publishing copies a pointer.
    struct Registry {
        struct Entry {
            std::uint64_t key = 0;
            std::shared_ptr<Stream> stream;
        };
        std::mutex mutex;
        std::shared_ptr<const std::vector<Entry>> entries = std::make_shared<const std::vector<Entry>>();
        bool finished = false;
        std::uint64_t nextKey = 1;
    };

    ChannelTelemetrySubscription(std::weak_ptr<Registry> registry, std::uint64_t key,
                                 std::shared_ptr<Stream> stream);

    std::weak_ptr<Registry> registry_;
    std::uint64_t key_ = 0;
    std::shared_ptr<Stream> stream_; // null once moved from
};

} // namespace corvane::engine
