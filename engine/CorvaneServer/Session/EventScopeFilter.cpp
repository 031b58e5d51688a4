/*
 * Turns the wire's scope into the one optional capture identifier that the filter holds, so that
 * an empty value stands for the whole daemon.
 */
#include "CorvaneServer/Session/EventScopeFilter.hpp"

#include "EngineCore/EngineError.hpp"

namespace corvane::server {

EventScopeFilter::EventScopeFilter(const corvane::v1::EventScope& scope) {
    // Returning with capture_ still empty gives the daemon scope.
    if (scope.scope_case() != corvane::v1::EventScope::kCaptureId)
        return;
    auto id = engine::CaptureID::fromString(scope.capture_id());
    if (!id)
        throw engine::EngineError::captureNotFound(scope.capture_id());
    capture_ = *id;
}

EventScopeFilter EventScopeFilter::capture(const engine::CaptureID& id) {
    EventScopeFilter filter;
    filter.capture_ = id;
    return filter;
}

} // namespace corvane::server
