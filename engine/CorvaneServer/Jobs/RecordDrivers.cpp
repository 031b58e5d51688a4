// The record job's drivers: from a checked config to a started record runner.

#include "CorvaneServer/Jobs/RecordDrivers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "CorvaneServer/Jobs/BorrowedLeases.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/RecordJobs.hpp"
#include "CorvaneServer/Jobs/RecordSources.hpp"
#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

using engine::EngineError;
using engine::JobID;

namespace {

// A zero in the config selects these defaults, so a pre-roll or hang of exactly 0 ms cannot be
// asked for.
constexpr std::uint32_t defaultPreRollMs = 500;
constexpr std::uint32_t defaultHangMs = 5000;
constexpr std::int64_t defaultIQPartMs = 60000;

corvane::v1::JobState jobState(RecordRunner::State state) {
    switch (state) {
    case RecordRunner::State::running:
        return corvane::v1::RUNNING;
    case RecordRunner::State::degraded:
        return corvane::v1::DEGRADED;
    case RecordRunner::State::completed:
        return corvane::v1::COMPLETED;
    case RecordRunner::State::cancelled:
        return corvane::v1::CANCELLED;
    case RecordRunner::State::failed:
        return corvane::v1::FAILED;
    }
    // Reached only by a value outside the enumeration, which is reported as a failure.
    return corvane::v1::FAILED;
}

RecordRunner::OnStatus recordStatusFor(JobStore& jobs, const JobID& id) {
    // The runner may outlive the store, so the callback holds it weakly and drops the report once
    // it is gone. An empty code means that there is no error code and becomes nullopt.
    return [weak = jobs.weak_from_this(), id](RecordRunner::State state, const std::string& detail,
                                              const std::string& code) {
        if (const auto owner = weak.lock())
            owner->setRecordStatus(id, jobState(state), detail,
                                   code.empty() ? std::nullopt : std::optional<std::string>(code));
    };
}

RecordRunner::Writing writingFor(JobStore& jobs) {
    return [weak = jobs.weak_from_this()] {
        // A store that is gone has no recordings to name, so the runner gets an empty set.
        const auto owner = weak.lock();
        return owner ? recordingsBeingWritten(*owner) : std::set<std::string>{};
    };
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::optional<engine::DeviceID> deviceOf(const corvane::v1::RecordConfig& config) {
    // An empty id means that the caller has no preference, so the allocation request names no
    // device.
    if (config.device_id().empty())
        return std::nullopt;
    return engine::DeviceID::fromString(config.device_id());
}

// The manifest's columns every kind fills alike.
RecordingManifest firstManifest(JobStore& jobs, const JobID& id, const engine::CaptureSnapshot& snapshot,
                                const std::optional<engine::DeviceDescriptor>& device,
                                const engine::CaptureID& captureID) {
    // Kind, frequency, sample rate, format and part length stay unset here; the audio and IQ
    // drivers fill them in before the manifest goes to the writer.
    RecordingManifest manifest;
    manifest.jobID = id.string();
    manifest.uri = recordingURI(manifest.jobID);
    if (device)
        manifest.device = RecordingDevice{device->driver, device->model, device->serial};
    manifest.gains = gainInfo(snapshot);
    manifest.startedAtNs = engine::WallClock::nowNs();
    manifest.createdBy = jobs.recordingClient(id);
    manifest.anchors.push_back({snapshot.anchor.hostTimeNsAtSampleZero, snapshot.anchor.sampleRate,
                                snapshot.anchor.driftPPM, 0, captureID.string()});
    return manifest;
}

// Retention before the recording starts, then the writer; none once the job was ended for it.
std::shared_ptr<PartWriter> openWriter(JobStore& jobs, const JobID& id, RecordingManifest manifest,
                                       const engine::CaptureID& captureID, std::uint64_t centreHz) {
    const auto& recordings = jobs.recordings();
    try {
        // Thrown inside the try so that a missing store ends the job in the same way as one that
        // fails to open. The lease is not touched here: on a null result the caller has to release
        // it.
        if (!recordings)
            throw std::runtime_error("the daemon has no recordings directory");
        auto keeping = recordingsBeingWritten(jobs);
        // The runner is not registered with the job store yet, so this job's id has to be added to
        // the set by hand before retention runs.
        keeping.insert(id.string());
        recordings->retain(keeping);
        return std::make_shared<PartWriter>(recordings->directory() + "/" + id.string(), std::move(manifest),
                                            captureID.string(), centreHz);
    } catch (const std::exception& error) {
        const auto* engineError = dynamic_cast<const EngineError*>(&error);
        jobs.finish(id, corvane::v1::FAILED,
                    "the recordings store would not open: " +
                        (engineError ? engineError->description() : std::string(error.what())),
                    "INTERNAL");
        return nullptr;
    }
}

// The last step of both drivers. They do no clean-up of their own after it: the runner either
// starts, or is discarded here and the job finished.
void hand(JobStore& jobs, const JobID& id, const std::shared_ptr<RecordRunner>& runner,
          const engine::JThreadStart& startThread) {
    if (!jobs.setRecordRunner(id, runner)) {
        // Cancelled meanwhile: nothing was recorded, so the lease goes back and the directory away
        // before the job ends.
        runner->discard();
        jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
        return;
    }
    // No thread to run it: nothing else would ever stop it, so it is torn down here as never started,
    // the radio given back and nothing left on disk, before the job ends. The store lets go of it
    // first, so that a cancel meanwhile neither stops it nor ends the job in other words.
    const auto failure = engine::threadStartFailure([&] { runner->start(startThread); });
    if (!failure) {
        // Reported only after the thread has started, so a job whose thread failed is not marked
        // as started.
        jobs.recordStarted(id);
        return;
    }
    const std::string detail = "the recorder's thread could not start: " + *failure;
    jobs.recordStartFailed(id, detail, "INTERNAL");
    runner->discard();
    jobs.finish(id, corvane::v1::FAILED, detail, "INTERNAL");
}

// A cancel during the set-up: what the driver holds goes back and the job ends now, not when the
// cancel gives up waiting for it.
bool cancelledMeanwhile(JobStore& jobs, const JobID& id, const std::stop_token& stop,
                        const std::function<void()>& release) {
    // A true result means that the lease is already released and the job finished, so the caller
    // must return at once without doing either again.
    if (!stop.stop_requested())
        return false;
    release();
    jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
    return true;
}

// The allocator's answer as the lease asked for, or none once the job was ended for it.
template <class Lease>
std::shared_ptr<Lease> leaseFrom(JobStore& jobs, const JobID& id, const engine::AllocationResult& result) {
    // A lease pointer that is present but null counts as no lease and falls through to the
    // NO_DEVICE ending.
    if (const auto* lease = std::get_if<std::shared_ptr<Lease>>(&result); lease && *lease)
        return *lease;
    if (const auto* declined = std::get_if<engine::Declined>(&result)) {
        jobs.finish(id, corvane::v1::FAILED, declined->reason, declined->code);
        return nullptr;
    }
    jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
    return nullptr;
}

engine::AllocationResult allocate(JobStore& jobs, const JobID& id, engine::AllocationRequest request) {
    // A missing allocator is turned into a Declined answer, so leaseFrom ends the job for it just
    // as for a refusal by a real allocator.
    if (!jobs.allocator())
        return engine::Declined{"NO_DEVICE", "no radio could be allocated"};
    return jobs.allocator()->allocate(request, id);
}

// Follows the same contract as cancelledMeanwhile, but with the sense reversed: false means that
// the lease is released and the job finished. The session is dereferenced, so it must exist.
bool gainsApplied(JobStore& jobs, const JobID& id, const corvane::v1::RecordConfig& config,
                  const engine::CaptureID& captureID, const std::function<void()>& release) {
    const auto error = applyGain(*jobs.session(), config, captureID);
    if (!error)
        return true;
    release();
    jobs.finish(id, corvane::v1::FAILED, "the gain asked for could not be set: " + error->message(),
                error->code());
    return false;
}

void setSquelch(SessionStore& session, engine::ChannelLease& lease, double level, bool automatic) {
    const auto engine = lease.engine();
    try {
        // Works on a copy of the current config and changes the level alone, so mode, bandwidth
        // and offset stay as they were.
        auto config = engine->config();
        config.squelchDB = level;
        engine->update(config);
    } catch (const std::exception&) {
        // The recording goes on with the squelch as it was; the manifest records that level.
    }
    // Published even if the update failed.
    session.publishChannel(lease.channelID(), automatic);
}

// Picks the squelch level from the config. A plain number such as -60 is set whether the recording
// is gated or not. NaN is set as it is on an ungated recording. With a gate, 0 or NaN means that a
// level is measured, since the gate needs one to open and close on. An ungated 0 changes nothing.
void settleSquelch(JobStore& jobs, const JobID& id, const corvane::v1::RecordConfig& config,
                   engine::ChannelLease& lease) {
    const double asked = config.squelch_dbfs();
    const bool gated = config.gate() == corvane::v1::SQUELCH;
    // NaN compares unequal to 0, so without the isnan test it would be taken for a plain level
    // here.
    if (asked != 0 && !std::isnan(asked)) {
        setSquelch(*jobs.session(), lease, asked, false);
    } else if (std::isnan(asked) && !gated) {
        setSquelch(*jobs.session(), lease, asked, false);
    } else if (gated) {
        jobs.setDetail(id, "measuring the noise floor");
        // If no level could be measured, the channel keeps the squelch it has and the recording
        // goes on.
        if (const auto level = autoSquelch(lease))
            setSquelch(*jobs.session(), lease, *level, true);
    }
}

// The capture's snapshot once the radio work is done; none, with the lease released, when the job's
// stop was asked (it ends CANCELLED), it ended meanwhile (left as it is) or the capture went away (the
// job ends for it).
std::optional<engine::CaptureSnapshot> snapshotBeforeStart(JobStore& jobs, const JobID& id,
                                                           const engine::CaptureID& captureID,
                                                           const std::stop_token& stop,
                                                           const std::function<void()>& release) {
    // Checked before jobIsLive, because a requested stop still has to be finished as CANCELLED
    // here, while a job that has already ended must not be finished a second time.
    if (cancelledMeanwhile(jobs, id, stop, release))
        return std::nullopt;
    if (!jobs.jobIsLive(id)) {
        release();
        return std::nullopt;
    }
    const auto capture = jobs.session()->captureEngine(captureID);
    if (!capture) {
        release();
        jobs.finish(id, corvane::v1::FAILED, "the capture went away before the recording started",
                    "CAPTURE_NOT_FOUND");
        return std::nullopt;
    }
    return capture->snapshot();
}

} // namespace

// Records either a channel that someone else has open or one allocated for this job. A borrowed
// channel is recorded as it stands: gain and squelch are set only on the job's own lease. Both
// ways then meet at the snapshot and share the manifest, the writer and the runner.
void runAudioRecord(JobStore& jobs, const JobID& id, const corvane::v1::RecordConfig& config,
                    const std::optional<BorrowedChannel>& borrowed, const std::stop_token& stop,
                    const engine::JThreadStart& startThread) {
    const auto& session = jobs.session();
    std::shared_ptr<engine::ChannelLease> lease;
    std::uint64_t frequencyHz = config.frequency_hz();
    if (borrowed) {
        lease = std::make_shared<BorrowedChannelLease>(borrowed->channelID, borrowed->captureID,
                                                       borrowed->engine);
        std::int64_t centre = 0;
        // A borrowed channel's frequency is the capture's centre plus the channel's offset:
        // 145,000,000 Hz with an offset of -200,000 gives 144,800,000. The sum is signed and cut
        // off at 0 so that a negative one does not wrap. If the capture is gone the centre counts
        // as 0, and snapshotBeforeStart ends the job if it is still gone then.
        if (const auto capture = session->captureEngine(borrowed->captureID))
            centre = static_cast<std::int64_t>(capture->snapshot().centerHz);
        frequencyHz = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, centre + borrowed->engine->config().offsetHz));
    } else {
        const auto wire =
            config.mode() == corvane::v1::DEMOD_MODE_UNSPECIFIED ? corvane::v1::NFM : config.mode();
        // An unspecified mode becomes NFM above, and a mode with no engine counterpart falls back
        // to it here.
        const engine::DemodMode mode = ProtoMapping::demodMode(wire).value_or(engine::DemodMode::nfm);
        lease = leaseFrom<engine::ChannelLease>(
            jobs, id,
            allocate(jobs, id,
                     engine::ChannelRequest{config.frequency_hz(), config.bandwidth_hz(), mode,
                                            deviceOf(config), config.take_over()}));
        if (!lease)
            return;
        const auto release = [&] { lease->release(); };
        // The order matters, as evaluation ends at the first step that has finished the job. The
        // stop is tested again after the gain because setting it takes time in which a cancel can
        // arrive.
        if (cancelledMeanwhile(jobs, id, stop, release) ||
            !gainsApplied(jobs, id, config, lease->captureID(), release) ||
            cancelledMeanwhile(jobs, id, stop, release))
            return;
        // Comes after the gain, since a noise floor measured at the old gain would give a level
        // that does not fit the new one.
        settleSquelch(jobs, id, config, *lease);
    }
    // Taken after the radio work, so the manifest records the gains and the sample anchor as they
    // are when recording begins.
    const auto snapshot = snapshotBeforeStart(jobs, id, lease->captureID(), stop, [&] { lease->release(); });
    if (!snapshot)
        return;
    // Read after settleSquelch, so the manifest gets the level now in force and not the one asked
    // for.
    const auto channel = lease->engine()->config();
    const std::uint32_t audioRate = lease->engine()->audioRate();
    const bool gated = config.gate() == corvane::v1::SQUELCH;
    const std::uint32_t preRollMs = config.pre_roll_ms() == 0 ? defaultPreRollMs : config.pre_roll_ms();
    const std::uint32_t hangMs = config.hang_ms() == 0 ? defaultHangMs : config.hang_ms();

    RecordingManifest manifest =
        firstManifest(jobs, id, *snapshot, session->deviceDescriptor(lease->captureID()), lease->captureID());
    manifest.kind = "audio";
    manifest.frequencyHz = frequencyHz;
    manifest.mode = upper(engine::text(channel.mode));
    manifest.bandwidthHz = channel.bandwidthHz;
    manifest.sampleRate = audioRate;
    manifest.format = "wav-s16";
    manifest.squelchDbfs = channel.squelchDB;
    // An ungated recording has no gate entry in its manifest, although the pre-roll and hang
    // values are still passed to the setup.
    if (gated)
        manifest.gate = RecordingGateInfo{"squelch", preRollMs, hangMs};
    // Passed on as given, with no default filled in here, unlike the IQ driver.
    manifest.partMs = config.part_ms();

    const auto writer = openWriter(jobs, id, std::move(manifest), lease->captureID(), frequencyHz);
    if (!writer) {
        lease->release();
        return;
    }
    auto setup =
        RecordRunner::setup(id.string(), true, audioRate, snapshot->sampleRate, config.duration_ms(),
                            config.part_ms(), gated, preRollMs, hangMs, config.stop_after_quiet_ms());
    // The source takes the lease, and the runner takes the source, the writer and the two
    // callbacks; these hold the job store weakly, so the runner does not keep it alive through
    // them.
    auto runner = std::make_shared<RecordRunner>(
        std::move(setup), channelRecordSource(lease, session, snapshot->sampleRate, audioRate), writer,
        jobs.recordings(), writingFor(jobs), recordStatusFor(jobs, id));
    hand(jobs, id, runner, startThread);
}

// Records the raw samples of a whole capture, so there is no demodulator, squelch or gate to set
// up. A borrowed channel serves only to name its capture, and everything that capture receives is
// recorded, not just the channel.
void runIQRecord(JobStore& jobs, const JobID& id, const corvane::v1::RecordConfig& config,
                 const std::optional<BorrowedChannel>& borrowed, const std::stop_token& stop,
                 const engine::JThreadStart& startThread) {
    const auto& session = jobs.session();
    std::shared_ptr<engine::CaptureIQLease> lease;
    if (borrowed) {
        const auto capture = session->captureEngine(borrowed->captureID);
        // The borrowed lease needs the capture and its sample rate, so a missing capture ends the
        // job here. No lease is held yet, so there is nothing to release.
        if (!capture) {
            jobs.finish(id, corvane::v1::FAILED, "that channel's capture is gone", "CAPTURE_NOT_FOUND");
            return;
        }
        lease = std::make_shared<BorrowedCaptureIQLease>(borrowed->captureID, capture->snapshot().sampleRate,
                                                         capture);
    } else {
        lease = leaseFrom<engine::CaptureIQLease>(
            jobs, id,
            allocate(
                jobs, id,
                engine::CaptureIQRequest{config.frequency_hz(), 0, deviceOf(config), config.take_over()}));
        if (!lease)
            return;
        const auto release = [&] { lease->release(); };
        // No second stop test is needed after the gain, because snapshotBeforeStart begins with
        // one.
        if (cancelledMeanwhile(jobs, id, stop, release) ||
            !gainsApplied(jobs, id, config, lease->captureID(), release))
            return;
    }
    const auto snapshot = snapshotBeforeStart(jobs, id, lease->captureID(), stop, [&] { lease->release(); });
    if (!snapshot)
        return;
    // Without a part length the parts are one minute long. A cf32 sample takes 8 bytes, so at
    // 2,400,000 samples per second such a part holds about 1.15 GB.
    const std::int64_t partMs = config.part_ms() < 1 ? defaultIQPartMs : config.part_ms();
    RecordingManifest manifest =
        firstManifest(jobs, id, *snapshot, session->deviceDescriptor(lease->captureID()), lease->captureID());
    manifest.kind = "iq";
    // The centre the capture is really tuned to, which may differ from the frequency in the
    // config; readers need it to place signals within the samples.
    manifest.frequencyHz = snapshot->centerHz;
    manifest.sampleRate = snapshot->sampleRate;
    manifest.format = "cf32";
    manifest.partMs = partMs;

    const auto writer = openWriter(jobs, id, std::move(manifest), lease->captureID(), snapshot->centerHz);
    if (!writer) {
        lease->release();
        return;
    }
    // The audio rate, the gate times and the quiet limit are zero and the gate is off, so neither
    // a gate nor a quiet limit applies to an IQ recording, whatever the config says.
    auto setup = RecordRunner::setup(id.string(), false, 0, snapshot->sampleRate, config.duration_ms(),
                                     partMs, false, 0, 0, 0);
    auto runner =
        std::make_shared<RecordRunner>(std::move(setup), captureIQRecordSource(lease, session), writer,
                                       jobs.recordings(), writingFor(jobs), recordStatusFor(jobs, id));
    hand(jobs, id, runner, startThread);
}

} // namespace corvane::server
