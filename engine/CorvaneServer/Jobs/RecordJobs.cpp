// The record kind's start: the checks of a record config, the registration, and the helpers its
// drivers and decode jobs share.

#include "CorvaneServer/Jobs/RecordJobs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/RecordDrivers.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/GainElementNames.hpp"

namespace corvane::server {

using corvane::v1::Job;
using engine::EngineError;

namespace {

constexpr std::uint64_t maxFrequencyHz = 1'000'000'000'000ULL;
constexpr std::uint32_t maxGateMs = 60'000;
constexpr std::int64_t maxDurationMs = 1'000'000'000'000LL;

// An empty ID passes, since a config may leave the device open. The check covers the form of the
// ID only and says nothing about whether such a device is present.
void checkDevice(const std::string& deviceID) {
    if (!deviceID.empty() && !engine::DeviceID::fromString(deviceID))
        throw EngineError::deviceNotFound(deviceID);
}

// Limits beyond every radio and disk here; they also keep every count in samples from wrapping.
void checkRanges(const corvane::v1::RecordConfig& config) {
    if (config.frequency_hz() > maxFrequencyHz)
        throw EngineError::invalidArgument("a frequency above 1000 GHz is beyond every radio here");
    if (config.pre_roll_ms() > maxGateMs || config.hang_ms() > maxGateMs)
        throw EngineError::invalidArgument("pre-roll and hang are at most 60000 ms");
    if (config.duration_ms() > maxDurationMs || config.part_ms() > maxDurationMs ||
        config.stop_after_quiet_ms() > maxDurationMs)
        throw EngineError::invalidArgument("a duration above 10^12 ms is not supported");
}

} // namespace

// Every check runs on the caller's thread and throws before registerJob, so a refused config
// registers no job. The work itself happens later in the function handed to the registration.
Job startRecordJob(JobStore& jobs, const corvane::v1::RecordConfig& config, const ClientContext& by,
                   const engine::JThreadStart& startThread) {
    // Any gate value but SQUELCH counts as ungated here.
    const bool gated = config.gate() == corvane::v1::SQUELCH;
    if (config.start_at_ns() != 0)
        throw EngineError(EngineError::Code::unimplemented,
                          "a recording scheduled for later is not implemented in v0");
    if (gated && config.mode() == corvane::v1::RAW_IQ)
        throw EngineError::invalidArgument(
            "a squelch gate needs a channel's squelch, and an IQ recording has no "
            "channel; record audio, or record IQ continuously");
    if (!gated && config.stop_after_quiet_ms() != 0)
        throw EngineError::invalidArgument(
            "stop-after-quiet needs a squelch gate: without one nothing is watching the squelch");
    if (config.duration_ms() < 0)
        throw EngineError::invalidArgument(
            "a recording's duration cannot be negative; 0 records until cancelled");

    // Stays empty when the config names no channel, which tells the drivers there is no client's
    // channel to record from.
    std::optional<BorrowedChannel> borrowed;
    if (!config.channel_id().empty()) {
        const auto& text = config.channel_id();
        const auto channelID = engine::ChannelID::fromString(text);
        const auto& session = jobs.session();
        std::shared_ptr<engine::ChannelEngine> engine;
        std::optional<engine::CaptureID> captureID;
        // A text that does not parse, an absent session and a channel the session does not know,
        // even one that went away between the two lookups, all end in the same channelNotFound
        // below.
        if (channelID && session) {
            engine = session->channelEngine(*channelID);
            captureID = session->channelCapture(*channelID);
        }
        if (!engine || !captureID)
            throw EngineError::channelNotFound(text);
        // NaN stands for a squelch that is off. A gated recording on a client's channel needs a
        // level that is already set, and this is read once, at the start.
        if (gated && std::isnan(engine->config().squelchDB))
            throw EngineError::failedPrecondition(
                "squelch is off on " + text + "; set one with corv set squelch", text);
        checkDevice(config.device_id());
        borrowed = BorrowedChannel{*channelID, engine, *captureID};
    } else {
        // An unset protobuf number reads as 0, so this catches a config without a frequency. A
        // config with a channel does not come here and may leave the frequency at 0.
        if (config.frequency_hz() == 0)
            throw EngineError::invalidArgument(
                "a recording needs a frequency, a preset or a channel to record");
        checkDevice(config.device_id());
    }
    checkRanges(config);

    // The registration carries its ID from the start, so the result URI can be built before the
    // job is registered. The ID has to be read before the move below.
    JobRegistration registration;
    registration.keep = true;
    *registration.job.mutable_record() = config;
    registration.job.add_result_uris(recordingURI(registration.id.string()));
    // The function runs after this call has returned, so it holds copies of the config, the
    // borrowed channel and the thread starter. It holds the store only weakly, so a waiting job
    // does not keep the store alive.
    return jobs.registerJob(std::move(registration), by,
                            [weak = jobs.weak_from_this(), config, borrowed,
                             startThread](std::stop_token stop, const engine::JobID& id) {
                                // The locked pointer keeps the store alive for the whole driver
                                // call, which works on a plain reference. If the store is gone or
                                // the job is no longer live, there is nothing to start.
                                const auto owner = weak.lock();
                                if (!owner || !owner->jobIsLive(id))
                                    return;
                                if (config.mode() == corvane::v1::RAW_IQ)
                                    runIQRecord(*owner, id, config, borrowed, stop, startThread);
                                else
                                    runAudioRecord(*owner, id, config, borrowed, stop, startThread);
                            });
}

// Binds the thread starter, so that the store can call the kind with only its own three arguments.
std::function<Job(JobStore&, const corvane::v1::RecordConfig&, const ClientContext&)>
recordJobKind(engine::JThreadStart startThread) {
    return [startThread = std::move(startThread)](JobStore& jobs, const corvane::v1::RecordConfig& config,
                                                  const ClientContext& by) {
        return startRecordJob(jobs, config, by, startThread);
    };
}

std::optional<double> autoSquelch(engine::ChannelLease& lease, std::chrono::milliseconds window) {
    auto subscription = lease.engine()->telemetrySubscription();
    std::vector<double> levels;
    std::vector<double> floors;
    // Every wait is bounded by what is left of the window, so a silent channel cannot hold the job.
    const auto deadline = std::chrono::steady_clock::now() + window;
    // Only readings with an SNR count towards the five that end the wait early. A channel that
    // reports power alone keeps filling levels until the deadline.
    while (floors.size() < 5) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const auto item = subscription.pop(left);
        // No item means either a timeout or an ended subscription. Without the second test the
        // loop would keep polling an ended one until the deadline.
        if (!item) {
            if (subscription.ended())
                break;
            continue;
        }
        // Other kinds of telemetry are passed over, and so are powers that are not finite: a NaN
        // among the values would break the ordering std::sort relies on.
        const auto* meter = std::get_if<engine::ChannelMeterTelemetry>(&*item);
        if (!meter || !std::isfinite(meter->powerDBFS))
            continue;
        levels.push_back(meter->powerDBFS);
        if (std::isfinite(meter->snrDB))
            floors.push_back(meter->powerDBFS - meter->snrDB);
    }
    subscription.cancel();
    // One floor is enough to set the plain powers aside. A reading of -70 dBFS with 25 dB SNR
    // gives a floor of -95.
    std::vector<double>& values = floors.empty() ? levels : floors;
    if (values.empty())
        return std::nullopt;
    // Floors of -90, -98, -95, -97 and -96 sort to -98, -97, -96, -95, -90; index 2 holds -96, and
    // the squelch becomes -86. With four values index 2 is the higher of the middle two.
    std::sort(values.begin(), values.end());
    return std::round(values[values.size() / 2] + 10);
}

std::optional<EngineError> applyGain(SessionStore& session, const corvane::v1::RecordConfig& config,
                                     const engine::CaptureID& captureID) {
    // The list wins over the single gain, which counts only when the list is empty. With neither,
    // the function reports success without touching or publishing the capture.
    std::vector<corvane::v1::GainWrite> writes(config.gains().begin(), config.gains().end());
    if (writes.empty() && config.has_gain())
        writes.push_back(config.gain());
    if (writes.empty())
        return std::nullopt;
    const auto capture = session.captureEngine(captureID);
    if (!capture)
        return EngineError::captureNotFound(captureID.string());
    const auto device = session.deviceDescriptor(captureID);
    // Without a descriptor the list is empty, so the first write that carries a value fails as an
    // unknown element.
    const std::vector<engine::GainElement> elements =
        device ? device->gainElements : std::vector<engine::GainElement>{};
    std::optional<EngineError> failure;
    for (const auto& write : writes) {
        // An auto flag set to false names neither a level nor automatic gain, so it is skipped
        // like a write without a value, and the element keeps its setting.
        if (write.value_case() == corvane::v1::GainWrite::VALUE_NOT_SET ||
            (write.value_case() == corvane::v1::GainWrite::kAuto && !write.auto_()))
            continue;
        const engine::GainValue value = write.value_case() == corvane::v1::GainWrite::kDb
                                            ? engine::GainValue::db(write.db())
                                            : engine::GainValue::automatic();
        // The capture gets the resolved name, while the error for an unknown element carries the
        // name the client wrote.
        const std::string resolved = engine::resolvedGainElement(write.element(), elements);
        const bool known =
            std::any_of(elements.begin(), elements.end(),
                        [&](const engine::GainElement& element) { return element.name == resolved; });
        if (!known) {
            failure = engine::unknownGainElement(write.element(), elements, captureID.string());
            break;
        }
        // Whatever standard exception setGain throws becomes the returned error, so the publish
        // below still runs.
        try {
            capture->setGain(resolved, value);
        } catch (const EngineError& error) {
            failure = error;
            break;
        } catch (const std::exception& error) {
            failure = EngineError::invalidArgument(error.what(), resolved);
            break;
        }
    }
    // Published after a failure too, because earlier writes are not rolled back: if the second of
    // three writes fails, the first stays in force and the third is not tried.
    session.publishCapture(captureID);
    return failure;
}

std::vector<RecordingGain> gainInfo(const engine::CaptureSnapshot& snapshot) {
    std::vector<RecordingGain> gains;
    for (const auto& gain : snapshot.gains) {
        if (const auto db = gain.value.dB())
            gains.push_back({gain.element, *db});
    }
    return gains;
}

// The job IDs serve as recording IDs, since startRecordJob builds the recording's URI from the
// job's own ID. The answer comes from a snapshot, so a job may start or end right after it is
// taken.
std::set<std::string> recordingsBeingWritten(JobStore& jobs) {
    std::set<std::string> ids;
    for (const Job& job : jobs.snapshot()) {
        const bool live = job.state() == corvane::v1::RUNNING || job.state() == corvane::v1::DEGRADED;
        if (live && (job.has_record() || job.has_decode()))
            ids.insert(job.job_id());
    }
    return ids;
}

} // namespace corvane::server
