#pragma once

#include <cstddef>
#include <span>

#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine {

// A borrowed view of samples, valid only during the call that receives it. Counts are in samples
// (I/Q pairs for complex formats), never bytes. Kept a trivially copyable three-field value.
struct SampleBuffer {
    void* base = nullptr;
    std::ptrdiff_t count = 0;
    SampleFormat format = SampleFormat::cf32;

    // count x bytes per sample; an overflowing product or a negative count stops the process.
    std::ptrdiff_t byteCount() const noexcept;

    // The same memory as floats: 2 x count for cf32 (I0, Q0, I1 ...), count for f32. Any other
    // format stops the process.
    std::span<float> floats() const noexcept;

    std::span<const std::byte> bytes() const noexcept;
};

} // namespace corvane::engine
