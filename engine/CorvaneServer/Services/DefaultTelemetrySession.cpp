/*
 * Adapts the session store to the interface telemetry reads from. Stream counts, subscribers and
 * channel look-ups are passed straight to the store, a capture engine is wrapped in a small gauge
 * object, and listings and activity are built by walking a store snapshot and parsing its textual
 * identifiers.
 */
#include "CorvaneServer/Services/DefaultTelemetrySession.hpp"

#include <utility>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"

namespace corvane::server {

namespace {

// Reads gauges straight from one capture engine, with no copy of its own, so each call gives the
// engine's present value. It shares ownership, so the engine stays alive for as long as a caller
// holds the gauges.
class EngineGauges final : public CaptureGauges {
public:
    explicit EngineGauges(std::shared_ptr<engine::DefaultCaptureEngine> engine)
        : engine_(std::move(engine)) {}

    engine::CaptureID id() const override { return engine_->id(); }
    std::optional<engine::CaptureLevelPublication> level() const override {
        return engine_->core()->level().read();
    }
    std::uint64_t samplesProcessed() const override { return engine_->stats().samplesProcessed; }

private:
    const std::shared_ptr<engine::DefaultCaptureEngine> engine_;
};

} // namespace

DefaultTelemetrySession::DefaultTelemetrySession(std::shared_ptr<SessionStore> store)
    : store_(std::move(store)) {}

void DefaultTelemetrySession::streamOpened(const ClientContext& client) {
    store_->streamOpened(client);
}

void DefaultTelemetrySession::streamClosed(const ClientContext& client) {
    store_->streamClosed(client);
}

EventSubscription DefaultTelemetrySession::addSubscriber(const EventScopeFilter& scope,
                                                         std::shared_ptr<EventQueue> queue) {
    return store_->addSubscriber(scope, std::move(queue));
}

std::shared_ptr<engine::ChannelEngine> DefaultTelemetrySession::channel(const engine::ChannelID& id) {
    return store_->channelEngine(id);
}

std::shared_ptr<CaptureGauges> DefaultTelemetrySession::capture(const engine::CaptureID& id) {
    auto engine = store_->captureEngine(id);
    // An unknown capture gives null rather than gauges over a null engine, since the methods of
    // EngineGauges dereference it unchecked.
    return engine ? std::make_shared<EngineGauges>(std::move(engine)) : nullptr;
}

// A channel or capture that went between the snapshot and its look-up is left out.
SessionListing DefaultTelemetrySession::listing(const EventScopeFilter& scope) {
    const corvane::v1::GetStateResponse state = store_->snapshot(scope);
    SessionListing listing;
    for (const auto& channel : state.channels()) {
        const auto id = engine::ChannelID::fromString(channel.channel_id());
        // The snapshot carries identifiers as text; one that does not parse is skipped and the
        // rest are still listed.
        if (!id)
            continue;
        if (auto engine = store_->channelEngine(*id))
            listing.channels.push_back(std::move(engine));
    }
    for (const auto& capture : state.captures()) {
        // Captures are listed by identifier alone, straight from the snapshot, whereas channels
        // are handed out as engines.
        if (const auto id = engine::CaptureID::fromString(capture.capture_id()))
            listing.captures.push_back(*id);
    }
    return listing;
}

std::vector<CaptureActivityReading> DefaultTelemetrySession::activity(const EventScopeFilter& scope) {
    const corvane::v1::GetStateResponse state = store_->snapshot(scope);
    std::vector<CaptureActivityReading> readings;
    // An upper bound: entries whose identifier does not parse are skipped below, so the result can
    // be shorter.
    readings.reserve(static_cast<std::size_t>(state.captures_size()));
    for (const auto& capture : state.captures()) {
        if (const auto id = engine::CaptureID::fromString(capture.capture_id()))
            readings.push_back(CaptureActivityReading{*id, capture.activity()});
    }
    return readings;
}

} // namespace corvane::server
