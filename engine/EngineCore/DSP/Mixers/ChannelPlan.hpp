#pragma once

#include "EngineCore/DemodMode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::engine {

// Decimation factors of a capture rate: stage 1 to ~240 kS/s, stage 2 to ~48 kS/s.
struct ChannelRates {
    int64_t d1 = 1;
    double r1 = 0.0;
    int64_t d2 = 1;
    double r2 = 0.0;
    bool operator==(const ChannelRates&) const = default;
};

// A first stage that the narrow channels near one another on a capture share: the capture mixed
// by −centerHz and decimated by `decimation` to `rate`, flat over centerHz ± passHz. The bands sit
// every rate / 2 from 0 Hz and overlap, so a narrow channel always lies well inside one of them.
struct FrontPlan {
    int64_t decimation = 1;
    uint64_t rate = 0;
    int64_t centerHz = 0;
    double passHz = 0.0;
    double cutoffHz = 0.0;
    double transitionHz = 0.0;
    bool operator==(const FrontPlan&) const = default;
};

// How a channel is cut out of a capture: rates and filter corners.
struct ChannelPlan {
    static constexpr uint64_t maxCaptureRate = 100000000;

    int64_t d1 = 1;
    double r1 = 0.0;
    int64_t d2 = 1;
    double r2 = 0.0;
    double stage1CutoffHz = 0.0;
    double antiAliasCutoffHz = 0.0;
    double stage2CutoffHz = 0.0;
    // The narrow path: stage 2 and the selectivity filter run (every mode but wfm).
    bool usesStage2 = false;

    double outputRate() const { return usesStage2 ? r2 : r1; }

    static ChannelRates rates(uint64_t captureRate);
    // Fails with EngineError INVALID_ARGUMENT for a capture rate above maxCaptureRate or a narrow
    // channel wider than maxNarrowBandwidthHz.
    static ChannelPlan plan(uint64_t captureRate, DemodMode mode, uint32_t bandwidthHz);
    // 0.9 · r2: the widest channel any mode but wfm accepts at that rate.
    static double maxNarrowBandwidthHz(uint64_t captureRate);

    // The shared first stage a channel can take instead of its own, or nothing: for wfm, at a
    // capture rate whose stage-1 decimation has no factor to split off evenly, or where the
    // channel's stage-1 passband would not lie inside the band. Its output then runs a channel
    // plan of rate `FrontPlan::rate` whose r1 and r2 equal this capture's, so the audio keeps its
    // rate. Never throws; a channel the plan refuses has no front either.
    static std::optional<FrontPlan> front(uint64_t captureRate, DemodMode mode, uint32_t bandwidthHz,
                                          int64_t offsetHz);
    // A shared first stage costs less than two channels' own mixers and first stages: it runs
    // once a band holds this many channels.
    static constexpr int64_t frontMinimumChannels = 2;

    bool operator==(const ChannelPlan&) const = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::ChannelPlan> {
    std::size_t operator()(const corvane::engine::ChannelPlan& plan) const noexcept;
};
