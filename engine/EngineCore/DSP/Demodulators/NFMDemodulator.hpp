#pragma once

#include "EngineCore/DSP/Demodulators/DemodScratch.hpp"
#include "EngineCore/DSP/Demodulators/Demodulator.hpp"
#include "EngineCore/DSP/Demodulators/DiscriminatorInterval.hpp"
#include "EngineCore/DSP/Demodulators/DiscriminatorSource.hpp"
#include "EngineCore/DSP/Demodulators/FMDiscriminator.hpp"
#include "EngineCore/DSP/Demodulators/SubAudibleSource.hpp"
#include "EngineCore/DSP/Filters/RealFIRDecimator.hpp"
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include <array>
#include <memory>
#include <optional>

namespace corvane::engine {

// Narrow FM: discriminator at the channel rate, then 4 kHz low-pass, two 300 Hz high-pass
// sections, 300 Hz de-emphasis and a gain of 2 for the audio; the raw output is the discriminator
// (±1 at full-scale deviation); the sub-audible tap carries the band below ~300 Hz at ~1000 S/s.
class NFMDemodulator final : public Demodulator, public SubAudibleSource, public DiscriminatorSource {
public:
    NFMDemodulator() = default;

    // bandwidth / 5 clamped to [2500, 5000] Hz.
    static double fullScaleDeviation(uint32_t bandwidthHz);

    DemodMode mode() const override { return DemodMode::nfm; }
    void configure(uint32_t inputRate, uint32_t bandwidthHz) override;
    uint32_t outputRate() const override { return outputRate_; }
    int64_t maxBlock() const override { return maxBlock_; }
    using Demodulator::process;
    int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) override;
    void reset() override;
    SubAudibleSource* subAudibleSource() override { return this; }
    DiscriminatorSource* discriminatorSource() override { return this; }

    double fullScaleDeviationHz() const override { return fullScaleDeviationHz_; }
    std::shared_ptr<FloatRing> subAudibleTap() const override { return subAudibleTap_; }
    void setSubAudibleTap(std::shared_ptr<FloatRing> ring) override { subAudibleTap_ = std::move(ring); }
    double subAudibleRate() const override { return subAudibleRate_; }

    std::optional<DiscriminatorReading> takeDiscriminatorInterval() override { return interval_.take(); }

    // The sub-audible stages as built by configure (null when absent); for tests and diagnostics.
    const RealFIRDecimator* subStage1() const { return subStage1_.get(); }
    const RealFIRDecimator* subStage2() const { return subStage2_.get(); }

private:
    void buildSubAudibleStages(uint32_t inputRate);
    void feedSubAudibleTap(const float* real, int64_t n);

    uint32_t outputRate_ = 0;
    int64_t maxBlock_ = defaultMaxBlock;
    double fullScaleDeviationHz_ = 5000.0;
    std::shared_ptr<FloatRing> subAudibleTap_;
    double subAudibleRate_ = 0.0;
    std::unique_ptr<RealFIRDecimator> subStage1_;
    std::unique_ptr<RealFIRDecimator> subStage2_;
    AlignedBuffer<float> subScratch1_;
    AlignedBuffer<float> subScratch2_;
    int64_t subCapacity_ = 0;
    std::unique_ptr<DemodScratch> scratch_;
    FMDiscriminator discriminator_;
    float scale_ = 0.0f;
    float lpfCoefficient_ = 1.0f;
    float lpfState_ = 0.0f;
    float hpfCoefficient_ = 0.0f;
    std::array<float, 2> hpfPrevIn_{};
    std::array<float, 2> hpfPrevOut_{};
    float deemphasisCoefficient_ = 1.0f;
    float deemphasisState_ = 0.0f;
    DiscriminatorInterval interval_;
};

} // namespace corvane::engine
