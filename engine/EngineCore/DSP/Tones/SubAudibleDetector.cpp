/*
 * Finds the strongest of the 38 tones in a fixed-size window and claims it only after its
 * strength, deviation and frequency pass checks over several hops. A Goertzel filter per tone
 * gives level and phase, and the phase change since the previous window refines the strongest
 * tone's frequency. Successive calls must therefore pass windows that start exactly `hop` samples
 * apart. The refined values go into a short history that claimReason judges, and an empty reason
 * is what sets `detected`.
 */
#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"
#include "EngineCore/DSP/Tones/ToneMath.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Halves away from zero, then formatted; the formatter alone rounds halves to even on the binary value.
double roundedWhole(double x) {
    // Adding 0.0 turns -0.0 into 0.0, so -0.3 prints as 0 and not as -0.
    return std::round(x) + 0.0;
}
double roundedTenth(double x) {
    return std::round(x * 10.0) / 10.0 + 0.0;
}

} // namespace

SubAudibleDetector::SubAudibleDetector(double rate, std::int64_t windowSize, std::int64_t hop)
    : windowSize_(windowSize), hop_(hop), rate_(rate) {
    precondition(rate > 0 && windowSize > 0 && hop > 0,
                 "sub-audible detector needs a positive rate, window and hop");
    window_.resize(static_cast<std::size_t>(windowSize));
    prepared_.resize(static_cast<std::size_t>(windowSize));
    // A periodic Hann window: dividing by windowSize makes the weights sum to windowSize / 2,
    // which analyse relies on to scale the deviation.
    for (std::int64_t n = 0; n < windowSize; ++n)
        window_[static_cast<std::size_t>(n)] = static_cast<float>(
            0.5 * (1.0 - std::cos(twoPi * static_cast<double>(n) / static_cast<double>(windowSize))));
}

void SubAudibleDetector::reset() {
    // With havePrev_ cleared, the next window can only set a phase reference; the history starts
    // to fill from a later one.
    recentCount_ = 0;
    havePrev_.fill(false);
}

double SubAudibleDetector::classify(double hz) {
    double match = 0;
    int matches = 0;
    for (double tone : CTCSS::tones) {
        if (std::fabs(hz - tone) <= CTCSS::tolerance(tone)) {
            match = tone;
            ++matches;
        }
    }
    // Zero covers both no match and more than one, so an ambiguous frequency gets no standard
    // tone. 100.6 Hz yields 100.0, while 98.7 Hz lies 1.3 from both neighbours and yields 0.
    return matches == 1 ? match : 0.0;
}

double SubAudibleDetector::confidence(double snrDB, double measured, double standard, std::int64_t hops) {
    // classify gives 0 for an unlisted tone, which can still be detected but then carries no
    // confidence.
    if (!(standard > 0))
        return 0;
    const double hopFactor = static_cast<double>(std::min<std::int64_t>(hops, 3)) / 3.0;
    const double snrFactor = tone::clamp01((snrDB - minSNRDB) / 14.0);
    const double frequencyFactor =
        tone::clamp01(1.0 - std::fabs(measured - standard) / std::max(CTCSS::tolerance(standard), 1e-9));
    // From three hops on, 7 dB above minSNRDB and 0.5 Hz off the 100.0 Hz tone, whose tolerance is
    // 1.0, give 1 * 0.5 * 0.5 = 0.25.
    return hopFactor * snrFactor * frequencyFactor;
}

std::string SubAudibleDetector::claimReason(double toneSNRDB, double deviationHz,
                                            std::span<const double> recent,
                                            std::span<const double> recentDeviation) {
    if (toneSNRDB < minSNRDB)
        return fmt::format("tone is only {:.0f} dB over the band", roundedWhole(toneSNRDB));
    if (deviationHz < CTCSS::minDeviationHz || deviationHz > CTCSS::maxDeviationHz)
        return fmt::format("deviation {:.0f} Hz is outside a transmitter's range", roundedWhole(deviationHz));
    // Must come before the spread checks, which dereference the minimum and maximum of the
    // history.
    if (recent.size() < stabilityHops)
        return "settling: " + std::to_string(recent.size()) + " of " + std::to_string(stabilityHops) +
               " hops";
    const auto [lowF, highF] = std::minmax_element(recent.begin(), recent.end());
    if (*highF - *lowF > maxSpreadHz)
        return fmt::format("frequency moved {:.1f} Hz across 8 hops", roundedTenth(*highF - *lowF));
    const auto [lowD, highD] = std::minmax_element(recentDeviation.begin(), recentDeviation.end());
    // Testing for zero first keeps the ratio from dividing by it.
    if (*lowD <= 0 || *highD / *lowD > maxDeviationRatio)
        return fmt::format("deviation moved from {:.0f} to {:.0f} Hz across 8 hops", roundedWhole(*lowD),
                           roundedWhole(*highD));
    return {};
}

void SubAudibleDetector::remember(double measured, double deviation) {
    // The oldest entry leaves both arrays together, so a frequency and its deviation stay at the
    // same index.
    if (recentCount_ == stabilityHops) {
        std::copy(recent_.begin() + 1, recent_.end(), recent_.begin());
        std::copy(recentDeviation_.begin() + 1, recentDeviation_.end(), recentDeviation_.begin());
        --recentCount_;
    }
    recent_[recentCount_] = measured;
    recentDeviation_[recentCount_] = deviation;
    ++recentCount_;
}

SubAudibleResult SubAudibleDetector::analyse(std::span<const float> samples, double fullScaleDeviationHz) {
    precondition(static_cast<std::int64_t>(samples.size()) == windowSize_,
                 "sub-audible window must hold exactly windowSize samples");
    SubAudibleResult result;
    // Not expected from a demodulator; reported as silence, and no state changes.
    if (!std::isfinite(fullScaleDeviationHz)) {
        result.reason = "no energy";
        return result;
    }

    // The mean is removed before windowing, since a constant offset would leak into the lowest
    // tones.
    float sum = 0;
    for (float x : samples)
        sum += x;
    const float mean = sum / static_cast<float>(windowSize_);
    for (std::size_t n = 0; n < prepared_.size(); ++n)
        prepared_[n] = (samples[n] - mean) * window_[n];

    // The 38 Goertzel filters run side by side, sample by sample: each keeps its own arithmetic,
    // and the independent recurrences overlap instead of waiting on one another.
    std::array<double, toneCount> cosine{}, coefficient{}, s1{}, s2{};
    for (std::size_t k = 0; k < toneCount; ++k) {
        cosine[k] = std::cos(twoPi * CTCSS::tones[k] / rate_);
        coefficient[k] = 2.0 * cosine[k];
    }
    for (float sample : prepared_) {
        const double x = sample;
        for (std::size_t k = 0; k < toneCount; ++k) {
            const double next = coefficient[k] * s1[k] - s2[k] + x;
            s2[k] = s1[k];
            s1[k] = next;
        }
    }
    std::array<double, toneCount> power{};
    std::array<double, toneCount> phase{};
    for (std::size_t k = 0; k < toneCount; ++k) {
        // The resulting phase refers to the end of the window, so a steady tone of f hertz
        // advances it by 2 pi f hop / rate from one window to the next.
        const double re = s1[k] - cosine[k] * s2[k];
        const double im = std::sin(twoPi * CTCSS::tones[k] / rate_) * s2[k];
        power[k] = re * re + im * im;
        phase[k] = std::atan2(im, re);
    }

    std::size_t strongest = 0;
    for (std::size_t k = 1; k < toneCount; ++k)
        if (power[k] > power[strongest])
            strongest = k;
    // The median comes from a copy because power is still read by tone index. Entry 19 is the
    // upper of the two middle values of 38.
    std::array<double, toneCount> sorted = power;
    std::nth_element(sorted.begin(), sorted.begin() + 19, sorted.end());
    const double median = sorted[19];
    // The negated tests also catch NaN, so a window with a non-finite sample ends here, before the
    // logarithm and before any phase is stored.
    if (!(power[strongest] > 0) || !(median > 0) || !std::isfinite(power[strongest])) {
        result.reason = "no energy";
        return result;
    }

    result.toneSNRDB = 10.0 * std::log10(power[strongest] / median);
    // Through this window a sine of amplitude A gives a magnitude of A * windowSize / 4. For A =
    // 0.5 and 1000 samples that is 125, and 2 * 125 / 500 returns 0.5.
    result.deviationHz =
        fullScaleDeviationHz * 2.0 * std::sqrt(power[strongest]) / (static_cast<double>(windowSize_) / 2.0);

    const double f = CTCSS::tones[strongest];
    const double hop = static_cast<double>(hop_);
    const bool hadReference = havePrev_[strongest];
    double measured = f;
    if (hadReference) {
        // What remains after the expected advance is the offset from the nominal tone, wrapped to
        // half a turn either way. With a rate of 1000 and a hop of 100, u = 0.2 pi adds 1 Hz, and
        // offsets beyond 5 Hz would wrap.
        const double u =
            std::remainder(phase[strongest] - prevPhase_[strongest] - twoPi * f * hop / rate_, twoPi);
        measured = f + rate_ * u / (twoPi * hop);
    }
    // The phases of all tones are stored, not just the strongest one's, so a tone that regains the
    // lead is compared with the latest stored window and not with the one where it last led.
    prevPhase_ = phase;
    havePrev_[strongest] = true;
    if (!hadReference) {
        result.reason = "no phase reference yet";
        return result;
    }

    result.toneHz = measured;
    remember(measured, result.deviationHz);
    result.reason = claimReason(result.toneSNRDB, result.deviationHz, std::span(recent_).first(recentCount_),
                                std::span(recentDeviation_).first(recentCount_));
    if (result.reason.empty()) {
        result.detected = true;
        result.standardToneHz = classify(measured);
        result.confidence = confidence(result.toneSNRDB, measured, result.standardToneHz,
                                       static_cast<std::int64_t>(recentCount_));
    }
    return result;
}

} // namespace corvane::engine
