// FIR low-pass design and the streaming decimators, complex and real. Uses Kernels/ only.
#pragma once

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include <cstdint>
#include <vector>

namespace corvane::engine {

// Streaming FIR decimator for complex signals. It keeps the input history between calls, so a
// signal cut into blocks of any size is filtered and decimated as one stream. The history is kept
// interleaved, so the interleaved path runs on one vectorised lane kernel without copies; the split
// path interleaves on the way in and out.
class FIRDecimator {
public:
    // taps: non-empty and at least decimation long; decimation, maxBlock > 0 (precondition failures).
    FIRDecimator(std::vector<float> taps, int64_t decimation, int64_t maxBlock);

    // count ≤ maxBlock split samples in; returns the outputs written (at most maxOutput).
    int64_t process(const float* re, const float* im, int64_t count, float* outRe, float* outIm);
    // The same on interleaved (I, Q) input and output; count is complex samples.
    int64_t processInterleaved(const float* iq, int64_t count, float* outIQ);
    // Zero-copy form: the caller writes count ≤ maxBlock interleaved samples at appendSlot() (room
    // for maxBlock), then processAppended filters them as processInterleaved would.
    float* appendSlot() { return work_.data() + 2 * pending_; }
    int64_t processAppended(int64_t count, float* outIQ);
    // History back to T − 1 zeros.
    void reset();

    const std::vector<float>& taps() const { return taps_; }
    int64_t decimation() const { return decimation_; }
    int64_t maxBlock() const { return maxBlock_; }
    // maxBlock / D rounded up: the most outputs one call produces.
    int64_t maxOutput() const { return (maxBlock_ + decimation_ - 1) / decimation_; }

private:
    // Runs the filter over the work buffer once `count` new samples follow the held ones.
    int64_t filterAppended(int64_t count, float* outIQ);

    std::vector<float> taps_;
    int64_t decimation_;
    int64_t maxBlock_;
    AlignedBuffer<float> tapPtr_; // taps paired for interleaved input, zero-padded to a multiple of 8
    int64_t workCapacity_;
    AlignedBuffer<float> work_;
    AlignedBuffer<float> splitOut_;
    int64_t pending_ = 0;
};

} // namespace corvane::engine
