#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/GainState.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SpectrumLadder.hpp"

namespace corvane::engine {

// A whole capture owned by a scan or monitor job, which may retune it at will. Valid until
// release(); only the first release() acts. The reads may block: they ask the capture or the lease.
class CaptureLease {
public:
    virtual ~CaptureLease() = default;

    virtual CaptureID captureID() const = 0;
    // The capture's rate at the grant.
    virtual std::uint64_t sampleRateHz() const = 0;
    virtual std::uint64_t centerHz() = 0;

    // Samples the capture will still process before samples that the radio takes from now on reach
    // its DSP thread, counted in samples throughout (never in blocks: one HackRF delivery is eight
    // ring blocks, so a block difference undercounts):
    //     the radio's in-flight samples at the grant (0 when the radio cannot be found)
    //   + max(deliveredEnd - sampleIndex, 0), deliveredEnd being the capture core's index just past
    //     the last sample the radio delivered
    //   + sampleRateHz / 200 (5 ms).
    // Read right after a retune, sampleIndex() + settleSamples() is the first index taken at the new
    // centre.
    virtual std::uint64_t settleSamples() = 0;
    // Samples the capture's DSP thread has processed: the index of the next one.
    virtual std::uint64_t sampleIndex() = 0;

    virtual std::shared_ptr<SpectrumLadder> spectrum() const = 0;
    // The gains the lease fixed on the radio, one per element.
    virtual std::vector<GainState> pinnedGains() = 0;
    // The error met while fixing them, or nothing.
    virtual std::optional<EngineError> pinFailure() = 0;

    // Throws EngineError: CAPTURE_NOT_FOUND after release(), else what the capture's retune reports.
    virtual void retune(std::uint64_t centerHz) = 0;
    // Gives back what the allocation changed: destroys a capture it created, or retunes an existing
    // one back and restores each gain element's value as at the grant.
    virtual void release() = 0;
};

} // namespace corvane::engine
