/*
 * Runs a forward split-complex FFT with a plan pair shared per size: the constructor checks the
 * size and fetches the pair from the cache, and forward picks one of the two on each call.
 */
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"

#include "EngineCore/Precondition.hpp"

#include <bit>
#include <fftw3.h>

namespace corvane::engine {

bool FFTPlan::isValidSize(int64_t size) {
    return size >= 8 && std::has_single_bit(static_cast<uint64_t>(size));
}

FFTPlan::FFTPlan(int64_t size) : size_(size) {
    precondition(isValidSize(size), "FFT size must be a power of two of at least 8");
    // For a power of two the trailing zero count is the exact log2: 1024 gives 10.
    log2Size_ = std::countr_zero(static_cast<uint64_t>(size));
    setup_ = FFTPlanCache::plansFor(size);
}

void FFTPlan::forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const {
    precondition(outRe != inRe && outRe != inIm && outIm != inRe && outIm != inIm,
                 "FFTPlan::forward runs out of place");
    auto* ri = const_cast<float*>(inRe); // FFTW preserves the input of an out-of-place DFT
    auto* ii = const_cast<float*>(inIm);
    // An aligned plan may use SIMD accesses that fault or misread elsewhere, so one misaligned
    // array sends the call to the other plan.
    const bool aligned = fftwf_alignment_of(ri) == 0 && fftwf_alignment_of(ii) == 0 &&
                         fftwf_alignment_of(outRe) == 0 && fftwf_alignment_of(outIm) == 0;
    auto plan = static_cast<fftwf_plan>(aligned ? setup_->aligned : setup_->unaligned);
    fftwf_execute_split_dft(plan, ri, ii, outRe, outIm);
}

} // namespace corvane::engine
