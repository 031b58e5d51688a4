#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Channels/ChannelTelemetrySubscription.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server {

class TelemetryFilter;
class TelemetryOutput;

// One channel's telemetry on its way into one call's output: its own subscription, and the records
// lost upstream (in the channel's queue or in this subscription) since its last message, which that
// message carries as its gap. Used by one thread.
class ChannelDrain {
public:
    // Most records moved in one pump, so one busy channel cannot hold up the others.
    static constexpr std::size_t pumpLimit = engine::ChannelTelemetrySubscription::bufferSize;

    explicit ChannelDrain(std::shared_ptr<engine::ChannelEngine> engine);
    ~ChannelDrain();
    ChannelDrain(const ChannelDrain&) = delete;
    ChannelDrain& operator=(const ChannelDrain&) = delete;

    // Moves the waiting records the filter wants into the output, without waiting; a record of a
    // kind the filter skips leaves its losses to the channel's next message. True when it took any.
    bool pump(const TelemetryFilter& filter, TelemetryOutput& output);
    // The channel's stream ended (the channel closed): the drain holds nothing any more.
    bool ended() const noexcept { return !subscription_; }

private:
    void finish();

    const engine::ChannelID id_;
    std::shared_ptr<engine::ChannelEngine> engine_;
    std::optional<engine::ChannelTelemetrySubscription> subscription_;
    std::int64_t engineBaseline_ = 0;
    std::int64_t subscriptionBaseline_ = 0;
    std::uint64_t lost_ = 0;
};

} // namespace corvane::server
