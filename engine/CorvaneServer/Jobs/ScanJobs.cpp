// The scan kind: validation, registration, and the driver on the job's thread.

#include "CorvaneServer/Jobs/ScanJobs.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/JobTexts.hpp"
#include "CorvaneServer/Jobs/ScanRunner.hpp"
#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

using corvane::v1::Job;
using engine::EngineError;
using engine::JobID;

namespace {

std::string steps(std::int64_t n) {
    return n == 1 ? "1 step" : std::to_string(n) + " steps";
}

// A job the store no longer knows counts as not running.
bool scanStillRunning(const JobStore& jobs, const JobID& id) {
    const auto job = jobs.job(id);
    return job && job->state() == corvane::v1::RUNNING;
}

// Puts the sweep's real step and resolution into the scan, both derived from the capture rate. A
// rate of 2,048,000 gives a resolution of 2,000 Hz.
void setStep(corvane::v1::Scan& scan, const engine::SweepPlan& plan) {
    const double rate = static_cast<double>(plan.sampleRateHz);
    const double step = (engine::SweepPlan::edgeFraction - engine::SweepPlan::guardFraction) * rate;
    scan.mutable_config()->set_step_hz(static_cast<std::uint32_t>(std::round(step)));
    scan.set_resolution_hz(static_cast<std::uint32_t>(std::round(rate / 1024.0)));
}

// Writes the sweep's outcome into the scan message. The repeated fields are cleared first, so what
// they held before is replaced, not added to.
void store(corvane::v1::Scan& scan, const ScanRunner::Result& result,
           const std::vector<engine::GainState>& gains, const engine::CaptureID& captureID) {
    scan.clear_detections();
    for (const ScanHit& hit : result.hits)
        *scan.add_detections() = JobStore::proto(hit, captureID);
    scan.clear_noise_floor();
    for (const auto& floor : result.floors) {
        auto* segment = scan.add_noise_floor();
        segment->mutable_range()->set_min_hz(floor.minHz);
        segment->mutable_range()->set_max_hz(floor.maxHz);
        segment->set_floor_dbfs(floor.floorDBFS);
    }
    scan.set_completed_at_ns(engine::WallClock::nowNs());
    scan.clear_gains();
    // A gain without a dB value is stored as 0.0, so a reader has to look at the auto flag before
    // using the number.
    for (const engine::GainState& gain : gains) {
        auto* state = scan.add_gains();
        state->set_element(gain.element);
        state->set_db(gain.value.dB().value_or(0.0));
        state->set_auto_(gain.value.isAutomatic());
    }
    // Only the outer bounds are stored, and holes between windows do not show. Front and back are
    // enough because the sweep returns its windows sorted and joined. With nothing covered the
    // field stays unset.
    if (!result.covered.empty()) {
        scan.mutable_covered()->set_min_hz(result.covered.front().lowHz);
        scan.mutable_covered()->set_max_hz(result.covered.back().highHz);
    }
}

// Takes a scan from lease to final state on the job's thread. Each return after the lease was
// granted releases it first, and releases it before the job is finished, so the radio is already
// given back when the job's end becomes visible. A new early return has to keep that order.
void runScan(JobStore& jobs, const JobID& id, const corvane::v1::ScanConfig& config, corvane::v1::Scan scan,
             const std::stop_token& stop) {
    if (!scanStillRunning(jobs, id))
        return;
    const std::uint64_t minHz = config.range().min_hz();
    const std::uint64_t maxHz = config.range().max_hz();

    const auto lease = exclusiveLeaseFor(jobs, id, {minHz, maxHz}, config.device_id(), config.take_over(),
                                         scanGainRequests(config));
    if (!lease)
        return;
    // The job may have ended while the allocator was at work. Its final state is already set then,
    // so the lease is given back and finish is not called again.
    if (!scanStillRunning(jobs, id)) {
        lease->release();
        return;
    }
    // Checked before any step is swept, so a scan does not run with gains other than those asked
    // for.
    if (auto failure = lease->pinFailure()) {
        lease->release();
        jobs.finish(id, corvane::v1::FAILED, "the gain asked for could not be set: " + failure->message(),
                    failure->code());
        return;
    }
    const engine::CaptureID captureID = lease->captureID();
    // Without a session, or for a capture the session does not know, there is no descriptor. The
    // plan then gets no tuning ranges, and the radio is treated as having a centre spike.
    const auto radio = jobs.session() ? jobs.session()->deviceDescriptor(captureID) : std::nullopt;
    auto plan = engine::SweepPlan::plan(minHz, maxHz, lease->sampleRateHz(),
                                        radio ? radio->tuningRanges : std::vector<engine::FrequencyRange>{});
    // Applies to file playback only, the one driver hasCentreSpike answers false for. It comes
    // before the blind spot check below, which has to judge the plan as it will be swept.
    if (plan && !hasCentreSpike(radio))
        plan->openCentres();
    if (!plan) {
        lease->release();
        jobs.finish(id, corvane::v1::FAILED, "this radio cannot tune any of that range", "FREQ_OUT_OF_RANGE");
        return;
    }
    // A plan can exist and still have nothing to analyse, when the whole range falls into the
    // guard around the centre. Sweeping it would end as a scan that found nothing, so the job
    // fails with the reason instead. The numbers for the text are worked out while the lease is
    // still held.
    if (plan->analysedHz() == 0) {
        const auto guard = static_cast<std::uint64_t>(engine::SweepPlan::guardFraction *
                                                      static_cast<double>(lease->sampleRateHz()));
        const std::uint64_t centre = plan->steps.empty() ? minHz : plan->steps.front().centerHz;
        lease->release();
        jobs.finish(id, corvane::v1::FAILED,
                    "all of that range sits within " + fmtMHz(guard) + " of " + fmtMHz(centre) +
                        ", where this radio's own DC spike is; a scan does not look there",
                    "BLIND_SPOT");
        return;
    }
    const auto stepCount = static_cast<std::int64_t>(plan->steps.size());
    jobs.setDetail(id, "sweeping " + steps(stepCount));
    setStep(scan, *plan);
    // Stored once before the sweep, so that the step and resolution can be read while it runs.
    jobs.setScan(id, scan);

    const std::uint32_t dwell = scanDwellMs(config, radio, jobs.fileScanDwellMs());
    // The callbacks hold the store weakly and do nothing once it is gone. Capturing id and
    // captureID by reference is fine because sweep calls them on this thread, before it returns.
    const std::weak_ptr<JobStore> weak = jobs.weak_from_this();
    const ScanRunner::Result result = ScanRunner::sweep(
        *lease, *plan, dwell,
        [&](const ScanRunner::Progress& progress) {
            if (auto owner = weak.lock())
                owner->setDetail(id, "step " + std::to_string(progress.step) + "/" +
                                         std::to_string(progress.steps) + ", " +
                                         std::to_string(progress.found) + " found");
        },
        [&](const ScanHit& hit) {
            if (auto owner = weak.lock())
                owner->detected(hit, captureID);
        },
        stop);

    // The gains are read from the lease before it is released, then stored with the result.
    const std::vector<engine::GainState> gains = lease->pinnedGains();
    lease->release();
    store(scan, result, gains, captureID);
    jobs.setScan(id, scan);

    const std::string found = std::to_string(result.hits.size()) + " found";
    // The order decides which end is reported. A device failure wins over a stop, and a stop wins
    // over completion, even one that arrives after the last step. Whatever was found up to then
    // has been stored above in all cases.
    if (result.failure) {
        jobs.finish(id, corvane::v1::FAILED,
                    result.failure->message() + " after " + std::to_string(result.stepsDone) + " of " +
                        std::to_string(result.steps) + " steps, " + found,
                    result.failure->code());
    } else if (stop.stop_requested()) {
        // With 2 of 10 steps done the text says step 3 of 10. The min keeps it at 10 of 10 when
        // the stop came after the last step.
        jobs.finish(id, corvane::v1::CANCELLED,
                    "stopped in step " + std::to_string(std::min(result.stepsDone + 1, result.steps)) +
                        " of " + std::to_string(result.steps) + ", " + found);
    } else if (result.complete()) {
        jobs.finish(id, corvane::v1::COMPLETED,
                    found + " in " + steps(result.steps) +
                        (plan->clipped ? ", clipped to what the radio can tune" : ""));
    } else {
        // The sweep ran to its end but some steps timed out. With 7 of 10 done the text speaks of
        // 3 of 10 steps, and the job still counts as completed.
        jobs.finish(id, corvane::v1::COMPLETED,
                    found + "; " + std::to_string(result.steps - result.stepsDone) + " of " +
                        std::to_string(result.steps) + " steps saw too few rows to trust and were left out");
    }
}

} // namespace

// Each path that returns null has already finished the job with a reason, so the caller just
// returns and must not finish it again.
std::shared_ptr<engine::CaptureLease> exclusiveLeaseFor(JobStore& jobs, const JobID& id,
                                                        const engine::FrequencyRange& range,
                                                        const std::string& deviceID, bool takeOver,
                                                        std::vector<engine::GainRequest> gains) {
    engine::ExclusiveCaptureRequest request{range, std::nullopt, takeOver, std::move(gains)};
    if (!deviceID.empty()) {
        // A text that does not parse as an id ends the job here. Passing it on as an unset id
        // would look like a request that names no device.
        request.deviceID = engine::DeviceID::fromString(deviceID);
        if (!request.deviceID) {
            jobs.finish(id, corvane::v1::FAILED, "no device with id " + deviceID, "DEVICE_NOT_FOUND");
            return nullptr;
        }
    }
    // Starts as a refusal, so a store without an allocator takes the same path as an allocator
    // that declines.
    engine::AllocationResult result = engine::Declined{"NO_DEVICE", "no radio could be allocated"};
    if (const auto& allocator = jobs.allocator())
        result = allocator->allocate(request, id);
    if (const auto* declined = std::get_if<engine::Declined>(&result)) {
        jobs.finish(id, corvane::v1::FAILED, declined->reason, declined->code);
        return nullptr;
    }
    // Reached when the allocator did not decline. A null lease or another kind of result falls
    // through to the general NO_DEVICE end.
    if (auto* lease = std::get_if<std::shared_ptr<engine::CaptureLease>>(&result); lease && *lease)
        return *lease;
    jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
    return nullptr;
}

std::vector<engine::GainRequest> scanGainRequests(const corvane::v1::ScanConfig& config) {
    std::vector<corvane::v1::GainWrite> writes(config.gains().begin(), config.gains().end());
    // The single gain becomes a list of one, so both forms go through the same loop. It is
    // ignored, not added, when the list has entries.
    if (writes.empty() && config.has_gain())
        writes.push_back(config.gain());
    std::vector<engine::GainRequest> requests;
    for (const auto& write : writes) {
        if (write.value_case() == corvane::v1::GainWrite::kDb)
            requests.push_back({write.element(), engine::GainValue::db(write.db())});
        else if (write.value_case() == corvane::v1::GainWrite::kAuto && write.auto_())
            requests.push_back({write.element(), engine::GainValue::automatic()});
    }
    return requests;
}

std::uint32_t scanDwellMs(const corvane::v1::ScanConfig& config,
                          const std::optional<engine::DeviceDescriptor>& radio,
                          std::uint32_t fileScanDwellMs) {
    // A dwell of 0 means it was not set. On file playback with a daemon dwell of 1,000 ms, a
    // request for 100 ms becomes 1,000, while one for 2,000 ms stays as it is.
    const std::uint32_t dwell = config.dwell_ms() != 0 ? config.dwell_ms() : 250;
    if (radio && radio->driver == engine::FilePlaybackDevice::driverName)
        return std::max(dwell, fileScanDwellMs);
    return dwell;
}

bool hasCentreSpike(const std::optional<engine::DeviceDescriptor>& radio) {
    return !radio || radio->driver != engine::FilePlaybackDevice::driverName;
}

// Validation throws before anything is registered, so a refused config leaves no job behind. What
// can only be known with a radio in hand, such as its tuning range, is checked later in runScan
// and ends the job as failed.
Job startScanJob(JobStore& jobs, const corvane::v1::ScanConfig& config, const ClientContext& by) {
    if (config.schedule_case() == corvane::v1::ScanConfig::kRecurring)
        throw EngineError::invalidArgument(
            "a recurring scan needs a job store that survives a restart, which does not exist yet; use once");
    // Equal bounds are refused too, since such a range has no width.
    if (!config.has_range() || config.range().min_hz() >= config.range().max_hz())
        throw EngineError::invalidArgument("a scan needs a frequency range with max above min");
    if (config.range().max_hz() > SessionCaptureAllocator::maxFrequencyHz)
        throw EngineError::invalidArgument("a frequency above 1000 GHz is beyond every radio here");

    // The same id goes into the result URI and the scan, so the URI leads to the scan registered
    // with the job.
    const engine::ScanID scanID;
    JobRegistration registration;
    registration.createdAtNs = engine::WallClock::nowNs();
    *registration.job.mutable_scan() = config;
    registration.job.add_result_uris("corv://scans/" + scanID.string());
    corvane::v1::Scan scan;
    scan.set_scan_id(scanID.string());
    *scan.mutable_config() = config;
    // The job's creation and the scan's start carry the same timestamp, taken once above.
    scan.set_started_at_ns(*registration.createdAtNs);
    // Copied, not moved, because the job's closure below needs the scan as well.
    registration.scan = scan;
    // The closure outlives this call, so it copies the config and the scan. It holds the store
    // weakly, so a job waiting to run does not keep the store alive. If the store is gone by then,
    // nothing runs.
    return jobs.registerJob(
        std::move(registration), by,
        [weak = jobs.weak_from_this(), config, scan](std::stop_token stop, const JobID& id) {
            if (auto owner = weak.lock())
                runScan(*owner, id, config, scan, stop);
        });
}

} // namespace corvane::server
