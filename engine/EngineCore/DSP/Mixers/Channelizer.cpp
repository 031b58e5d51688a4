/*
 * Cuts one channel out of a capture: shifts its passband to 0 Hz, then filters and decimates it.
 * The constructor checks the request, takes rates and corners from ChannelPlan and builds the
 * filters; process then runs a block through mix, stage1_ and, on the narrow path, stage2_ if
 * present and selectivity_. Mixer phase and filter history carry over between blocks, so blocks
 * must arrive in order. The mixing tables follow from the NCO, so reset and retune change the NCO
 * first and then call prepareMixer.
 */
#include "EngineCore/DSP/Mixers/Channelizer.hpp"

#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fmt/format.h>
#include <numbers>
#include <numeric>

namespace corvane::engine {

namespace {

std::vector<float> stage1Taps(uint64_t captureRate, const ChannelPlan& plan) {
    const double rate = static_cast<double>(captureRate);
    // The first term shrinks as the channel widens: 240,000 − 2 · 11,250 leaves 217,500 Hz, while
    // a cutoff at its limit of 0.45 · r1 leaves 24,000. A wider transition needs fewer taps.
    const double transition = std::max(plan.r1 - 2.0 * plan.stage1CutoffHz, 0.05 * plan.r1);
    return FIRDesign::lowPassWithTransition(plan.stage1CutoffHz, rate, transition, FIRDesign::maxTaps);
}

} // namespace

// Runs in the initialiser of plan_, so a refused request throws out of the constructor. The offset
// is tested before the plan, so a channel that fails both reports the offset.
ChannelPlan Channelizer::validate(uint64_t captureRate, int64_t offsetHz, uint32_t bandwidthHz,
                                  DemodMode mode, int64_t maxBlock) {
    if (captureRate == 0) {
        throw EngineError::invalidArgument("capture rate must be > 0");
    }
    if (bandwidthHz == 0 || bandwidthHz > captureRate) {
        throw EngineError::invalidArgument(
            fmt::format("bandwidth {} Hz must be in 1...{}", bandwidthHz, captureRate));
    }
    if (maxBlock < 1) {
        throw EngineError::invalidArgument("maxBlock must be > 0");
    }
    checkOffset(offsetHz, bandwidthHz, captureRate, mode);
    return ChannelPlan::plan(captureRate, mode, bandwidthHz);
}

Channelizer::Channelizer(uint64_t captureRate, int64_t offsetHz, uint32_t bandwidthHz, DemodMode mode,
                         int64_t maxBlock)
    : captureRate_(captureRate), mode_(mode), bandwidthHz_(bandwidthHz),
      plan_(validate(captureRate, offsetHz, bandwidthHz, mode, maxBlock)), maxBlock_(maxBlock),
      offsetHz_(offsetHz),
      nco_(static_cast<double>(captureRate), ncoFrequency(offsetHz, bandwidthHz, mode), maxBlock),
      turns_(2 * NCO::chunk), periodTable_(2 * (maxTablePeriod + tableSpan)),
      stage1_(stage1Taps(captureRate, plan_), plan_.d1, maxBlock) {
    prepareMixer();
    maxOutput_ = stage1_.maxOutput();
    if (plan_.usesStage2) {
        int64_t block = stage1_.maxOutput();
        // With d2 = 1, r2 equals r1 and there is nothing to decimate, so selectivity_ takes stage
        // 1's output directly. block holds the largest output of the stage before, which sizes the
        // next filter's input.
        if (plan_.d2 >= 2) {
            stage2_ = std::make_unique<FIRDecimator>(
                FIRDesign::lowPassWithTransition(plan_.antiAliasCutoffHz, plan_.r1,
                                                 plan_.r2 - 2.0 * plan_.antiAliasCutoffHz,
                                                 FIRDesign::maxTaps),
                plan_.d2, block);
            block = stage2_->maxOutput();
        }
        const double cutoff = plan_.stage2CutoffHz;
        // Half the cutoff, unless r2 leaves less: at r2 = 48,000 a 12,500 Hz channel gets 3,125
        // Hz, and a 43,200 Hz one gets 48,000 − 43,200 = 4,800. The floor of 1 Hz keeps the width
        // from vanishing on very narrow channels.
        const double transition = std::max(1.0, std::min(0.5 * cutoff, plan_.r2 - 2.0 * cutoff));
        selectivity_ = std::make_unique<FIRDecimator>(
            FIRDesign::lowPassWithTransition(cutoff, plan_.r2, transition, FIRDesign::maxSelectivityTaps), 1,
            block);
        maxOutput_ = block;
    }
}

void Channelizer::checkOffset(int64_t offsetHz, uint32_t bandwidthHz, uint64_t captureRate, DemodMode mode) {
    const auto offset = static_cast<double>(offsetHz);
    const auto bandwidth = static_cast<double>(bandwidthHz);
    const double half = static_cast<double>(captureRate) / 2.0;
    double lo = offset - bandwidth / 2.0;
    double hi = offset + bandwidth / 2.0;
    // The offset of a sideband channel is its carrier; its passband lies on one side of it.
    if (mode == DemodMode::usb) {
        lo = offset;
        hi = offset + bandwidth;
    } else if (mode == DemodMode::lsb) {
        lo = offset - bandwidth;
        hi = offset;
    }
    // The edges themselves are allowed. At 2,400,000 S/s a 3,000 Hz usb channel at 1,198,000 would
    // end at 1,201,000 and is refused, while lsb at the same offset fits.
    if (!(lo >= -half && hi <= half)) {
        throw EngineError::offsetOutOfCapture(offsetHz, "");
    }
}

double Channelizer::ncoFrequency(int64_t offsetHz, uint32_t bandwidthHz, DemodMode mode) {
    const auto offset = static_cast<double>(offsetHz);
    const double half = static_cast<double>(bandwidthHz) / 2.0;
    switch (mode) {
    case DemodMode::usb:
        // Centres the sideband on 0 Hz: usb at 100,000 with 3,000 Hz is shifted by −101,500, which
        // puts its carrier at −1,500.
        return -(offset + half);
    case DemodMode::lsb:
        return -(offset - half);
    default:
        return -offset;
    }
}

uint32_t Channelizer::outputRate() const {
    return static_cast<uint32_t>(std::llround(outputRateHz()));
}

void Channelizer::prepareMixer() {
    for (int64_t k = 0; k < NCO::chunk; ++k) {
        const std::complex<double> turn = std::polar(1.0, nco_.increment() * static_cast<double>(k));
        turns_[2 * k] = static_cast<float>(turn.real());
        turns_[2 * k + 1] = static_cast<float>(turn.imag());
    }
    period_ = 0;
    periodPosition_ = 0;
    const double frequency = nco_.frequencyHz();
    // The period table needs a whole-number frequency; a usb channel 2,701 Hz wide lands on a half
    // hertz, so period_ stays 0 and mix turns its phasor chunk by chunk.
    if (frequency != std::floor(frequency) || std::fabs(frequency) >= static_cast<double>(captureRate_)) {
        return;
    }
    const auto rate = static_cast<int64_t>(captureRate_);
    const auto step = static_cast<int64_t>(frequency) % rate;
    // At 2,400,000 S/s a shift of −300,000 has gcd 300,000 and repeats every 8 samples; a shift of
    // 0 gives a period of 1.
    const int64_t period = rate / std::gcd(rate, step < 0 ? -step : step);
    if (period > maxTablePeriod) {
        return;
    }
    // Exact phases from the whole-number ratio, each from the NCO's phase now: no drift however long
    // the table is read.
    const double start = nco_.phase();
    for (int64_t n = 0; n < period; ++n) {
        const int64_t cycles = (step * n) % rate; // fits: both below the rate
        const double phase =
            start + 2.0 * std::numbers::pi * static_cast<double>(cycles) / static_cast<double>(rate);
        periodTable_[2 * n] = static_cast<float>(std::cos(phase));
        // Negated because the kernel conjugates the table, which brings back the NCO's own
        // direction of rotation.
        periodTable_[2 * n + 1] = static_cast<float>(-std::sin(phase));
    }
    // Repeating the start for tableSpan more entries lets mix read a full span from any position
    // in the period without wrapping inside the kernel.
    for (int64_t n = period; n < period + tableSpan; ++n) {
        periodTable_[2 * n] = periodTable_[2 * (n - period)];
        periodTable_[2 * n + 1] = periodTable_[2 * (n - period) + 1];
    }
    period_ = period;
}

void Channelizer::mix(const float* iq, float* out, int64_t count) {
    if (period_ > 0) {
        for (int64_t k = 0; k < count;) {
            const int64_t m = std::min(tableSpan, count - k);
            Kernels::multiplyConjugateInterleaved(iq + 2 * k, periodTable_.data() + 2 * periodPosition_,
                                                  out + 2 * k, m);
            periodPosition_ = (periodPosition_ + m) % period_;
            k += m;
        }
        nco_.advance(count); // the NCO's phase stays the channel's, for a later retune or table
        return;
    }
    // Each chunk's phasor is the last one turned by a chunk's rotation in double precision, seeded
    // from the NCO's phase once per block: no sine per chunk, and nothing a block could drift by.
    const std::complex<double> chunkTurn =
        std::polar(1.0, nco_.increment() * static_cast<double>(NCO::chunk));
    std::complex<double> start = std::polar(1.0, nco_.phase());
    for (int64_t k = 0; k < count; k += NCO::chunk) {
        const int64_t m = std::min(NCO::chunk, count - k);
        const std::complex<float> phasor(static_cast<float>(start.real()), static_cast<float>(start.imag()));
        Kernels::rotateByTable(iq + 2 * k, turns_.data(), phasor, out + 2 * k, m);
        nco_.advance(m);
        // A short last chunk leaves start turned too far, but start ends with this call; the next
        // one seeds from nco_, which advanced by the true count.
        start *= chunkTurn;
    }
}

int64_t Channelizer::process(const SampleBuffer& input, const SampleBuffer& output) {
    precondition(input.format == SampleFormat::cf32 && output.format == SampleFormat::cf32,
                 "Channelizer buffers must be cf32");
    precondition(input.count <= maxBlock_, "Channelizer input block exceeds maxBlock");
    precondition(output.count >= maxOutput_, "Channelizer output has no room for maxOutput samples");
    const int64_t n = input.count;
    if (n <= 0) {
        return 0;
    }
    mix(static_cast<const float*>(input.base), stage1_.appendSlot(), n);
    auto* out = static_cast<float*>(output.base);
    if (!plan_.usesStage2) {
        return stage1_.processAppended(n, out);
    }
    // Each stage writes straight into the next one's input slot.
    if (stage2_) {
        // With d1 = 10 and d2 = 5, in steady running 2,400 input samples become 240 here and 48
        // after stage 2; selectivity_ keeps that count.
        const int64_t count = stage1_.processAppended(n, stage2_->appendSlot());
        return selectivity_->processAppended(stage2_->processAppended(count, selectivity_->appendSlot()),
                                             out);
    }
    return selectivity_->processAppended(stage1_.processAppended(n, selectivity_->appendSlot()), out);
}

void Channelizer::reset() {
    nco_.reset();
    prepareMixer();
    stage1_.reset();
    if (stage2_) {
        stage2_->reset();
    }
    if (selectivity_) {
        selectivity_->reset();
    }
}

void Channelizer::retune(int64_t offsetHz) {
    // The plan does not depend on the offset, so the filters and their history stay as they are.
    offsetHz_ = offsetHz;
    nco_.retune(ncoFrequency(offsetHz, bandwidthHz_, mode_));
    prepareMixer();
}

} // namespace corvane::engine
