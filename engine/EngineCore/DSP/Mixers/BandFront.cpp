#include "EngineCore/DSP/Mixers/BandFront.hpp"

#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"

#include <cmath>
#include <numbers>
#include <numeric>

namespace corvane::engine {

namespace {

int64_t mixerPeriod(uint64_t captureRate, int64_t centerHz) {
    precondition(captureRate > 0, "BandFront needs a capture rate");
    const auto centre = static_cast<uint64_t>(centerHz < 0 ? -centerHz : centerHz) % captureRate;
    return static_cast<int64_t>(captureRate / std::gcd(captureRate, centre));
}

} // namespace

BandFront::BandFront(uint64_t captureRate, const FrontPlan& plan, int64_t maxBlock)
    : plan_(plan), period_(mixerPeriod(captureRate, plan.centerHz)), maxBlock_(maxBlock),
      phasors_(2 * (period_ + maxBlock)),
      filter_(FIRDesign::lowPassWithTransition(plan.cutoffHz, static_cast<double>(captureRate), plan.transitionHz),
              plan.decimation, maxBlock),
      out_(2 * filter_.maxOutput()) {
    precondition(maxBlock > 0, "BandFront maxBlock must be > 0");
    precondition(period_ <= static_cast<int64_t>(captureRate), "BandFront mixer period exceeds the rate");
    // Exact phases from the whole-number ratio, so the table carries no drift.
    const auto rate = static_cast<int64_t>(captureRate);
    const int64_t step = plan.centerHz % rate;
    for (int64_t n = 0; n < period_; ++n) {
        const int64_t cycles = (step * n) % rate; // fits: period and step are below the rate
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(cycles) / static_cast<double>(rate);
        phasors_[2 * n] = static_cast<float>(std::cos(phase));
        phasors_[2 * n + 1] = static_cast<float>(std::sin(phase));
    }
    // The rest repeats the first period, so that a block starting anywhere in it reads on.
    for (int64_t n = period_; n < period_ + maxBlock; ++n) {
        phasors_[2 * n] = phasors_[2 * (n - period_)];
        phasors_[2 * n + 1] = phasors_[2 * (n - period_) + 1];
    }
}

SampleBuffer BandFront::process(const SampleBuffer& input, uint64_t first) {
    precondition(input.format == SampleFormat::cf32, "BandFront input must be cf32");
    precondition(input.count <= maxBlock_, "BandFront input block exceeds maxBlock");
    int64_t n = input.count;
    const auto* in = static_cast<const float*>(input.base);
    if (!started_ || first != next_) {
        // Afresh, and on the index grid of every other front of this plan: outputs fall on capture
        // indices that are multiples of the decimation, so a takeover shifts nothing in time.
        filter_.reset();
        const auto d = static_cast<uint64_t>(plan_.decimation);
        const auto skip = static_cast<int64_t>((d - first % d) % d);
        started_ = n > skip;
        if (!started_) {
            return SampleBuffer{out_.data(), 0, SampleFormat::cf32};
        }
        in += 2 * skip;
        first += static_cast<uint64_t>(skip);
        n -= skip;
    }
    next_ = first + static_cast<uint64_t>(n);
    const auto phase = static_cast<int64_t>(first % static_cast<uint64_t>(period_));
    Kernels::multiplyConjugateInterleaved(in, phasors_.data() + 2 * phase, filter_.appendSlot(), n);
    const int64_t produced = filter_.processAppended(n, out_.data());
    return SampleBuffer{out_.data(), produced, SampleFormat::cf32};
}

void BandFront::reset() {
    filter_.reset();
    started_ = false;
}

} // namespace corvane::engine
