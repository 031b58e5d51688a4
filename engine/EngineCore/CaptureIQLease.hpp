#pragma once

#include <cstdint>
#include <memory>

#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

class CaptureEngine;

// A capture's raw IQ held by a job, which adds and removes its own tap on the capture engine.
// Valid until release(); only the first release() acts.
class CaptureIQLease {
public:
    virtual ~CaptureIQLease() = default;

    virtual CaptureID captureID() const = 0;
    // The capture's rate at the grant.
    virtual std::uint64_t sampleRateHz() const = 0;
    // The capture's centre now; it can move while the lease lasts. May block.
    virtual std::uint64_t centerHz() = 0;
    virtual std::shared_ptr<CaptureEngine> capture() const = 0;
    virtual void release() = 0;
};

} // namespace corvane::engine
