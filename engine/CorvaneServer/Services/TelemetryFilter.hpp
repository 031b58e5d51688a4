#pragma once

#include <optional>
#include <unordered_set>

#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/telemetry.pb.h"

namespace corvane::server {

class TelemetrySession;

// What one telemetry call delivers: the capture and channel it is scoped to, and the kinds it wants.
class TelemetryFilter {
public:
    TelemetryFilter() = default;
    TelemetryFilter(std::optional<engine::CaptureID> capture, std::optional<engine::ChannelID> channel,
                    std::unordered_set<int> types);

    // The request's scope checked against the session: CAPTURE_NOT_FOUND "no such capture" or
    // CHANNEL_NOT_FOUND "no such channel", target the text as given, when it does not parse or names
    // nothing the session holds. A channel scope is also scoped to the channel's capture.
    static TelemetryFilter resolve(const corvane::v1::TelemetrySubscription& request,
                                   TelemetrySession& session);

    const std::optional<engine::CaptureID>& capture() const noexcept { return capture_; }
    const std::optional<engine::ChannelID>& channel() const noexcept { return channel_; }

    // An empty set wants every kind; TELEMETRY_TYPE_UNSPECIFIED alone wants none.
    bool wants(corvane::v1::TelemetryType type) const;
    // Detections, activity and levels never reach a channel scope.
    bool wantsCaptureKind(corvane::v1::TelemetryType type) const { return !channel_ && wants(type); }
    // Whether a channel of `captureID` belongs to the scope.
    bool admitsChannel(const engine::ChannelID& id, const engine::CaptureID& captureID) const;
    bool admitsCapture(const engine::CaptureID& id) const { return !capture_ || *capture_ == id; }
    // The session events the call follows: its capture's, or the daemon's.
    EventScopeFilter eventScope() const;

private:
    std::optional<engine::CaptureID> capture_;
    std::optional<engine::ChannelID> channel_;
    std::unordered_set<int> types_;
};

} // namespace corvane::server
