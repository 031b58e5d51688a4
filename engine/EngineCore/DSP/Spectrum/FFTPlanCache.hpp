#pragma once

#include <cstdint>
#include <memory>

namespace corvane::engine {

// The FFTW plans of one transform size: one for 64-byte aligned arrays, one for any alignment.
// Executed with FFTW's new-array split execute, which is safe from several threads at once.
struct FFTWPlans {
    void* aligned = nullptr;   // fftwf_plan
    void* unaligned = nullptr; // fftwf_plan
};

// Process-wide cache of forward split-complex DFT plans, one entry per size, made under one mutex
// because FFTW's planner is not thread-safe. Planning runs when an FFTPlan is built (never on the
// sample path); plans live until the process ends.
class FFTPlanCache {
public:
    enum class Rigor { measure, estimate };

    // N a power of two ≥ 8 (precondition failure otherwise; also when FFTW cannot plan).
    static std::shared_ptr<const FFTWPlans> plansFor(int64_t size);
    // Rigor of plans made from now on; measure by default (tests may choose estimate).
    static void setRigor(Rigor rigor);
};

} // namespace corvane::engine
