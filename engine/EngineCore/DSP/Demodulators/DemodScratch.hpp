#pragma once

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include <cstdint>

namespace corvane::engine {

// Work buffers of a demodulator, allocated on its first configure. The complex ones are
// interleaved (I, Q) so that VOLK's complex kernels run on them directly.
struct DemodScratch {
    explicit DemodScratch(int64_t maxBlock);

    int64_t maxBlock;
    // maxBlock complex samples.
    AlignedBuffer<float> tmp;
    // maxBlock floats each.
    AlignedBuffer<float> real;
    AlignedBuffer<float> aux;
};

} // namespace corvane::engine
