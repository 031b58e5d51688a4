#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "EngineCore/DemodMode.hpp"
#include "EngineCore/GainMode.hpp"

namespace corvane::engine {

// The settings of one channel, used alike by the capture engine, the channel engine and the
// channel's DSP core. A plain value, safe to pass between threads.
struct ChannelConfig {
    std::int64_t offsetHz = 0; // from the capture's centre, positive above it
    std::uint32_t bandwidthHz = 0;
    DemodMode mode = DemodMode::nfm;
    double squelchDB = std::numeric_limits<double>::quiet_NaN(); // dBFS; NaN = squelch off
    GainMode agc = GainMode::automatic;                          // AM and SSB gain control
    bool persistent = false;                                     // carried, never acted on
    std::optional<std::uint64_t> requiredHz = std::nullopt;      // carried, never acted on
    bool subAudibleDetect = false;                               // the sub-audible tap and task

    // Every NaN threshold counts as the same (squelch off); subAudibleDetect takes no part.
    friend bool operator==(const ChannelConfig& a, const ChannelConfig& b) noexcept;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::ChannelConfig> {
    // Consistent with ==: every NaN threshold hashes alike, and -0 like 0.
    std::size_t operator()(const corvane::engine::ChannelConfig& config) const noexcept;
};
