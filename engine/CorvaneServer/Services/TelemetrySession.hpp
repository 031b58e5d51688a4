#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/EventQueue.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionEventLog.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server {

// What telemetry reads of a live capture. Both reads are lock-free and never wait.
class CaptureGauges {
public:
    virtual ~CaptureGauges() = default;

    virtual engine::CaptureID id() const = 0;
    // The level meter's latest reading; none before the first.
    virtual std::optional<engine::CaptureLevelPublication> level() const = 0;
    // The capture's current sample index.
    virtual std::uint64_t samplesProcessed() const = 0;
};

// One capture of a session snapshot and its activity there.
struct CaptureActivityReading {
    engine::CaptureID captureID;
    corvane::v1::CaptureActivity activity;
};

// The channels and captures a scope admits, sorted by identifier text.
struct SessionListing {
    std::vector<std::shared_ptr<engine::ChannelEngine>> channels;
    std::vector<engine::CaptureID> captures;
};

// The session as one telemetry call uses it. Every operation may be called from any thread.
class TelemetrySession {
public:
    virtual ~TelemetrySession() = default;

    virtual void streamOpened(const ClientContext& client) = 0;
    virtual void streamClosed(const ClientContext& client) = 0;
    // A live subscriber over the call's own queue, without replay.
    virtual EventSubscription addSubscriber(const EventScopeFilter& scope,
                                            std::shared_ptr<EventQueue> queue) = 0;
    // Null when the session holds no such channel or capture.
    virtual std::shared_ptr<engine::ChannelEngine> channel(const engine::ChannelID& id) = 0;
    virtual std::shared_ptr<CaptureGauges> capture(const engine::CaptureID& id) = 0;
    virtual SessionListing listing(const EventScopeFilter& scope) = 0;
    // Each capture of a session snapshot in the scope, in the snapshot's order.
    virtual std::vector<CaptureActivityReading> activity(const EventScopeFilter& scope) = 0;
};

} // namespace corvane::server
