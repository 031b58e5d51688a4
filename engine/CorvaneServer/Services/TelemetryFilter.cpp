/*
 * Fixes what a call may receive: resolve() checks the request against the session once, and the
 * other methods answer from the stored capture, channel and kinds without asking the session
 * again. An absent capture or channel sets no limit at that level, so a request without a scope
 * covers the whole daemon.
 */
#include "CorvaneServer/Services/TelemetryFilter.hpp"

#include <utility>

#include "CorvaneServer/Services/TelemetrySession.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

TelemetryFilter::TelemetryFilter(std::optional<engine::CaptureID> capture,
                                 std::optional<engine::ChannelID> channel, std::unordered_set<int> types)
    : capture_(std::move(capture)), channel_(std::move(channel)), types_(std::move(types)) {}

TelemetryFilter TelemetryFilter::resolve(const v1::TelemetrySubscription& request,
                                         TelemetrySession& session) {
    // Repeated kinds collapse; a number that names no known kind still makes the set non-empty, so
    // alone it matches nothing.
    std::unordered_set<int> types(request.types().begin(), request.types().end());
    switch (request.scope_case()) {
    case v1::TelemetrySubscription::kCaptureId: {
        const std::string& text = request.capture_id();
        const auto id = engine::CaptureID::fromString(text);
        if (!id || !session.capture(*id))
            throw engine::EngineError::captureNotFound(text);
        return TelemetryFilter(*id, std::nullopt, std::move(types));
    }
    case v1::TelemetrySubscription::kChannelId: {
        const std::string& text = request.channel_id();
        const auto id = engine::ChannelID::fromString(text);
        const auto engine = id ? session.channel(*id) : nullptr;
        if (!engine)
            throw engine::EngineError::channelNotFound(text);
        // The capture comes from the channel that was found, which narrows eventScope() to that
        // capture too.
        return TelemetryFilter(engine->captureID(), *id, std::move(types));
    }
    default:
        return TelemetryFilter(std::nullopt, std::nullopt, std::move(types));
    }
}

bool TelemetryFilter::wants(v1::TelemetryType type) const {
    return types_.empty() || types_.contains(static_cast<int>(type));
}

bool TelemetryFilter::admitsChannel(const engine::ChannelID& id, const engine::CaptureID& captureID) const {
    // An unset limit passes; when both are set, both must match.
    return (!channel_ || *channel_ == id) && admitsCapture(captureID);
}

EventScopeFilter TelemetryFilter::eventScope() const {
    return capture_ ? EventScopeFilter::capture(*capture_) : EventScopeFilter::daemon();
}

} // namespace corvane::server
