#pragma once

#include <optional>

#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server {

// Which events and snapshot parts a reader wants: one capture, or the whole daemon.
class EventScopeFilter {
public:
    // The daemon scope.
    EventScopeFilter() = default;
    // From the wire: a capture_id that does not parse fails with CAPTURE_NOT_FOUND "no such capture",
    // target the text; an unset oneof or `daemon` (true or false) is the daemon scope. Whether the
    // capture exists is the caller's check.
    explicit EventScopeFilter(const corvane::v1::EventScope& scope);

    static EventScopeFilter daemon() { return EventScopeFilter(); }
    static EventScopeFilter capture(const engine::CaptureID& id);

    bool isDaemon() const noexcept { return !capture_.has_value(); }
    // The scope's capture; none for the daemon scope.
    const std::optional<engine::CaptureID>& captureID() const noexcept { return capture_; }

    // The daemon scope takes every event; a capture scope skips only events tagged with another
    // capture.
    bool admits(const std::optional<engine::CaptureID>& eventCapture) const noexcept {
        return !capture_ || !eventCapture || *eventCapture == *capture_;
    }

    friend bool operator==(const EventScopeFilter&, const EventScopeFilter&) = default;

private:
    std::optional<engine::CaptureID> capture_;
};

} // namespace corvane::server
