// The first stage that several channels of a capture share: one band mixed down and decimated
// once per block instead of once per channel. Uses Kernels/ and Filters/.
#pragma once

#include "EngineCore/DSP/Filters/FIRDecimator.hpp"
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Mixers/ChannelPlan.hpp"
#include "EngineCore/SampleBuffer.hpp"

#include <cstdint>

namespace corvane::engine {

// Mixes a capture by −centerHz and decimates it as its FrontPlan says. The mixer's phase is a
// function of the capture sample index alone (the band centre is a whole fraction of the rate, so
// it repeats every few samples and comes from a table), and so is the decimation's grid; two fronts
// of one plan fed the same blocks give the same band, and one that takes over from another adds
// no phase step and no shift in time once its filter has filled.
class BandFront {
public:
    // plan: from ChannelPlan::front for this capture rate; maxBlock > 0 (precondition failures).
    BandFront(uint64_t captureRate, const FrontPlan& plan, int64_t maxBlock);

    // input: cf32 at the capture rate, at most maxBlock samples, its first at capture index first.
    // Returns the band's samples at plan.rate, valid until the next call. A block that does not
    // follow the last one starts the filter afresh, from the first index on the decimation's grid.
    SampleBuffer process(const SampleBuffer& input, uint64_t first);
    // Filter history to zeros.
    void reset();

    const FrontPlan& plan() const { return plan_; }
    int64_t maxOutput() const { return filter_.maxOutput(); }
    // Capture samples after which the mixer repeats.
    int64_t period() const { return period_; }

private:
    FrontPlan plan_;
    int64_t period_;
    int64_t maxBlock_;
    AlignedBuffer<float> phasors_; // e^{+j2π·centre·n/rate}, n = 0 … period + maxBlock − 1
    FIRDecimator filter_;
    AlignedBuffer<float> out_;
    uint64_t next_ = 0;
    bool started_ = false;
};

} // namespace corvane::engine
