#include "CorvaneServer/Decoders/StoredAnchor.hpp"

#include "EngineCore/CaptureAnchor.hpp"

namespace corvane::server {

std::int64_t StoredAnchor::hostTime(std::uint64_t sampleIndex) const noexcept {
    // The capture anchor's conversion already clamps non-finite and out-of-range results.
    const engine::CaptureAnchor anchor{hostTimeNs, sampleRate, driftPPM};
    return anchor.hostTimeNs(sampleIndex);
}

} // namespace corvane::server
