#pragma once

#include "EngineCore/DSP/Demodulators/DemodScratch.hpp"
#include "EngineCore/DSP/Demodulators/Demodulator.hpp"
#include "EngineCore/DSP/Demodulators/EnvelopeAGC.hpp"
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Mixers/NCO.hpp"

#include <memory>

namespace corvane::engine {

// Single sideband (usb, lsb) and cw: the channelizer delivers the sideband centred on 0 Hz and the
// beat oscillator moves the carrier back to 0 Hz (cw: to a 700 Hz tone); audio is the real part.
class SSBDemodulator final : public Demodulator {
public:
    static constexpr double cwBFOHz = 700.0;

    // mode: usb, lsb or cw (precondition failure otherwise).
    explicit SSBDemodulator(DemodMode mode);

    // +bandwidth/2 for usb, −bandwidth/2 for lsb, 700 Hz for cw.
    static double mixFrequency(DemodMode mode, uint32_t bandwidthHz);

    DemodMode mode() const override { return mode_; }
    void configure(uint32_t inputRate, uint32_t bandwidthHz) override;
    uint32_t outputRate() const override { return outputRate_; }
    int64_t maxBlock() const override { return maxBlock_; }
    using Demodulator::process;
    int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) override;
    void reset() override;

    bool agcEnabled = true;
    float agcTarget() const { return agc_.target; }
    void setAGCTarget(float target) { agc_.target = target; }
    // The beat oscillator (null until configured).
    const NCO* bfo() const { return bfo_.get(); }

private:
    DemodMode mode_;
    uint32_t outputRate_ = 0;
    int64_t maxBlock_ = defaultMaxBlock;
    EnvelopeAGC agc_;
    std::unique_ptr<DemodScratch> scratch_;
    std::unique_ptr<NCO> bfo_;
    AlignedBuffer<float> oscRe_;
    AlignedBuffer<float> oscIm_;
};

} // namespace corvane::engine
