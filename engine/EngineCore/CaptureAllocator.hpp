#pragma once

#include "EngineCore/AllocationRequest.hpp"
#include "EngineCore/AllocationResult.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// Hands out radio time to jobs; its implementation is a serial object of the job machinery.
class CaptureAllocator {
public:
    virtual ~CaptureAllocator() = default;

    // Never throws: every refusal is a Declined result. May block for long (opening a radio,
    // starting a capture).
    virtual AllocationResult allocate(const AllocationRequest& request, const JobID& job) = 0;
};

} // namespace corvane::engine
