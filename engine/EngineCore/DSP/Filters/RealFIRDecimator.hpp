#pragma once

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include <cstdint>
#include <vector>

namespace corvane::engine {

// Streaming FIR decimator for real signals (the sub-audible tap, the wide-FM audio filters); the
// history carries over between calls, as for FIRDecimator.
class RealFIRDecimator {
public:
    // taps: non-empty and at least decimation long; decimation, maxBlock > 0 (precondition failures).
    RealFIRDecimator(std::vector<float> taps, int64_t decimation, int64_t maxBlock);

    // count ≤ maxBlock samples in; returns the outputs written to out (at most maxOutput).
    int64_t process(const float* in, int64_t count, float* out);
    void reset();

    const std::vector<float>& taps() const { return taps_; }
    int64_t decimation() const { return decimation_; }
    int64_t maxBlock() const { return maxBlock_; }
    int64_t maxOutput() const { return (maxBlock_ + decimation_ - 1) / decimation_; }

private:
    std::vector<float> taps_;
    int64_t decimation_;
    int64_t maxBlock_;
    AlignedBuffer<float> tapPtr_;
    int64_t workCapacity_;
    AlignedBuffer<float> work_;
    int64_t pending_ = 0;
};

} // namespace corvane::engine
