// The monitor kind: validation, registration, and the driver on the job's thread.

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/JobTexts.hpp"
#include "CorvaneServer/Jobs/MonitorRunner.hpp"
#include "CorvaneServer/Jobs/ScanJobs.hpp"
#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using corvane::v1::Job;
using engine::EngineError;
using engine::JobID;

namespace {

// Runs on the job's own thread from lease to final state. Once a lease is held, each way out
// releases it before the job is finished, so the radio is already given back when the job shows as
// ended.
void runMonitor(JobStore& jobs, const JobID& id, const corvane::v1::MonitorConfig& config,
                const std::stop_token& stop) {
    // Asks the store afresh on each call, because another thread may end the job at a time when
    // this one is busy.
    auto running = [&] {
        const auto job = jobs.job(id);
        return job && job->state() == corvane::v1::RUNNING;
    };
    if (!running())
        return;
    const std::uint64_t minHz = config.range().min_hz();
    const std::uint64_t maxHz = config.range().max_hz();
    const auto lease =
        exclusiveLeaseFor(jobs, id, {minHz, maxHz}, config.device_id(), config.take_over(), {});
    if (!lease)
        return;
    // The job may have ended while the lease was being obtained. Its state is then left as it is,
    // and only the lease goes back.
    if (!running()) {
        lease->release();
        return;
    }

    const auto radio = jobs.session() ? jobs.session()->deviceDescriptor(lease->captureID()) : std::nullopt;
    const std::uint64_t current = lease->centerHz();
    const auto centre = monitorPlacement(minHz, maxHz, current, lease->sampleRateHz(), hasCentreSpike(radio));
    if (!centre) {
        lease->release();
        jobs.finish(id, corvane::v1::FAILED,
                    "band " + fmtMHz(maxHz - minHz) +
                        " wide is too wide to watch in one capture; use corv scan, which sweeps",
                    "INVALID_ARGUMENT");
        return;
    }
    // Read before the retune, so that the runner can tell rows of the old tuning from those of the
    // new one by their sample index.
    const std::uint64_t hopAt = lease->sampleIndex();
    try {
        // A capture that already sits at the chosen centre is not retuned.
        if (*centre != current)
            lease->retune(*centre);
    } catch (const std::exception& error) {
        // An EngineError brings its own message and code; any other exception is reported as
        // DEVICE_IO with its what() text.
        const auto* engineError = dynamic_cast<const EngineError*>(&error);
        lease->release();
        jobs.finish(id, corvane::v1::FAILED,
                    "could not tune " + fmtMHz(*centre) + ": " +
                        (engineError ? engineError->message() : error.what()),
                    engineError ? engineError->code() : std::string("DEVICE_IO"));
        return;
    }
    jobs.setDetail(id, "watching " + fmtMHz(minHz) + "-" + fmtMHz(maxHz));
    const engine::CaptureID captureID = lease->captureID();
    const auto started = std::chrono::steady_clock::now();
    const std::weak_ptr<JobStore> weak = jobs.weak_from_this();
    const MonitorRunner::Result watched = MonitorRunner::run(
        *lease, engine::FrequencyRange{minHz, maxHz}, *centre, hopAt, config.duration_ms(),
        [&](const ScanHit& hit) {
            if (auto owner = weak.lock())
                owner->detected(hit, captureID);
        },
        stop);
    lease->release();

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    // Counts distinct tracked carriers, not sightings, so a carrier seen in 40 rows still gives "1
    // carrier".
    const std::size_t n = watched.hits.size();
    const std::string tail =
        std::to_string(seconds) + " s, " + std::to_string(n) + (n == 1 ? " carrier" : " carriers");
    // The run returns alike for a stop and for an elapsed duration, so the token decides the final
    // state. A stop that arrives just after the time ran out also counts as cancelled.
    if (stop.stop_requested())
        jobs.finish(id, corvane::v1::CANCELLED, "stopped after " + tail);
    else
        jobs.finish(id, corvane::v1::COMPLETED, "watched " + tail);
}

} // namespace

// Puts the centre a tenth of the sample rate below the band, so the whole band lies on the upper
// side and clear of the centre. For 100.0 to 100.5 MHz at 2,400,000 samples per second the centre
// is 99.76 MHz, and the band spans offsets of 240 to 740 kHz. None when the centre would be zero
// or below, or when the band's top passes the usable edge.
std::optional<std::uint64_t> monitorCentre(std::uint64_t minHz, std::uint64_t maxHz,
                                           std::uint64_t sampleRateHz) {
    const double rate = static_cast<double>(sampleRateHz);
    const double v = static_cast<double>(minHz) - 0.1 * rate;
    const std::uint64_t centre = v > 0 ? static_cast<std::uint64_t>(std::round(v)) : 0;
    if (centre == 0)
        return std::nullopt;
    // Worked out in double, since the unsigned values would wrap if the difference were negative.
    const double below = static_cast<double>(minHz) - static_cast<double>(centre);
    const double above = static_cast<double>(maxHz) - static_cast<double>(centre);
    if (below < engine::SweepPlan::guardFraction * rate || above > engine::SweepPlan::edgeFraction * rate)
        return std::nullopt;
    return centre;
}

// Prefers the present tuning and asks monitorCentre for a new one only if the band is not wholly
// in view or lies too near a centre spike.
std::optional<std::uint64_t> monitorPlacement(std::uint64_t minHz, std::uint64_t maxHz, std::uint64_t currentHz,
                                              std::uint64_t sampleRateHz, bool centreSpike) {
    const double rate = static_cast<double>(sampleRateHz);
    const double below = static_cast<double>(currentHz) - static_cast<double>(minHz);
    const double above = static_cast<double>(maxHz) - static_cast<double>(currentHz);
    const double edge = engine::SweepPlan::edgeFraction * rate;
    const double guard = engine::SweepPlan::guardFraction * rate;
    const bool inView = currentHz != 0 && below <= edge && above <= edge;
    // Negated, the two distances tell whether the band is entirely above or entirely below the
    // centre by at least the guard. With the centre at 100.0 MHz and a band of 100.3 to 100.6 MHz,
    // -below is 300 kHz, which passes if the guard is no wider. A band across the centre has both
    // values negative or zero and fails for any positive guard.
    const bool clearOfSpike = !centreSpike || -below >= guard || -above >= guard;
    if (inView && clearOfSpike)
        return currentHz;
    return monitorCentre(minHz, maxHz, sampleRateHz);
}

Job startMonitorJob(JobStore& jobs, const corvane::v1::MonitorConfig& config, const ClientContext& by) {
    // The checks throw on the caller's thread before anything is registered, so a rejected config
    // leaves no job behind. Equal limits are rejected too.
    if (!config.has_range() || config.range().min_hz() >= config.range().max_hz())
        throw EngineError::invalidArgument("a monitor needs a frequency range with max above min");
    if (config.duration_ms() < 0)
        throw EngineError::invalidArgument(
            "a monitor's duration cannot be negative; 0 watches until cancelled");
    if (config.range().max_hz() > SessionCaptureAllocator::maxFrequencyHz)
        throw EngineError::invalidArgument("a frequency above 1000 GHz is beyond every radio here");

    JobRegistration registration;
    *registration.job.mutable_monitor() = config;
    // The config is captured by copy because the driver runs on the job's thread, possibly after
    // the caller's reference has ended. If the store is gone by then, the driver does nothing.
    return jobs.registerJob(std::move(registration), by,
                            [weak = jobs.weak_from_this(), config](std::stop_token stop, const JobID& id) {
                                if (auto owner = weak.lock())
                                    runMonitor(*owner, id, config, stop);
                            });
}

} // namespace corvane::server
