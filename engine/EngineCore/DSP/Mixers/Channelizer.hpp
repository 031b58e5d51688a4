// The oscillator, and the channelizer that mixes a channel to 0 Hz and decimates it, with its plan of
// rates. Uses Kernels/ and Filters/.
#pragma once

#include "EngineCore/DSP/Filters/FIRDecimator.hpp"
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Mixers/ChannelPlan.hpp"
#include "EngineCore/DSP/Mixers/NCO.hpp"
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/SampleBuffer.hpp"

#include <cstdint>
#include <memory>

namespace corvane::engine {

// Cuts one channel out of a capture's complex baseband: shifts it to 0 Hz, decimates it in one or
// two FIR stages, and (every mode but wfm) applies the selectivity low-pass of half the channel
// bandwidth at ~48 kS/s. Work is kept interleaved inside. An oscillator at a whole number of hertz
// repeats after rate / gcd(rate, frequency) samples; when that period is short the mix multiplies
// by a table of one period's exact phasors. Otherwise it turns a table of a chunk's 256 phase steps
// by each chunk's phasor (from a double-precision phasor that starts each block at the NCO's
// phase). Neither has a chain from one sample's phasor to the next. The stages run on the kernels'
// paired-tap FIR decimation, each writing straight into the next stage's input.
class Channelizer {
public:
    // Fails with EngineError (empty target): INVALID_ARGUMENT for a zero capture rate, a bandwidth
    // outside 1…captureRate, a block limit below 1 or a plan refusal; OFFSET_OUT_OF_CAPTURE when the
    // channel's passband does not fit the capture.
    Channelizer(uint64_t captureRate, int64_t offsetHz, uint32_t bandwidthHz, DemodMode mode,
                int64_t maxBlock);

    // input: cf32, at most maxBlock samples; output: cf32 with room for maxOutput. Returns the
    // complex samples written (the output's count is left as it is).
    int64_t process(const SampleBuffer& input, const SampleBuffer& output);
    // Oscillator phase to 0, every filter history to zeros.
    void reset();
    // New offset, phase continuous; checks nothing (callers check the offset first).
    void retune(int64_t offsetHz);

    // Fails with OFFSET_OUT_OF_CAPTURE (empty target) unless the channel's real passband lies in
    // [−rate/2, rate/2]: [offset, offset + B] for usb, [offset − B, offset] for lsb, and
    // [offset − B/2, offset + B/2] for every other mode. Touching an edge fits.
    static void checkOffset(int64_t offsetHz, uint32_t bandwidthHz, uint64_t captureRate, DemodMode mode);
    // −(offset + B/2) for usb, −(offset − B/2) for lsb, −offset otherwise.
    static double ncoFrequency(int64_t offsetHz, uint32_t bandwidthHz, DemodMode mode);

    uint64_t captureRate() const { return captureRate_; }
    DemodMode mode() const { return mode_; }
    uint32_t bandwidthHz() const { return bandwidthHz_; }
    const ChannelPlan& plan() const { return plan_; }
    int64_t maxBlock() const { return maxBlock_; }
    int64_t maxOutput() const { return maxOutput_; }
    int64_t offsetHz() const { return offsetHz_; }
    double outputRateHz() const { return plan_.outputRate(); }
    // outputRateHz rounded to the nearest integer, halves away from zero.
    uint32_t outputRate() const;

    const NCO& nco() const { return nco_; }
    const FIRDecimator& stage1() const { return stage1_; }
    const FIRDecimator* stage2() const { return stage2_.get(); }
    const FIRDecimator* selectivity() const { return selectivity_.get(); }

private:
    static ChannelPlan validate(uint64_t captureRate, int64_t offsetHz, uint32_t bandwidthHz, DemodMode mode,
                                int64_t maxBlock);
    // Shifts count input samples to 0 Hz, straight into stage 1's input slot.
    void mix(const float* iq, float* out, int64_t count);
    // Both mixer tables for the NCO's present frequency and phase: the chunk's phase steps
    // e^{j·increment·k}, and the period's phasors when the period is short enough.
    void prepareMixer();

    // The longest oscillator period that gets a table of its own, and the samples one multiply
    // reads on from any point of it.
    static constexpr int64_t maxTablePeriod = 4096;
    static constexpr int64_t tableSpan = 2048;

    uint64_t captureRate_;
    DemodMode mode_;
    uint32_t bandwidthHz_;
    ChannelPlan plan_;
    int64_t maxBlock_;
    int64_t maxOutput_ = 0;
    int64_t offsetHz_;
    NCO nco_;
    AlignedBuffer<float> turns_;
    // conj of e^{jφ[n]} for n = 0 … period + tableSpan − 1, from the phase at prepareMixer; period 0
    // when the oscillator has no short period.
    AlignedBuffer<float> periodTable_;
    int64_t period_ = 0;
    int64_t periodPosition_ = 0;
    FIRDecimator stage1_;
    std::unique_ptr<FIRDecimator> stage2_;
    std::unique_ptr<FIRDecimator> selectivity_;
};

} // namespace corvane::engine
