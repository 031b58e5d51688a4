#pragma once

#include <cstddef>
#include <memory>

#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "EngineCore/Channels/ChannelTelemetrySubscription.hpp"

namespace corvane::engine {

// A channel's telemetry fan-out: every published item goes to every live subscription. Publishing
// never waits for a consumer: a slow one loses its oldest waiting items, counted on its
// subscription. Once finished, later subscriptions end at once and later items reach nobody.
// Shared by reference by the channel engine, its drain task and its sub-audible task.
class TelemetryHub {
public:
    TelemetryHub();
    ~TelemetryHub();
    TelemetryHub(const TelemetryHub&) = delete;
    TelemetryHub& operator=(const TelemetryHub&) = delete;

    // Any thread: a stream of every item published after this call returns.
    ChannelTelemetrySubscription subscribe();
    // The drain task and the sub-audible task; never blocks.
    void publish(const ChannelTelemetry& event);
    // Ends every stream (after its buffered items) and refuses later subscribers, for good.
    void finishAll();

    std::size_t subscriberCount() const;

private:
    using Registry = ChannelTelemetrySubscription::Registry;
    using Stream = ChannelTelemetrySubscription::Stream;

    std::shared_ptr<Registry> registry_;
};

} // namespace corvane::engine
