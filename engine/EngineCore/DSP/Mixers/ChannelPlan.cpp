/*
 * Turns a capture rate, mode and bandwidth into decimation factors and filter corners, and looks
 * for a first stage that neighbouring channels can share. Everything rests on rates: plan takes
 * its factors and bandwidth limit from it, and front compares its results for the capture and for
 * the shared band. The functions keep no state; plan throws on a request it refuses, while front
 * tests the same limits first and returns nothing.
 */
#include "EngineCore/DSP/Mixers/ChannelPlan.hpp"

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Hashing.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace corvane::engine {

ChannelRates ChannelPlan::rates(uint64_t captureRate) {
    const auto rate = static_cast<double>(captureRate);
    ChannelRates r;
    // Truncation keeps r1 at 240 kS/s or more once the capture reaches that rate, while d2 rounds
    // to the nearest: 2,048,000 S/s gives d1 = 8, r1 = 256,000, d2 = 5 and r2 = 51,200. The floor
    // of 1 covers captures below 240 kS/s, which stage 1 does not decimate.
    r.d1 = std::max<int64_t>(1, static_cast<int64_t>(rate / 240000.0));
    r.r1 = rate / static_cast<double>(r.d1);
    r.d2 = std::max<int64_t>(1, std::llround(r.r1 / 48000.0));
    r.r2 = r.r1 / static_cast<double>(r.d2);
    return r;
}

double ChannelPlan::maxNarrowBandwidthHz(uint64_t captureRate) {
    return 0.9 * rates(captureRate).r2;
}

ChannelPlan ChannelPlan::plan(uint64_t captureRate, DemodMode mode, uint32_t bandwidthHz) {
    if (captureRate > maxCaptureRate) {
        throw EngineError::invalidArgument(
            fmt::format("capture rate {} S/s exceeds {} S/s", captureRate, maxCaptureRate));
    }
    const ChannelRates r = rates(captureRate);
    const double bandwidth = bandwidthHz;
    const bool wide = mode == DemodMode::wfm;
    const double limit = 0.9 * r.r2;
    if (!wide && bandwidth > limit) {
        throw EngineError::invalidArgument(fmt::format(
            "bandwidth {} Hz exceeds {} Hz, the most a {} channel can carry at {} S/s (narrow modes run at "
            "r2 \u2248 48 kHz); use wfm for wide channels",
            bandwidthHz, static_cast<int64_t>(limit), text(mode), captureRate));
    }
    ChannelPlan p;
    p.d1 = r.d1;
    p.r1 = r.r1;
    p.d2 = r.d2;
    p.r2 = r.r2;
    // A narrow channel of 12,500 Hz at r1 = 240,000 gets 6,250 + 5,000 = 11,250 Hz here, leaving
    // the final shaping to the stage 2 cutoff.
    const double corner = wide ? bandwidth / 2.0 : std::min(0.4 * r.r1, bandwidth / 2.0 + 5000.0);
    p.stage1CutoffHz = std::min(0.45 * r.r1, corner);
    p.antiAliasCutoffHz = 0.45 * r.r2;
    p.stage2CutoffHz = bandwidth / 2.0;
    p.usesStage2 = !wide;
    return p;
}

std::optional<FrontPlan> ChannelPlan::front(uint64_t captureRate, DemodMode mode, uint32_t bandwidthHz,
                                            int64_t offsetHz) {
    if (mode == DemodMode::wfm || captureRate == 0 || captureRate > maxCaptureRate || bandwidthHz == 0 ||
        static_cast<double>(bandwidthHz) > maxNarrowBandwidthHz(captureRate)) {
        return std::nullopt;
    }
    const ChannelRates full = rates(captureRate);
    // The largest factor of d1 that leaves the channel a stage 1 of its own decimating by 2 or more.
    int64_t decimation = 1;
    // With d1 = 10 this finds 5, leaving 2 for the channel; a prime d1 such as 7 has no such
    // factor and ends without a front.
    for (int64_t f = full.d1 / 2; f >= 2; --f) {
        if (full.d1 % f == 0) {
            decimation = f;
            break;
        }
    }
    if (decimation < 2 || captureRate % static_cast<uint64_t>(decimation) != 0) {
        return std::nullopt;
    }
    const uint64_t rate = captureRate / static_cast<uint64_t>(decimation);
    const ChannelRates after = rates(rate);
    if (after.r1 != full.r1 || after.r2 != full.r2) {
        return std::nullopt;
    }
    const double bandRate = static_cast<double>(rate);
    const double spacing = bandRate / 2.0;
    // The channel's real passband (as Channelizer::checkOffset places it) and its stage-1 margin.
    const double bandwidth = bandwidthHz;
    const auto offset = static_cast<double>(offsetHz);
    double lo = offset - bandwidth / 2.0;
    double hi = offset + bandwidth / 2.0;
    if (mode == DemodMode::usb) {
        lo = offset;
        hi = offset + bandwidth;
    } else if (mode == DemodMode::lsb) {
        lo = offset - bandwidth;
        hi = offset;
    }
    const double margin = plan(captureRate, mode, bandwidthHz).stage1CutoffHz - bandwidth / 2.0;
    FrontPlan p;
    p.decimation = decimation;
    p.rate = rate;
    // Snaps the passband's middle to the nearest band centre: at a band rate of 480,000 the
    // spacing is 240,000, so a channel centred on 300,000 Hz (1.25 spacings) takes the band at
    // 240,000.
    p.centerHz = static_cast<int64_t>(std::llround((lo + hi) / 2.0 / spacing)) * static_cast<int64_t>(spacing);
    // Half the spacing plus room for the widest narrow channel's passband and margin; what lies past
    // rate − passHz folds onto the band and is stopped.
    p.passHz = spacing / 2.0 + 0.9 * full.r2 / 2.0 + 5000.0;
    p.transitionHz = bandRate - 2.0 * p.passHz;
    p.cutoffHz = p.passHz + p.transitionHz / 2.0;
    const auto center = static_cast<double>(p.centerHz);
    // With r2 = 48,000 that band passes 93,400 to 386,600 Hz; the same channel, 12,500 Hz wide
    // with a margin of 5,000, needs 288,750 to 311,250 and fits.
    if (!(p.transitionHz > 0.0) || lo - margin < center - p.passHz || hi + margin > center + p.passHz) {
        return std::nullopt;
    }
    return p;
}

} // namespace corvane::engine

std::size_t
std::hash<corvane::engine::ChannelPlan>::operator()(const corvane::engine::ChannelPlan& p) const noexcept {
    // Folds in the same eight fields that the defaulted == compares.
    std::size_t seed = 0;
    corvane::engine::hashField(seed, p.d1);
    corvane::engine::hashField(seed, p.r1);
    corvane::engine::hashField(seed, p.d2);
    corvane::engine::hashField(seed, p.r2);
    corvane::engine::hashField(seed, p.stage1CutoffHz);
    corvane::engine::hashField(seed, p.antiAliasCutoffHz);
    corvane::engine::hashField(seed, p.stage2CutoffHz);
    corvane::engine::hashField(seed, p.usesStage2);
    return seed;
}
