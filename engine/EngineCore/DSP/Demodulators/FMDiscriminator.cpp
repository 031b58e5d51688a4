/*
 * Measures the phase step between neighbouring samples, remembering the last one so that blocks
 * join without a gap.
 */
#include "EngineCore/DSP/Demodulators/FMDiscriminator.hpp"

#include "EngineCore/DSP/Demodulators/DiscriminatorInterval.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"

namespace corvane::engine {

void FMDiscriminator::run(const float* iq, int64_t n, float scale, float* product, float* out,
                          DiscriminatorInterval& interval) {
    if (n <= 0) {
        return;
    }
    const float prev[2] = {previous_.real(), previous_.imag()};
    // The first sample pairs with the previous block's last; the other n - 1 pair within the
    // block.
    Kernels::multiplyConjugateInterleaved(iq, prev, product, 1);
    Kernels::multiplyConjugateInterleaved(iq + 2, iq, product + 2, n - 1);
    Kernels::atan2Interleaved(product, out, n);
    Kernels::scaleAdd(out, scale, 0.0f, out, n);
    // Index 2 * (n - 1) is the last sample's I, the next its Q.
    previous_ = {iq[2 * (n - 1)], iq[2 * (n - 1) + 1]};
    interval.add(out, n);
}

} // namespace corvane::engine
