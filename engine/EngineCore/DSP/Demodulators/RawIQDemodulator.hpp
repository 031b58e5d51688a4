#pragma once

#include "EngineCore/DSP/Demodulators/Demodulator.hpp"

namespace corvane::engine {

// The raw-IQ mode: the channel's complex output is the product; no audio is made.
class RawIQDemodulator final : public Demodulator {
public:
    DemodMode mode() const override { return DemodMode::rawIQ; }
    // Accepts any rate, 0 included, and reports it as the output rate.
    void configure(uint32_t inputRate, uint32_t /*bandwidthHz*/) override { outputRate_ = inputRate; }
    uint32_t outputRate() const override { return outputRate_; }
    int64_t maxBlock() const override { return defaultMaxBlock; }
    using Demodulator::process;
    int64_t process(const SampleBuffer& /*iq*/, const SampleBuffer& /*audioOut*/,
                    SampleBuffer* rawOut) override {
        if (rawOut != nullptr) {
            rawOut->count = 0;
        }
        return 0;
    }
    void reset() override {}

private:
    uint32_t outputRate_ = 0;
};

} // namespace corvane::engine
