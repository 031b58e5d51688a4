// The demodulators of every mode, their factory, discriminator, AGC and what they offer the tone
// detectors. Uses Kernels/, Filters/ and Mixers/.
#pragma once

#include "EngineCore/DemodMode.hpp"
#include "EngineCore/SampleBuffer.hpp"

#include <cstdint>

namespace corvane::engine {

class SubAudibleSource;
class DiscriminatorSource;

// One channel's demodulator: complex baseband (cf32) in, mono f32 audio at ±1.0 full scale out.
// Used by one thread at a time; process allocates nothing and never throws.
class Demodulator {
public:
    static constexpr std::int64_t defaultMaxBlock = 16384;

    virtual ~Demodulator() = default;

    virtual DemodMode mode() const = 0;
    // Prepares for input at inputRate (S/s) and the channel bandwidth (Hz); may be repeated and
    // ends with reset(). Fails with EngineError INVALID_ARGUMENT "inputRate must be > 0".
    virtual void configure(std::uint32_t inputRate, std::uint32_t bandwidthHz) = 0;
    // Audio rate in S/s; 0 until configured (the raw-IQ demodulator reports its input rate).
    virtual std::uint32_t outputRate() const = 0;
    virtual std::int64_t maxBlock() const = 0;
    // iq: cf32, at most maxBlock samples. audioOut: f32, its count is the room (left unchanged).
    // rawOut (optional): f32 with the same room; its count is set to the raw samples written.
    // Returns the audio samples written.
    virtual std::int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut,
                                 SampleBuffer* rawOut) = 0;
    std::int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut) {
        return process(iq, audioOut, nullptr);
    }
    // Forgets filter, phase and level history; keeps the configuration.
    virtual void reset() = 0;

    // The optional capabilities: the narrow-FM sub-audible tap, the FM discriminator statistics.
    virtual SubAudibleSource* subAudibleSource() { return nullptr; }
    virtual DiscriminatorSource* discriminatorSource() { return nullptr; }
};

} // namespace corvane::engine
