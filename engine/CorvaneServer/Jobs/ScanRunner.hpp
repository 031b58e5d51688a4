#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "CorvaneServer/Jobs/ScanHit.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::engine {
class CaptureLease;
}

namespace corvane::server {

class RowCollector;

// The measuring half of a scan: retune to each step of a plan, read rows taken after the radio
// settled, find energy in the step's two windows, and merge what each step found.
namespace ScanRunner {

// Collector and subscription shared by scans and monitors.
inline constexpr std::int64_t rowBins = 1024;
inline constexpr std::int64_t rowDepth = 8;
inline constexpr std::uint32_t shortestDwellMs = 50;
inline constexpr double expectedFalseHits = 0.1;
inline constexpr auto pollInterval = std::chrono::milliseconds(20);

struct Progress {
    std::int64_t step = 0; // the step just ended, from 1
    std::int64_t steps = 0;
    std::int64_t found = 0; // merged hits so far
};

// One step's noise floor over its whole analysed span.
struct FloorSegment {
    std::uint64_t minHz = 0;
    std::uint64_t maxHz = 0;
    double floorDBFS = 0;
};

struct Result {
    std::vector<ScanHit> hits; // merged, in the order first added
    std::vector<FloorSegment> floors;
    std::int64_t stepsDone = 0; // steps that gathered all their rows
    std::int64_t steps = 0;
    std::vector<engine::SweepPlan::Window> covered; // sorted, disjoint
    std::optional<engine::EngineError> failure;     // a retune failed

    bool complete() const { return stepsDone >= steps && !failure; }
};

// Rows per second asked of the ladder: one row per 16 blocks of 16384 samples, at least one per 2 s.
double rowsPerSecond(std::uint64_t sampleRateHz);
// Nanoseconds between rows at a granted rate; at least 1.
std::int64_t rowPeriodNs(double grantedRowsPerSecond);
// Rows a step of `dwellMs` (raised to the shortest dwell) waits for; at least 2.
std::int64_t rowsPerStep(std::uint32_t dwellMs, double grantedRowsPerSecond);
// The first sample index a row may carry to be believed after a tune at `start`.
std::uint64_t acceptFrom(std::uint64_t start, std::uint64_t settle, std::uint64_t sampleRateHz,
                         double grantedRowsPerSecond);
// How long a step waits with no row coming before it takes the radio to have stopped: long enough
// for its rows even at low row rates.
std::chrono::nanoseconds stepDeadline(std::uint64_t settle, std::uint64_t sampleRateHz, std::uint32_t dwellMs,
                                      std::int64_t rowsPerStep, double grantedRowsPerSecond);

// Folds one detection of a row into `hits`: the first hit within max(5 kHz, half its own bandwidth)
// gains a look (once per row) and keeps the stronger sighting; otherwise a new hit. Answers the
// index of the hit that now stands for it.
std::size_t track(std::vector<ScanHit>& hits, const engine::SpectrumDetect::Hit& found,
                  const engine::SampleTime& at);
// One step's hit into the scan's list: joined to the first hit within max(5 kHz, half the narrower
// bandwidth), else appended.
void merge(const ScanHit& hit, std::vector<ScanHit>& into);
// Sorted, disjoint windows; empty ones dropped, touching ones joined.
std::vector<engine::SweepPlan::Window> unite(std::vector<engine::SweepPlan::Window> windows);

// Sleeps for `period` unless stop is requested first; false when it was.
bool pause(const std::stop_token& stop, std::chrono::nanoseconds period);

// Sweeps the plan on the lease, which it retunes and never releases. Cancellation (`stop`) ends the
// sweep early with what it has; a failed retune ends it with `failure` set.
Result sweep(engine::CaptureLease& lease, const engine::SweepPlan& plan, std::uint32_t dwellMs,
             const std::function<void(const Progress&)>& onStep,
             const std::function<void(const ScanHit&)>& onHit, const std::stop_token& stop);

} // namespace ScanRunner

} // namespace corvane::server
