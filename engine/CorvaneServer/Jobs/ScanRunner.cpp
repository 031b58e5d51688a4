/*
 * Sweeps a leased radio through a plan's steps and gathers the signals and noise floors it sees.
 * Each step retunes, waits for rows that surely belong to the new centre, runs detection on both
 * sides of it, and groups the sightings with track. merge then folds the step's hits into the
 * result across steps. The timing helpers all work from the row rate the feed granted, not the one
 * asked for, so row counts, deadlines and sample limits agree with each other.
 */
#include "CorvaneServer/Jobs/ScanRunner.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/LadderFeed.hpp"
#include "CorvaneServer/Jobs/RowCollector.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server::ScanRunner {

using engine::SweepPlan;
using Clock = std::chrono::steady_clock;

namespace {

// Within a step: the known hit's own bandwidth sets the limit.
std::uint64_t groupTolerance(std::uint32_t knownBandwidthHz) {
    // Half the bandwidth, but never under 5 kHz. A 12,500 Hz hit allows 6,250 Hz, and at 10,000 Hz
    // both branches give 5,000, so the limit does not jump.
    return knownBandwidthHz < 10'000 ? 5'000 : knownBandwidthHz / 2;
}

// The larger value goes first because an unsigned difference would wrap.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

// At least 1, since acceptFrom divides by it.
std::uint64_t roundedRate(double rate) {
    const double rounded = std::round(rate);
    return rounded < 1.0 ? 1 : static_cast<std::uint64_t>(rounded);
}

} // namespace

double rowsPerSecond(std::uint64_t sampleRateHz) {
    // A rate of 2,048,000 asks for 7.8125 rows a second. Below 131,072 the floor of 0.5 takes
    // over.
    return std::max(static_cast<double>(sampleRateHz) / 16384.0 * 0.0625, 0.5);
}

std::int64_t rowPeriodNs(double grantedRowsPerSecond) {
    // The lower limit on the rate caps a period at 100 seconds, and the result is at least 1 ns
    // because rowsPerStep divides by it.
    const double period = 1e9 / std::max(grantedRowsPerSecond, 0.01);
    return std::max<std::int64_t>(static_cast<std::int64_t>(period), 1);
}

std::int64_t rowsPerStep(std::uint32_t dwellMs, double grantedRowsPerSecond) {
    const std::int64_t dwellNs = static_cast<std::int64_t>(std::max(dwellMs, shortestDwellMs)) * 1'000'000;
    // With a dwell of 1,000 ms in force and 7.8125 rows a second, a period is 128 ms and the step
    // takes 7 rows. Short dwells still get 2.
    return std::max<std::int64_t>(2, dwellNs / rowPeriodNs(grantedRowsPerSecond));
}

std::uint64_t acceptFrom(std::uint64_t start, std::uint64_t settle, std::uint64_t sampleRateHz,
                         double grantedRowsPerSecond) {
    // Adds one row's worth of samples after settling, so a row gathered partly before the radio
    // settled is not accepted. At a rate of 2,048,000 and 7.8125 rows a second, rounded to 8, that
    // is 256,000 samples.
    return start + settle + sampleRateHz / roundedRate(grantedRowsPerSecond);
}

// How long a step may go without any row. With no settling, a 250 ms dwell in force, 2 rows and a
// 128 ms period, the plain allowance is 1.5 s and the one by rows 1.512 s, so the latter holds.
std::chrono::nanoseconds stepDeadline(std::uint64_t settle, std::uint64_t sampleRateHz, std::uint32_t dwellMs,
                                      std::int64_t rows, double grantedRowsPerSecond) {
    const std::int64_t settleNs = sampleRateHz == 0
                                      ? 0
                                      : static_cast<std::int64_t>(static_cast<double>(settle) * 1e9 /
                                                                  static_cast<double>(sampleRateHz));
    const std::int64_t dwellNs = static_cast<std::int64_t>(std::max(dwellMs, shortestDwellMs)) * 1'000'000;
    const std::int64_t plain = 1'000'000'000 + 2 * (settleNs + dwellNs);
    // At low row rates the rows themselves take longer than the plain allowance.
    const std::int64_t byRows = settleNs + (rows + 2) * rowPeriodNs(grantedRowsPerSecond) + 1'000'000'000;
    return std::chrono::nanoseconds(std::max(plain, byRows));
}

// Groups the sightings of one step. A detection joins the first known hit within that hit's own
// tolerance, or else starts a new one. Returns the index of the hit that stands for it.
std::size_t track(std::vector<ScanHit>& hits, const engine::SpectrumDetect::Hit& found,
                  const engine::SampleTime& at) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
        ScanHit& known = hits[i];
        if (distance(found.centerHz, known.centerHz) > groupTolerance(known.bandwidthHz))
            continue;
        // Several detections in the same row can fall on one hit. They share a sample index and
        // count as one look.
        if (known.lastSeen.sampleIndex != at.sampleIndex)
            ++known.looks;
        known.lastSeen = at;
        // The strongest sighting sets the position, width and floor together, so these values come
        // from the same row.
        if (found.snrDB > known.snrDB) {
            known.centerHz = found.centerHz;
            known.bandwidthHz = found.bandwidthHz;
            known.snrDB = found.snrDB;
            known.floorDBFS = found.floorDBFS;
        }
        // The stronger sighting may have moved the hit; the one standing for the detection now is
        // found by the same rule.
        for (std::size_t j = 0; j < hits.size(); ++j) {
            if (distance(found.centerHz, hits[j].centerHz) <= groupTolerance(hits[j].bandwidthHz))
                return j;
        }
        return i;
    }
    hits.push_back(ScanHit{found.centerHz, found.bandwidthHz, found.snrDB, found.floorDBFS, 1, 1, at, at});
    return hits.size() - 1;
}

// Folds a finished step's hit into the result. Unlike track, the narrower of the two bandwidths
// sets the limit. A 12,500 Hz signal 50 kHz from the centre of a 200 kHz one stays separate,
// because 6,250 Hz is allowed and not 100,000.
void merge(const ScanHit& hit, std::vector<ScanHit>& into) {
    for (ScanHit& known : into) {
        const std::uint32_t narrower = std::min(hit.bandwidthHz, known.bandwidthHz);
        if (distance(hit.centerHz, known.centerHz) > groupTolerance(narrower))
            continue;
        // Looks add up, and the time span below widens to take in both sightings.
        known.looks += hit.looks;
        if (hit.firstSeen.sampleIndex < known.firstSeen.sampleIndex)
            known.firstSeen = hit.firstSeen;
        if (known.lastSeen.sampleIndex < hit.lastSeen.sampleIndex)
            known.lastSeen = hit.lastSeen;
        if (hit.snrDB > known.snrDB) {
            known.centerHz = hit.centerHz;
            known.bandwidthHz = hit.bandwidthHz;
            known.snrDB = hit.snrDB;
            known.floorDBFS = hit.floorDBFS;
        }
        return;
    }
    into.push_back(hit);
}

// Joins windows that overlap or touch and drops empty ones. Windows of 100 to 200, 200 to 300, 250
// to 280 and 400 to 500 become 100 to 300 and 400 to 500. Sorting first means only the last output
// window has to be compared.
std::vector<SweepPlan::Window> unite(std::vector<SweepPlan::Window> windows) {
    std::erase_if(windows, [](const SweepPlan::Window& w) { return w.lowHz >= w.highHz; });
    std::stable_sort(
        windows.begin(), windows.end(),
        [](const SweepPlan::Window& a, const SweepPlan::Window& b) { return a.lowHz < b.lowHz; });
    std::vector<SweepPlan::Window> out;
    for (const SweepPlan::Window& window : windows) {
        if (!out.empty() && out.back().highHz >= window.lowHz)
            out.back().highHz = std::max(out.back().highHz, window.highHz);
        else
            out.push_back(window);
    }
    return out;
}

// Sleeps for the period, but a stop request ends the wait early. The mutex and condition are local
// because nothing else notifies them, and the false predicate sends spurious wakeups back to
// waiting.
bool pause(const std::stop_token& stop, std::chrono::nanoseconds period) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto until = Clock::now() + period;
    return !wake.wait_until(lock, stop, until, [] { return false; });
}

Result sweep(engine::CaptureLease& lease, const SweepPlan& plan, std::uint32_t dwellMs,
             const std::function<void(const Progress&)>& onStep,
             const std::function<void(const ScanHit&)>& onHit, const std::stop_token& stop) {
    const auto log = engine::logger("corvane.jobs.scan");
    const std::uint64_t rate = plan.sampleRateHz;
    LadderFeed feed(lease.spectrum(), rowBins, rowDepth, rowsPerSecond(rate));
    const double granted = feed.subscription().actualRate;
    const std::int64_t rows = rowsPerStep(dwellMs, granted);
    const std::uint32_t dwell = std::max(dwellMs, shortestDwellMs);
    DetectBuffers buffers(feed.subscription().actualBins);

    const auto steps = static_cast<std::int64_t>(plan.steps.size());
    Result result;
    result.steps = steps;
    if (steps == 0)
        return result;

    struct StepRows {
        std::vector<SweepPlan::Window> windows;
        std::int64_t rows = 0;
    };
    std::vector<StepRows> perStep;
    std::vector<SweepPlan::Window> covered;
    // The newest sample index of all rows drained so far, including those no step accepts. It sets
    // the start of the next step and shows when the stream has run past the current one.
    std::uint64_t lastIndex = 0;
    auto noteIndex = [&](const RowCollector::Row& row) {
        lastIndex = std::max(lastIndex, row.time.sampleIndex);
    };

    for (std::int64_t i = 0; i < steps; ++i) {
        if (stop.stop_requested())
            break;
        const SweepPlan::Step& step = plan.steps[static_cast<std::size_t>(i)];
        // Rows still waiting belong to earlier tuning. Only their index is kept.
        for (const auto& row : feed.collector().drain())
            noteIndex(row);
        const std::uint64_t idx = lease.sampleIndex();
        try {
            // A failed retune ends the sweep, but not the function. The hits and windows of
            // earlier steps are still finished below and returned with the failure.
            lease.retune(step.centerHz);
        } catch (const engine::EngineError& error) {
            result.failure = error;
            break;
        } catch (const std::exception& error) {
            result.failure = engine::EngineError::deviceIO(error.what());
            break;
        }
        const std::uint64_t settle = lease.settleSamples();
        // Takes the later of the lease's position before the retune and the newest row seen, so no
        // row from before the retune can pass.
        const std::uint64_t from = acceptFrom(std::max(idx, lastIndex), settle, rate, granted);
        const double pFalse = engine::SpectrumDetect::sweepPFalse(
            expectedFalseHits, feed.subscription().actualBins, rows, steps);
        // The step waits on the stream, not on the clock: a loaded machine delivers its rows late
        // but delivers them. It gives up when no row at all has come for the allowance (the radio
        // stopped), or when the rows have gone past the capture sample by which all of its own
        // should have come (they were lost, or the retune never took).
        const auto allowance = stepDeadline(settle, rate, dwell, rows, granted);
        const auto rowSamples = static_cast<std::uint64_t>(static_cast<double>(rate) / std::max(granted, 0.01));
        // At a rate of 2,048,000 and 7.8125 rows a second a row is 262,144 samples, so a step of 2
        // rows gives up 1,048,576 samples after from.
        const std::uint64_t pastItsRows = from + static_cast<std::uint64_t>(rows + 2) * rowSamples;
        auto lastRowAt = Clock::now();

        std::int64_t accepted = 0;
        std::vector<SweepPlan::Window> windows;
        std::vector<double> rowFloors;
        std::vector<ScanHit> stepHits;
        bool timedOut = false;
        while (true) {
            // Any row restarts the allowance, even one the step rejects. A stop is treated like a
            // timeout too, so an interrupted step is not counted as done.
            if (Clock::now() - lastRowAt >= allowance || lastIndex >= pastItsRows || stop.stop_requested()) {
                timedOut = true;
                break;
            }
            pause(stop, pollInterval);
            for (const auto& row : feed.collector().drain()) {
                lastRowAt = Clock::now();
                noteIndex(row);
                // A step's false-hit rate is set for its own number of rows: a batch that brings
                // more (the feed ran ahead of a busy scan) does not add to them.
                if (accepted >= rows || row.centerHz != step.centerHz || row.looks < 1 || row.bins < 1 ||
                    row.time.sampleIndex < from)
                    continue;
                ++accepted;
                for (const SweepPlan::Window& side : {step.low, step.high}) {
                    // Parts of the step outside the planned range are cut off, which can leave one
                    // side empty.
                    const SweepPlan::Window w = side.clamped(plan.covered);
                    if (w.lowHz >= w.highHz)
                        continue;
                    // Each accepted row yields the same windows, so they are recorded once per
                    // step.
                    if (std::find(windows.begin(), windows.end(), w) == windows.end())
                        windows.push_back(w);
                    // A window's upper bound lies just outside it, so 100 to 200 becomes 100 to
                    // 199. The check above rules out an empty window here.
                    const engine::FrequencyRange believe{w.lowHz, w.highHz - 1};
                    const auto hits = buffers.detect(row, step.centerHz, pFalse, believe);
                    const double floor = buffers.windowFloor(row, step.centerHz, believe);
                    // A floor that is not finite would upset the sort and the median below.
                    if (std::isfinite(floor))
                        rowFloors.push_back(floor);
                    for (const auto& hit : hits)
                        track(stepHits, hit, row.time);
                }
            }
            if (accepted >= rows)
                break;
        }

        // A step that timed out with some rows still contributes its windows, hits and floors.
        // Only one without any accepted row adds nothing to the coverage.
        if (accepted == 0) {
            log->warn("scan step {}/{} at {} Hz saw no rows it could believe", i + 1, steps, step.centerHz);
        } else {
            covered.insert(covered.end(), windows.begin(), windows.end());
            perStep.push_back({windows, accepted});
        }
        for (const ScanHit& hit : stepHits) {
            // Reported before merging, so a signal seen in two overlapping steps is passed on
            // twice but appears once in the result.
            onHit(hit);
            merge(hit, result.hits);
        }
        if (!rowFloors.empty()) {
            std::sort(rowFloors.begin(), rowFloors.end());
            // The median, or the upper of the middle two for an even count. Floors of -100, -98,
            // -97 and -90 give -97.
            result.floors.push_back({step.low.lowHz, step.high.highHz, rowFloors[rowFloors.size() / 2]});
        }
        if (!timedOut)
            ++result.stepsDone;
        onStep(Progress{i + 1, steps, static_cast<std::int64_t>(result.hits.size())});
    }

    // Done after the last step because merging can still move a hit's centre. A centre covered by
    // steps with 7 and 5 accepted rows could have been seen 12 times. The count is never below
    // looks, since a merged sighting may come from a step whose windows do not contain the final
    // centre.
    for (ScanHit& hit : result.hits) {
        std::int64_t possible = 0;
        for (const StepRows& entry : perStep) {
            if (std::any_of(entry.windows.begin(), entry.windows.end(),
                            [&](const SweepPlan::Window& w) { return w.contains(hit.centerHz); }))
                possible += entry.rows;
        }
        hit.looksPossible = static_cast<std::uint32_t>(std::max<std::int64_t>(possible, hit.looks));
    }
    result.covered = unite(std::move(covered));
    return result;
}

} // namespace corvane::server::ScanRunner
