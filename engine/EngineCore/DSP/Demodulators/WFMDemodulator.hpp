/*
 * Declares the wide-FM demodulator, which is also its own discriminator source: process feeds an
 * interval that a caller collects separately from the audio. The rates, the scale and both filters
 * are set by configure, while the discriminator, filter histories and de-emphasis state advance
 * with each processed block.
 */
#pragma once

#include "EngineCore/DSP/Demodulators/DemodScratch.hpp"
#include "EngineCore/DSP/Demodulators/Demodulator.hpp"
#include "EngineCore/DSP/Demodulators/DiscriminatorInterval.hpp"
#include "EngineCore/DSP/Demodulators/DiscriminatorSource.hpp"
#include "EngineCore/DSP/Demodulators/FMDiscriminator.hpp"
#include "EngineCore/DSP/Filters/RealFIRDecimator.hpp"

#include <memory>

namespace corvane::engine {

// Wide FM (broadcast): discriminator at the channel rate (~240-256 kS/s), 75 µs de-emphasis, then
// an audio low-pass decimating to ~48 kS/s. The raw output is the multiplex signal (±1 at 75 kHz).
class WFMDemodulator final : public Demodulator, public DiscriminatorSource {
public:
    static constexpr double fullScaleDeviationHz = 75000.0;

    WFMDemodulator() = default;

    DemodMode mode() const override { return DemodMode::wfm; }
    // The bandwidth is ignored; the input rate alone fixes the decimation and the filters.
    void configure(uint32_t inputRate, uint32_t bandwidthHz) override;
    uint32_t outputRate() const override { return outputRate_; }
    int64_t maxBlock() const override { return maxBlock_; }
    using Demodulator::process;
    int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) override;
    void reset() override;
    DiscriminatorSource* discriminatorSource() override { return this; }

    // Hands over the interval that process has been filling through the discriminator.
    std::optional<DiscriminatorReading> takeDiscriminatorInterval() override { return interval_.take(); }

    int64_t decimation() const { return decimation_; }
    // Null until configured, and replaced by each configure, so a pointer kept across that call
    // dangles.
    const RealFIRDecimator* audioFilter() const { return audioFilter_.get(); }
    const RealFIRDecimator* rawFilter() const { return rawFilter_.get(); }

private:
    // 0 until configured, which is how process recognises an unconfigured demodulator.
    uint32_t outputRate_ = 0;
    int64_t maxBlock_ = defaultMaxBlock;
    int64_t decimation_ = 1;
    std::unique_ptr<DemodScratch> scratch_;
    FMDiscriminator discriminator_;
    std::unique_ptr<RealFIRDecimator> audioFilter_;
    std::unique_ptr<RealFIRDecimator> rawFilter_;
    // Whether the last processed block had a raw output; the raw filter's history is continuous
    // only while this holds.
    bool rawActive_ = false;
    float scale_ = 0.0f;
    float deemphasisCoefficient_ = 1.0f;
    // Last de-emphasis output, carried into the next block so that there is no step at the
    // boundary.
    float deemphasisState_ = 0.0f;
    DiscriminatorInterval interval_;
};

} // namespace corvane::engine
