/*
 * Demodulates narrow FM into audio, a raw discriminator output and a decimated low band for an
 * optional ring. configure sets the coefficients, builds the decimators and ends with a reset.
 * process runs the discriminator once, and its values in scratch_->real feed the tap, the raw copy
 * and the audio filters in turn. Filter and phase history persists between blocks.
 */
#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"

#include "EngineCore/DSP/Demodulators/DemodBuffers.hpp"
#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::engine {

namespace {
constexpr double kRadiansPerTurn = 2.0 * std::numbers::pi;
}

// 12500 Hz is raised from 2500 to no more than the lower limit, 20000 Hz gives 4000, and 50000 Hz
// is cut to 5000.
double NFMDemodulator::fullScaleDeviation(uint32_t bandwidthHz) {
    return std::clamp(static_cast<double>(bandwidthHz) / 5.0, 2500.0, 5000.0);
}

void NFMDemodulator::configure(uint32_t inputRate, uint32_t bandwidthHz) {
    if (inputRate == 0) {
        throw EngineError::invalidArgument("inputRate must be > 0");
    }
    const double r = inputRate;
    outputRate_ = inputRate;
    fullScaleDeviationHz_ = fullScaleDeviation(bandwidthHz);
    // Makes full-scale deviation come out as 1: at 48000 S/s and 5000 Hz the phase step is about
    // 0.654 rad and scale_ about 1.528.
    scale_ = static_cast<float>(r / (kRadiansPerTurn * fullScaleDeviationHz_));
    interval_.hertzPerUnit = fullScaleDeviationHz_;
    lpfCoefficient_ = static_cast<float>(1.0 - std::exp(-kRadiansPerTurn * 4000.0 / r));
    const double rc = 1.0 / (kRadiansPerTurn * 300.0);
    hpfCoefficient_ = static_cast<float>(rc / (rc + 1.0 / r));
    deemphasisCoefficient_ = static_cast<float>(1.0 - std::exp(-kRadiansPerTurn * 300.0 / r));
    if (!scratch_) {
        scratch_ = std::make_unique<DemodScratch>(maxBlock_);
    }
    buildSubAudibleStages(inputRate);
    reset();
}

void NFMDemodulator::buildSubAudibleStages(uint32_t inputRate) {
    // Cleared first, so that the early return below leaves no stage or rate from an earlier
    // configure.
    subStage1_.reset();
    subStage2_.reset();
    subScratch1_ = {};
    subScratch2_ = {};
    subCapacity_ = 0;
    subAudibleRate_ = 0.0;
    const double r = inputRate;
    // Total decimation towards 1000 S/s: 48000 S/s gives b = 48, c = 4, e = 12, an intermediate
    // rate of 4000 and a final rate of 1000.
    const auto b = static_cast<int64_t>(std::llround(r / 1000.0));
    // Rates below 1500 S/s round to less than 2, so no stage is built and the sub-audible rate
    // stays 0.
    if (b < 2) {
        return;
    }
    // Prefers a second stage of 4, then 3, then 2; b = 25 has no such factor and gets a single
    // stage.
    const int64_t c = b % 4 == 0 ? 4 : b % 3 == 0 ? 3 : b % 2 == 0 ? 2 : 1;
    const int64_t e = b / c;
    const double f = r / static_cast<double>(e);
    subStage1_ = std::make_unique<RealFIRDecimator>(
        FIRDesign::lowPassWithTransition(0.2 * f, r, 0.1 * f, FIRDesign::maxTaps), e, maxBlock_);
    subCapacity_ = maxBlock_ / e + 8;
    subScratch1_ = AlignedBuffer<float>(subCapacity_);
    if (c > 1) {
        subStage2_ = std::make_unique<RealFIRDecimator>(
            FIRDesign::lowPassWithTransition(320.0, f, 120.0, FIRDesign::maxTaps), c, subCapacity_);
        subScratch2_ = AlignedBuffer<float>(subCapacity_);
    }
    subAudibleRate_ = r / static_cast<double>(c * e);
}

void NFMDemodulator::feedSubAudibleTap(const float* real, int64_t n) {
    // Without a ring the decimators do not run, and their history does not advance.
    if (!subAudibleTap_ || !subStage1_) {
        return;
    }
    int64_t count = subStage1_->process(real, n, subScratch1_.data());
    const float* band = subScratch1_.data();
    if (subStage2_) {
        count = subStage2_->process(subScratch1_.data(), count, subScratch2_.data());
        band = subScratch2_.data();
    }
    // A block shorter than the decimation may yield no output sample.
    if (count > 0) {
        subAudibleTap_->push({band, static_cast<std::size_t>(count)});
    }
}

int64_t NFMDemodulator::process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) {
    if (demodulationIdle(outputRate_ != 0, iq, rawOut)) {
        return 0;
    }
    const int64_t n = checkDemodulationBuffers(iq, audioOut, rawOut, maxBlock_);
    float* real = scratch_->real.data();
    discriminator_.run(static_cast<const float*>(iq.base), n, scale_, scratch_->tmp.data(), real, interval_);
    feedSubAudibleTap(real, n);
    if (rawOut != nullptr) {
        Kernels::copy(real, static_cast<float*>(rawOut->base), n);
        rawOut->count = n;
    }

    // Low-pass, two high-pass sections, de-emphasis, gain 2, clip: one pass per sample.
    float* audio = static_cast<float*>(audioOut.base);
    // State is worked on in locals and written back after the loop, so the next block continues
    // from it.
    const float a = lpfCoefficient_;
    const float alpha = hpfCoefficient_;
    const float de = deemphasisCoefficient_;
    float lp = lpfState_;
    float in0 = hpfPrevIn_[0], out0 = hpfPrevOut_[0];
    float in1 = hpfPrevIn_[1], out1 = hpfPrevOut_[1];
    float dem = deemphasisState_;
    for (int64_t k = 0; k < n; ++k) {
        lp = lp + a * (real[k] - lp);
        // Needs the previous input, so in0 is updated afterwards; the second section repeats this
        // with out0 as its input.
        out0 = alpha * (out0 + lp - in0);
        in0 = lp;
        out1 = alpha * (out1 + out0 - in1);
        in1 = out0;
        dem = dem + de * (out1 - dem);
        audio[k] = std::clamp(2.0f * dem, -1.0f, 1.0f);
    }
    lpfState_ = lp;
    hpfPrevIn_ = {in0, in1};
    hpfPrevOut_ = {out0, out1};
    deemphasisState_ = dem;
    return n;
}

// Clears history and the running interval but keeps the coefficients, the built stages and the tap
// ring.
void NFMDemodulator::reset() {
    discriminator_.reset();
    lpfState_ = 0.0f;
    deemphasisState_ = 0.0f;
    hpfPrevIn_ = {};
    hpfPrevOut_ = {};
    if (subStage1_) {
        subStage1_->reset();
    }
    if (subStage2_) {
        subStage2_->reset();
    }
    interval_.clear();
}

} // namespace corvane::engine
