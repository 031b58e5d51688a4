/*
 * Holds the AM demodulator's settings together with the filter and gain state that its process
 * calls share.
 */
#pragma once

#include "EngineCore/DSP/Demodulators/DemodScratch.hpp"
#include "EngineCore/DSP/Demodulators/Demodulator.hpp"
#include "EngineCore/DSP/Demodulators/EnvelopeAGC.hpp"

#include <memory>

namespace corvane::engine {

// AM envelope detector: magnitude, carrier (DC) removal at 50 Hz, optional block AGC, 5 kHz
// low-pass. The raw output is the envelope.
class AMDemodulator final : public Demodulator {
public:
    AMDemodulator() = default;

    DemodMode mode() const override { return DemodMode::am; }
    void configure(uint32_t inputRate, uint32_t bandwidthHz) override;
    uint32_t outputRate() const override { return outputRate_; }
    int64_t maxBlock() const override { return maxBlock_; }
    using Demodulator::process;
    int64_t process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) override;
    void reset() override;

    // Read once per processed block; while false the gain is 1 and the AGC envelope stands still.
    bool agcEnabled = true;
    float agcTarget() const { return agc_.target; }
    // Applies from the next gain computation; configure and reset keep it.
    void setAGCTarget(float target) { agc_.target = target; }

private:
    // 0 marks the unconfigured state that makes process return early.
    uint32_t outputRate_ = 0;
    int64_t maxBlock_ = defaultMaxBlock;
    EnvelopeAGC agc_;
    // Null until the first configure, then reused by later ones.
    std::unique_ptr<DemodScratch> scratch_;
    float dcCoefficient_ = 1.0f;
    float dcState_ = 0.0f;
    float lpfCoefficient_ = 1.0f;
    float lpfState_ = 0.0f;
};

} // namespace corvane::engine
