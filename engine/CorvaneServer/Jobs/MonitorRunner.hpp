#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "CorvaneServer/Jobs/ScanHit.hpp"
#include "EngineCore/FrequencyRange.hpp"

namespace corvane::engine {
class CaptureLease;
}

namespace corvane::server {

// Watches one band of a capture already tuned for it and reports every sighting of a carrier at
// once; it never retunes.
namespace MonitorRunner {

struct Result {
    std::vector<ScanHit> hits; // in the order first seen
};

// When a watch of durationMs started at `start` ends; none for a duration below 1 (until cancelled)
// or one the clock cannot hold.
std::optional<std::chrono::steady_clock::time_point> deadline(std::chrono::steady_clock::time_point start,
                                                              std::int64_t durationMs);
// The per-bin false-alarm probability for about 0.1 false carriers per minute of watching.
double watchPFalse(std::int64_t bins, double grantedRowsPerSecond);

Result run(engine::CaptureLease& lease, const engine::FrequencyRange& believe, std::uint64_t centerHz,
           std::uint64_t hopAt, std::int64_t durationMs, const std::function<void(const ScanHit&)>& onHit,
           const std::stop_token& stop);

} // namespace MonitorRunner

} // namespace corvane::server
