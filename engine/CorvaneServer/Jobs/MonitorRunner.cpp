/*
 * Reads spectrum rows from an already tuned capture, looks for carriers in each and merges the
 * sightings into one list of hits. Rows pass from the LadderFeed through a filter on tuning and
 * age to DetectBuffers, then to ScanRunner::track, and each updated hit goes to the caller's
 * callback straight away. The loop runs on the calling thread until the stop token or the deadline
 * ends it, and the lease stays with the caller.
 */
#include "CorvaneServer/Jobs/MonitorRunner.hpp"

#include <algorithm>
#include <cmath>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/LadderFeed.hpp"
#include "CorvaneServer/Jobs/ScanRunner.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server::MonitorRunner {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> deadline(Clock::time_point start, std::int64_t durationMs) {
    if (durationMs < 1)
        return std::nullopt;
    // Saturating: a duration past what the clock holds watches until cancelled.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
    // Compared before adding, since start plus an oversized duration would overflow the clock's
    // time point.
    if (durationMs >= room.count())
        return std::nullopt;
    return start + std::chrono::milliseconds(durationMs);
}

double watchPFalse(std::int64_t bins, double grantedRowsPerSecond) {
    // The rows of one minute are the number of chances for a false hit: 20 rows per second give
    // 1200. Very slow feeds are raised to 2 rows, so 0.01 per second, which rounds to 1, counts as
    // 2.
    const double perMinute = std::round(grantedRowsPerSecond * 60.0);
    const auto rows = std::max<std::int64_t>(static_cast<std::int64_t>(perMinute), 2);
    return engine::SpectrumDetect::sweepPFalse(ScanRunner::expectedFalseHits, bins, rows, 1);
}

Result run(engine::CaptureLease& lease, const engine::FrequencyRange& believe, std::uint64_t centerHz,
           std::uint64_t hopAt, std::int64_t durationMs, const std::function<void(const ScanHit&)>& onHit,
           const std::stop_token& stop) {
    const auto log = engine::logger("corvane.jobs.monitor");
    const std::uint64_t rate = lease.sampleRateHz();
    LadderFeed feed(lease.spectrum(), ScanRunner::rowBins, ScanRunner::rowDepth,
                    ScanRunner::rowsPerSecond(rate));
    // The rate and bin count actually granted are used from here on, as they may differ from those
    // asked for.
    const double granted = feed.subscription().actualRate;
    const std::uint64_t settle = lease.settleSamples();
    const std::uint64_t from = ScanRunner::acceptFrom(hopAt, settle, rate, granted);
    const double pFalse = watchPFalse(feed.subscription().actualBins, granted);
    DetectBuffers buffers(feed.subscription().actualBins);
    const auto until = deadline(Clock::now(), durationMs);

    Result result;
    std::uint32_t believed = 0;
    while (!stop.stop_requested()) {
        if (until && Clock::now() >= *until)
            break;
        ScanRunner::pause(stop, ScanRunner::pollInterval);
        // Rows that arrived while the stop came are still read.
        for (const auto& row : feed.collector().drain()) {
            // Drops rows from another tuning, empty rows and rows from before the retune had
            // settled; such rows do not count as chances to see a carrier either.
            if (row.centerHz != centerHz || row.looks < 1 || row.bins < 1 || row.time.sampleIndex < from)
                continue;
            ++believed;
            for (const auto& hit : buffers.detect(row, centerHz, pFalse, believe)) {
                const std::size_t at = ScanRunner::track(result.hits, hit, row.time);
                // Set before the callback, so the caller gets the hit with the count of rows
                // believed so far, this one included.
                result.hits[at].looksPossible = believed;
                onHit(result.hits[at]);
            }
        }
    }
    // A carrier last seen early still holds the count of that moment, so all are raised to the
    // final total. If a carrier was seen in 3 of 10 rows, it ends with looks 3 and looksPossible
    // 10. The maximum keeps looksPossible from falling below looks.
    for (ScanHit& hit : result.hits)
        hit.looksPossible = std::max(hit.looks, believed);
    if (believed == 0)
        log->warn("monitor at {} Hz saw no rows it could believe", centerHz);
    return result;
}

} // namespace corvane::server::MonitorRunner
