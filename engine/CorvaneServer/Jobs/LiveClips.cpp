/*
 * Records the audio of a decode job's channel as clips and answers which clip holds a given
 * decoded segment. openClips builds one PartWriter shared by two sides: the RecordRunner gets it
 * for recording, and LiveClips::locate asks it where a sample lies. The second shared thing is the
 * Gone flag, set by the runner's status callback or by stop, which ends a waiting locate. Nothing
 * records until start is called, and stop must come last, since it may delete what locate points
 * at.
 */
#include "CorvaneServer/Jobs/LiveClips.hpp"

#include <algorithm>
#include <thread>

#include <spdlog/logger.h>

#include "CorvaneServer/Jobs/BorrowedLeases.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/RecordJobs.hpp"
#include "CorvaneServer/Jobs/RecordSources.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordRunner.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

LiveClips::LiveClips(std::string recordingID, std::shared_ptr<RecordRunning> recorder,
                     StartRecorder startRecorder, std::shared_ptr<PartWriter> writer,
                     std::shared_ptr<RecordingStore> recordings, bool keep, std::shared_ptr<Gone> gone,
                     Timings timings)
    : recordingID_(std::move(recordingID)), recorder_(std::move(recorder)),
      startRecorder_(std::move(startRecorder)), writer_(std::move(writer)),
      recordings_(std::move(recordings)), keep_(keep), gone_(std::move(gone)), timings_(timings),
      log_(engine::logger("corvane.jobs.decode")) {}

void LiveClips::start(const engine::JThreadStart& startThread) {
    // An empty startRecorder makes this a no-op, so a LiveClips can be built around a recorder
    // that is started elsewhere.
    if (startRecorder_)
        startRecorder_(startThread);
}

std::optional<LiveClips::Located> LiveClips::locate(std::uint64_t segmentStart, std::uint64_t preRoll) {
    std::chrono::milliseconds waited{0};
    while (true) {
        // The lookup comes before the give-up test, so a clip already written is still found after
        // the clips have stopped.
        const ClipLookup lookup = writer_->clip(segmentStart, preRoll);
        if (lookup.kind == ClipLookup::Kind::found)
            return Located{recordingURI(recordingID_, lookup.part), lookup.over};
        if (lookup.kind == ClipLookup::Kind::missed)
            return std::nullopt;
        // Only the sleeps are counted, not the time spent in lookups. With the default timings a
        // clip that stays unwritten is looked up 41 times: waited reaches 1950, which is not above
        // the patience, so one more sleep takes it to 2000 and the next pass gives up. The retry
        // must be above zero for this count to grow.
        if (gone_->flag.load(std::memory_order_acquire) || waited > timings_.patience)
            return std::nullopt;
        std::this_thread::sleep_for(timings_.retry);
        waited += timings_.retry;
    }
}

void LiveClips::stop(const std::string& endedBy) {
    // Set before the recorder is asked to stop, so that a locate waiting on another thread returns
    // at its next check instead of using up its patience.
    gone_->flag.store(true);
    recorder_->stop(endedBy);
    // A teardown stuck in file I/O must not hold the decode job's end for ever.
    const auto deadline = std::chrono::steady_clock::now() + timings_.teardown;
    while (!recorder_->tornDown()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log_->warn("{}: the clip recorder did not finish its teardown within {} ms; going on",
                       recordingID_, timings_.teardown.count());
            // Running out of time ends the wait but not the method: an unkept job's clips are
            // still removed below.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (keep_ || !recordings_)
        return;
    // Removal follows the teardown wait, so the recorder normally has finished with the directory
    // by then. A failure is logged and not passed on, so the job's end goes ahead with the clips
    // left on disk.
    try {
        recordings_->deleteRecording(recordingID_, "the decode job, which was not kept");
    } catch (const std::exception& error) {
        log_->warn("{}: an unkept job's clips could not be removed ({})", recordingURI(recordingID_),
                   error.what());
    }
}

ClipSizes clipSizes(std::uint32_t audioRate, std::uint64_t recordStoreCapBytes) {
    ClipSizes sizes;
    // The clips may take a tenth of the record store's cap, and a part is sized at a twentieth, so
    // about two full parts fit. The floor of 1 keeps a cap below 10 from becoming 0.
    sizes.capBytes = std::max<std::uint64_t>(1, recordStoreCapBytes / 10);
    // Without a rate no length can be worked out, and the division below would be by zero; partMs
    // stays 0 while capBytes is already set.
    if (audioRate == 0)
        return sizes;
    // Two bytes per sample, as the clips are 16-bit with one channel. For 48000 Hz and a store cap
    // of 100,000,000 bytes this is 96 bytes per ms, so 5,000,000 / 96 gives parts of 52083 ms.
    // Small caps are raised to 1000 ms.
    const double bytesPerMs = static_cast<double>(audioRate) * 2 / 1000;
    const auto ms = static_cast<std::int64_t>(static_cast<double>(recordStoreCapBytes / 20) / bytesPerMs);
    sizes.partMs = std::max<std::int64_t>(1000, ms);
    return sizes;
}

std::shared_ptr<LiveClips> openClips(JobStore& jobs, const std::string& jobID,
                                     std::shared_ptr<engine::ChannelLease> lease, std::uint64_t frequencyHz,
                                     bool keep, std::uint64_t recordStoreCapBytes,
                                     LiveClips::Timings timings) {
    const auto& session = jobs.session();
    const auto& recordings = jobs.recordings();
    const auto capture = session->captureEngine(lease->captureID());
    // A job store without a recordings store gives no clips either, just like a vanished capture.
    if (!capture || !recordings)
        return nullptr;
    const engine::CaptureSnapshot snapshot = capture->snapshot();
    const auto channel = lease->engine()->config();
    const std::uint32_t audioRate = lease->engine()->audioRate();
    const ClipSizes sizes = clipSizes(audioRate, recordStoreCapBytes);
    const StoredAnchor anchor{snapshot.anchor.hostTimeNsAtSampleZero, snapshot.anchor.sampleRate,
                              snapshot.anchor.driftPPM, 0, lease->captureID().string()};

    std::optional<RecordingManifest> manifest;
    // Only a kept job looks for an earlier manifest; an unkept one starts with a fresh manifest
    // even if its id is already known.
    if (keep)
        manifest = recordings->manifest(jobID);
    if (manifest) {
        // A kept job resumed after a restart goes on writing: its clips are not finished.
        manifest->anchors.push_back(anchor);
        manifest->endedBy.clear();
        manifest->endedAtNs = 0;
    } else {
        RecordingManifest fresh;
        fresh.jobID = jobID;
        fresh.uri = recordingURI(jobID);
        fresh.kind = "audio";
        fresh.frequencyHz = frequencyHz;
        std::string mode(engine::text(channel.mode));
        // The cast through unsigned char matters: toupper is undefined for negative char values.
        std::transform(mode.begin(), mode.end(), mode.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        fresh.mode = mode;
        fresh.bandwidthHz = channel.bandwidthHz;
        fresh.sampleRate = audioRate;
        fresh.format = "wav-s16";
        if (const auto device = session->deviceDescriptor(lease->captureID()))
            fresh.device = RecordingDevice{device->driver, device->model, device->serial};
        fresh.gains = gainInfo(snapshot);
        fresh.squelchDbfs = channel.squelchDB;
        // These two numbers must match the ones given to RecordRunner::setup below, or the
        // manifest would describe another gate than the one in force.
        fresh.gate = RecordingGateInfo{"squelch", 500, 5000};
        fresh.partMs = sizes.partMs;
        fresh.startedAtNs = engine::WallClock::nowNs();
        if (const auto parsed = engine::JobID::fromString(jobID))
            fresh.createdBy = jobs.recordingClient(*parsed);
        fresh.anchors.push_back(anchor);
        if (!keep)
            fresh.keep = false;
        manifest = std::move(fresh);
    }
    auto keeping = recordingsBeingWritten(jobs);
    // The job's own id is added by hand because its recorder is not built yet, and a resumed job's
    // earlier clips must count as in use when retention runs.
    keeping.insert(jobID);
    recordings->retain(keeping);
    auto writer = std::make_shared<PartWriter>(recordings->directory() + "/" + jobID, std::move(*manifest),
                                               lease->captureID().string(), frequencyHz);
    writer->setCap(sizes.capBytes);

    auto gone = std::make_shared<LiveClips::Gone>();
    auto borrowed =
        std::make_shared<BorrowedChannelLease>(lease->channelID(), lease->captureID(), lease->engine());
    auto setup =
        RecordRunner::setup(jobID, true, audioRate, snapshot.sampleRate, 0, sizes.partMs, true, 500, 5000, 0);
    auto log = engine::logger("corvane.jobs");
    auto runner = std::make_shared<RecordRunner>(
        std::move(setup), channelRecordSource(borrowed, session, snapshot.sampleRate, audioRate), writer,
        recordings,
        [weak = jobs.weak_from_this()] {
            // The runner holds the job store weakly, so it does not keep the store alive; once the
            // store is gone the set is empty.
            const auto owner = weak.lock();
            return owner ? recordingsBeingWritten(*owner) : std::set<std::string>{};
        },
        [gone, log, jobID](RecordRunner::State state, const std::string& detail, const std::string&) {
            // Running and degraded both mean that clips are still being written. Other states end
            // them, and the release store pairs with the acquire load in locate. The callback
            // captures the flag and not the LiveClips object, so it does not depend on that
            // object's lifetime.
            if (state == RecordRunner::State::running || state == RecordRunner::State::degraded)
                return;
            gone->flag.store(true, std::memory_order_release);
            log->warn("{}: the clips stopped: {}", jobID, detail);
        });
    // The runner is passed twice: as the RecordRunning that stop works on, and inside the closure
    // that start calls with the thread starter.
    return std::make_shared<LiveClips>(
        jobID, runner, [runner](const engine::JThreadStart& startThread) { runner->start(startThread); },
        std::move(writer), recordings, keep, std::move(gone), timings);
}

} // namespace corvane::server
