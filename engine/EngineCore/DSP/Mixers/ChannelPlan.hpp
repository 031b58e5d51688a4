#pragma once

#include "EngineCore/DemodMode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane::engine {

// Decimation factors of a capture rate: stage 1 to ~240 kS/s, stage 2 to ~48 kS/s.
struct ChannelRates {
    int64_t d1 = 1;
    double r1 = 0.0;
    int64_t d2 = 1;
    double r2 = 0.0;
    bool operator==(const ChannelRates&) const = default;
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

    bool operator==(const ChannelPlan&) const = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::ChannelPlan> {
    std::size_t operator()(const corvane::engine::ChannelPlan& plan) const noexcept;
};
