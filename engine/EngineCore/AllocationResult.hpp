#pragma once

#include <memory>
#include <string>
#include <variant>

#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/ChannelLease.hpp"

namespace corvane::engine {

// A refusal: code is an EngineError code ("DEVICE_BUSY", "NO_DEVICE" ...), reason a sentence.
struct Declined {
    std::string code;
    std::string reason;

    friend bool operator==(const Declined&, const Declined&) = default;
};

// The lease of the request's own kind (channel, captureIQ, exclusiveCapture -> capture) or a refusal.
// Leases are held by reference: copying a result shares the lease.
using AllocationResult = std::variant<std::shared_ptr<ChannelLease>, std::shared_ptr<CaptureLease>,
                                      std::shared_ptr<CaptureIQLease>, Declined>;

} // namespace corvane::engine
