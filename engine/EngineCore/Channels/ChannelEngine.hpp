#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Channels/ChannelConfig.hpp"
#include "EngineCore/Channels/ChannelState.hpp"
#include "EngineCore/Channels/ChannelTelemetrySubscription.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// One demodulated channel of a capture, as everyone outside the pipeline sees it. Shared by
// reference. The "any thread" members read immutable or atomic state and never wait; the others
// run on the engine's serial object one at a time and may block briefly.
class ChannelEngine {
public:
    virtual ~ChannelEngine() = default;

    // Any thread; fixed at creation.
    virtual ChannelID id() const = 0;
    virtual CaptureID captureID() const = 0;
    // The settings last accepted; offsetHz follows capture moves.
    virtual ChannelConfig config() = 0;
    virtual ChannelState state() = 0;
    // Any thread: Hz of the channel's current output (complex for rawIQ); changes with a rebuild.
    virtual std::uint32_t audioRate() const = 0;
    // Applies new settings, rebuilding the signal path when offset, bandwidth or mode change.
    // Throws EngineError.
    virtual void update(const ChannelConfig& config) = 0;
    // The sink receives its tap's output from the next block on. Throws EngineError.
    virtual void attach(std::shared_ptr<AudioSink> sink) = 0;
    // Removes and closes the sink with that identifier; an unknown one is ignored. Never throws.
    virtual void detach(const SinkID& id) = 0;
    // In attach order.
    virtual std::vector<std::shared_ptr<AudioSink>> sinks() = 0;
    // The capture now centres on newCenterHz: the channel keeps its absolute frequency, moving its
    // offset, or becomes outOfCapture. Never throws.
    virtual void captureMoved(std::uint64_t newCenterHz) = 0;
    // Any thread: an independent stream of this channel's telemetry from now on.
    virtual ChannelTelemetrySubscription telemetrySubscription() = 0;
    // Any thread: records the channel's telemetry queue had to drop; never decreases.
    virtual std::int64_t telemetryDropped() const = 0;
};

} // namespace corvane::engine
