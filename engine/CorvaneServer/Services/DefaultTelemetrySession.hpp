#pragma once

#include <memory>

#include "CorvaneServer/Services/TelemetrySession.hpp"

namespace corvane::server {

class SessionStore;

// The daemon's session store as telemetry sees it. Listings and activity come from the store's
// snapshot, so they wait on the capture engines; look-ups by identifier never do.
class DefaultTelemetrySession final : public TelemetrySession {
public:
    explicit DefaultTelemetrySession(std::shared_ptr<SessionStore> store);

    void streamOpened(const ClientContext& client) override;
    void streamClosed(const ClientContext& client) override;
    EventSubscription addSubscriber(const EventScopeFilter& scope,
                                    std::shared_ptr<EventQueue> queue) override;
    std::shared_ptr<engine::ChannelEngine> channel(const engine::ChannelID& id) override;
    std::shared_ptr<CaptureGauges> capture(const engine::CaptureID& id) override;
    SessionListing listing(const EventScopeFilter& scope) override;
    std::vector<CaptureActivityReading> activity(const EventScopeFilter& scope) override;

private:
    const std::shared_ptr<SessionStore> store_;
};

} // namespace corvane::server
