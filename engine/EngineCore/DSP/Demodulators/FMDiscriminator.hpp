#pragma once

#include <complex>
#include <cstdint>

namespace corvane::engine {

struct DiscriminatorInterval;

// The FM discriminator shared by the narrow- and wide-FM demodulators: the phase step between
// consecutive samples, scaled. `previous` carries the last sample across blocks (0 after a reset).
class FMDiscriminator {
public:
    // iq: n interleaved complex samples; product: room for n complex samples; out: n floats,
    // out[k] = atan2(x[k] · conj(x[k−1])) · scale. The values are added to interval.
    void run(const float* iq, int64_t n, float scale, float* product, float* out,
             DiscriminatorInterval& interval);
    void reset() { previous_ = {0.0f, 0.0f}; }

private:
    std::complex<float> previous_{0.0f, 0.0f};
};

} // namespace corvane::engine
