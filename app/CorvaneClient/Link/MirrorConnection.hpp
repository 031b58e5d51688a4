#pragma once

#include "CorvaneClient/Link/CorvaneError.hpp"

#include <chrono>
#include <optional>

namespace corvane::app {

// The mirror's link status.
struct MirrorConnection {
    enum class Status { unavailable, idle, connecting, live };

    Status status = Status::idle;
    // Only while unavailable: why the last attempt failed and when the next one starts.
    std::optional<CorvaneError> error;
    std::chrono::steady_clock::duration retryIn{0};

    static MirrorConnection unavailable(CorvaneError error, std::chrono::steady_clock::duration retryIn) {
        return {Status::unavailable, std::move(error), retryIn};
    }
    static MirrorConnection idle() { return {Status::idle, std::nullopt, {}}; }
    static MirrorConnection connecting() { return {Status::connecting, std::nullopt, {}}; }
    static MirrorConnection live() { return {Status::live, std::nullopt, {}}; }

    friend bool operator==(const MirrorConnection&, const MirrorConnection&) = default;
};

} // namespace corvane::app
