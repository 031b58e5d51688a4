#include "CorvaneServer/Recording/StoredAnchor.hpp"

#include "EngineCore/CaptureAnchor.hpp"

namespace corvane::server {

std::int64_t StoredAnchor::hostTime(std::uint64_t at) const noexcept {
    // The capture anchor's conversion already clamps non-finite and out-of-range results.
    return engine::CaptureAnchor{hostTimeNs, sampleRate, driftPpm}.hostTimeNs(at);
}

} // namespace corvane::server
