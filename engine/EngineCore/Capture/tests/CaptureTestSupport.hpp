#pragma once

#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <cstdint>
#include <vector>

namespace corvane::engine::testing {

// Raw interleaved I/Q of one format, owned by the test.
struct RawBlock {
    SampleFormat format;
    std::vector<std::uint8_t> bytes;

    RawBlock(SampleFormat f, std::int64_t samples)
        : format(f), bytes(static_cast<std::size_t>(samples * bytesPerSample(f))) {}
    SampleBuffer buffer() {
        return SampleBuffer{bytes.data(), static_cast<std::ptrdiff_t>(samples()), format};
    }
    std::int64_t samples() const { return static_cast<std::int64_t>(bytes.size()) / bytesPerSample(format); }
    template <class T> T* values() { return reinterpret_cast<T*>(bytes.data()); }
};

// Plans are made quickly in tests; their rigor does not change what the ingest side does.
inline std::shared_ptr<CaptureDSPCore> makeCore(std::uint64_t sampleRate) {
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    return std::make_shared<CaptureDSPCore>(CaptureID(), sampleRate, 100'000'000);
}

// Releases every committed block, as the DSP thread would.
inline void drain(BlockRing& ring) {
    while (ring.peek()) {
        ring.release();
    }
}

} // namespace corvane::engine::testing
