#pragma once

#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <cstdint>
#include <memory>

namespace corvane::engine {

// Forward complex DFT of one fixed power-of-two size N ≥ 8, unnormalised:
// X[k] = Σ x[n] · e^{−2πi·nk/N}, on split arrays. Built off the sample path (the plan comes from
// the process-wide FFTPlanCache); forward allocates nothing.
class FFTPlan {
public:
    // size: a power of two, at least 8 (precondition failure otherwise).
    explicit FFTPlan(int64_t size);

    static bool isValidSize(int64_t size);

    // N floats each; the output arrays must not be the input arrays (out of place). 64-byte
    // aligned arrays take the faster plan, any others still work.
    void forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const;

    int64_t size() const { return size_; }
    int64_t log2Size() const { return log2Size_; }

private:
    int64_t size_;
    int64_t log2Size_;
    std::shared_ptr<const FFTWPlans> setup_;
};

} // namespace corvane::engine
