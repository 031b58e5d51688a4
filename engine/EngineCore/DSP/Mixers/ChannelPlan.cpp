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
    const double corner = wide ? bandwidth / 2.0 : std::min(0.4 * r.r1, bandwidth / 2.0 + 5000.0);
    p.stage1CutoffHz = std::min(0.45 * r.r1, corner);
    p.antiAliasCutoffHz = 0.45 * r.r2;
    p.stage2CutoffHz = bandwidth / 2.0;
    p.usesStage2 = !wide;
    return p;
}

} // namespace corvane::engine

std::size_t
std::hash<corvane::engine::ChannelPlan>::operator()(const corvane::engine::ChannelPlan& p) const noexcept {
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
