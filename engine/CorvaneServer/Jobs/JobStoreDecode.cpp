// The decode kind: the checks of StartJob, and the set-up on the job's thread of a decoder on a
// channel's audio, on a capture's raw IQ, or on a finished recording.

#include <cmath>
#include <exception>
#include <utility>
#include <variant>

#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"
#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/NotifyTargetCheck.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginKey.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "CorvaneServer/Jobs/DecodeJobs.hpp"
#include "CorvaneServer/Jobs/DefaultDecodeSource.hpp"
#include "CorvaneServer/Jobs/LiveClips.hpp"
#include "CorvaneServer/Jobs/RecordJobs.hpp"
#include "CorvaneServer/Jobs/RecordSources.hpp"
#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/EngineError.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

using corvane::v1::Job;
using engine::EngineError;
using engine::JobID;

namespace {

// The daemon's own default, for a job store that was given no record store.
constexpr std::uint64_t kDefaultRecordStoreCap = 2'147'483'648ULL;

// What a live job's thread works from, held by value because the thread runs apart from the
// StartJob call that filled it. By then startDecodeJob has settled `frequencyHz` to a value other
// than 0, and `deviceID` is set only when the config named a device that parsed.
struct LiveDecode {
    corvane::v1::DecodeConfig config;
    DecoderRegistry::Installed installed;
    std::uint64_t frequencyHz = 0;
    std::optional<engine::DeviceID> deviceID;
};

// Throws when the decoder's provider key cannot be used. It runs before the job is registered, so
// a refusal reaches the caller of StartJob and leaves no job behind.
void checkCredential(const DecodeJobSupport& support, const std::string& provider) {
    // A manifest that names no provider needs no key, so even a daemon without credentials can
    // start it.
    if (provider.empty())
        return;
    // Having no credentials at all gives the same error as having none for this provider.
    if (!support.credentials)
        throw EngineError::credentialMissing(provider);
    const auto credential = support.credentials->credential(provider);
    if (!credential)
        throw EngineError::credentialMissing(provider);
    // Only a key the provider refused stops the start; one never checked, or not reachable, may work.
    if (credential->has_last_check() &&
        credential->last_check().outcome() == corvane::v1::CredentialCheck::REJECTED)
        throw EngineError::credentialRejected(provider, credential->last_check().message());
}

// The wire's mode, NFM when the recipe names none the engine knows.
engine::DemodMode channelMode(const corvane::v1::DecoderRecipe& recipe) {
    return ProtoMapping::demodMode(recipe.mode()).value_or(engine::DemodMode::nfm);
}

// The job's notifier, none when its target notifies nothing. Throws what `start` throws.
std::shared_ptr<Notifier> notifierFor(const JobID& id, const corvane::v1::DecodeConfig& config,
                                      const engine::JThreadStart& start) {
    if (!config.has_notify())
        return nullptr;
    // The notifier is built first because it alone can say whether its target notifies anything;
    // one that does not is dropped again. Building it may start its worker, which is why
    // makeNotifier wraps the call.
    auto notifier =
        std::make_shared<Notifier>(id.string(), config.notify(), nullptr, Notifier::Clock(), start);
    return notifier->notifies() ? notifier : nullptr;
}

// The runner holds this callback and the store holds the runner, so a strong pointer here would
// keep both alive in a ring. With the weak one, a status that comes after the store is gone is
// dropped.
DecodeRunner::StatusCallback decodeStatusFor(JobStore& jobs, const JobID& id) {
    return [weak = jobs.weak_from_this(), id](corvane::v1::JobState state, const std::string& detail) {
        if (const auto owner = weak.lock())
            setDecodeStatus(*owner, id, state, detail);
    };
}

// Ends the job with the error's own code, where a FAILED passed through decodeStatusFor gets the
// decoder-failed code whatever its cause. The store is held weakly for the same reason as there.
DecodeRunner::FailureCallback failureFor(JobStore& jobs, const JobID& id) {
    return [weak = jobs.weak_from_this(), id](const EngineError& error) {
        if (const auto owner = weak.lock())
            owner->finish(id, corvane::v1::FAILED, error.message(), error.code());
    };
}

// The capture's current anchor, none once the capture is gone.
std::function<std::optional<engine::CaptureAnchor>(const engine::CaptureID&)> anchorLookup(JobStore& jobs) {
    // Looks the capture up anew on each call, so the runner gets the anchor of that moment and not
    // the one from set-up. The session is held weakly: a running decoder does not keep it alive,
    // and a store without a session leads to no anchor as well.
    return [session = std::weak_ptr<SessionStore>(jobs.session())](
               const engine::CaptureID& capture) -> std::optional<engine::CaptureAnchor> {
        const auto store = session.lock();
        const auto engine = store ? store->captureEngine(capture) : nullptr;
        if (!engine)
            return std::nullopt;
        return engine->snapshot().anchor;
    };
}

// The capture's rate and anchor now; 0 and none once the capture is gone.
std::pair<std::uint64_t, std::optional<engine::CaptureAnchor>> captureFacts(JobStore& jobs,
                                                                            const engine::CaptureID& id) {
    if (const auto& session = jobs.session()) {
        if (const auto capture = session->captureEngine(id)) {
            // Rate and anchor come from one snapshot, so they describe the same moment of the
            // capture; two separate snapshots could straddle a change.
            const auto snapshot = capture->snapshot();
            return {snapshot.sampleRate, snapshot.anchor};
        }
    }
    return {0, std::nullopt};
}

// A kept job's record files, opened once the store is pruned (so the job's own files are not what
// makes room); none for a job that is not kept. Throws the store's error.
std::shared_ptr<RecordWriter> openWriterIfKept(const DecodeJobSupport& support, const JobID& id,
                                               const corvane::v1::DecodeConfig& config,
                                               const corvane::v1::DecoderManifest& manifest,
                                               const engine::CaptureID& capture,
                                               const std::optional<engine::CaptureAnchor>& anchor) {
    // Null is an ordinary result here: callers then start `seq` at 0 and skip closing. A job that
    // asks to be kept also gets null when the daemon has no record store.
    if (!config.keep() || !support.store)
        return nullptr;
    support.store->retain();
    return support.store->open(id, config, manifest, capture, anchor);
}

// A set-up step that threw: the job fails with `what` and the error's printed form.
void failSetUp(JobStore& jobs, const JobID& id, const std::string& what, const std::exception& error) {
    // With `what` as "the record store" and an error printing "disk full", the job's message reads
    // "the record store would not open: disk full".
    jobs.finish(id, corvane::v1::FAILED, what + " would not open: " + error.what(),
                EngineError::Code::internalError);
}

void failStoreOpen(JobStore& jobs, const JobID& id, const std::exception& error) {
    failSetUp(jobs, id, "the record store", error);
}

// What a set-up that hands over no runner gives back beside the radio.
void closeWriterAndNotifier(const std::shared_ptr<RecordWriter>& writer,
                            const std::shared_ptr<Notifier>& notifier) {
    // Either may be null: the writer when the job is not kept, the notifier when nothing is
    // notified or when its thread could not start.
    if (writer)
        writer->close();
    if (notifier)
        notifier->finish();
}

// Makes the job's notifier into `notifier`. Its worker is a thread of the job's decoder: when none can
// start, `giveBack` returns what the set-up took and the job fails as for any of the decoder's
// threads; false then.
bool makeNotifier(JobStore& jobs, const JobID& id, const corvane::v1::DecodeConfig& config,
                  const DecodeJobSupport& support, std::shared_ptr<Notifier>& notifier,
                  const std::function<void()>& giveBack) {
    // `notifier` is assigned only once notifierFor has returned, so after a failed thread start it
    // is still empty and `giveBack` has no notifier to finish.
    const auto failure =
        engine::threadStartFailure([&] { notifier = notifierFor(id, config, support.startThread); });
    // True also covers a notifier left null because the target notifies nothing; callers must not
    // read it as "there is a notifier".
    if (!failure)
        return true;
    // Giving back comes before the status, so a radio the set-up leased is already released when
    // the job shows as failed.
    giveBack();
    setDecodeStatus(jobs, id, corvane::v1::FAILED, decoderThreadFailure("notifier", *failure));
    return false;
}

// A segmented decoder needs a squelch that opens and closes: one set by anyone stays; without one
// the noise floor is measured and the squelch set above it. The text, when there is one, says why the
// job runs without it.
std::optional<std::string> squelchForSegments(JobStore& jobs, const JobID& id, engine::ChannelLease& lease) {
    // An empty result covers three cases: the channel is already gone, a squelch was set before,
    // or the measured one has been applied. None of them is a degradation to report. A text never
    // fails the job; it travels to the runner as its standing degradation.
    const auto channel = lease.engine();
    if (!channel)
        return std::nullopt;
    // A copy of the whole channel config: the update sends it back with only the squelch changed,
    // so the channel's other settings stay as they were read.
    engine::ChannelConfig settings = channel->config();
    // NaN stands for "no squelch set". It has to be tested with isnan, since NaN compares unequal
    // to everything, itself included.
    if (!std::isnan(settings.squelchDB))
        return std::nullopt;
    jobs.setDetail(id, "measuring the noise floor");
    const std::optional<double> level = autoSquelch(lease);
    if (!level)
        return "no level measured; squelch left as it was";
    settings.squelchDB = *level;
    // A refused update is not fatal: the decoder still runs, with the reason as its degradation.
    // EngineError is caught first so that its message() is used; anything else derived from
    // std::exception gives its what().
    try {
        channel->update(settings);
    } catch (const EngineError& error) {
        return "the squelch could not be set (" + error.message() + "); squelch left as it was";
    } catch (const std::exception& error) {
        return std::string("the squelch could not be set (") + error.what() + "); squelch left as it was";
    }
    // Reached only after the update went through, as both handlers return, so a squelch that was
    // not applied is never published.
    if (jobs.session())
        jobs.session()->publishChannel(lease.channelID(), true);
    return std::nullopt;
}

// Stores the runner while the job is live and starts it; a job cancelled in the meantime gets none,
// and `undo` gives back what the set-up took.
template <typename Runner>
void handOver(JobStore& jobs, const JobID& id, const std::shared_ptr<Runner>& runner,
              const std::stop_token& stop, const std::function<void()>& undo) {
    // The runner is stored before it is started, so that a cancel or a deleted key can find it and
    // stop it. When the store refuses it, the runner was never started and whatever it would have
    // used goes back through `undo`.
    if (!jobs.setDecodeRunner(id, runner)) {
        undo();
        return;
    }
    runner->start();
    // A cancel that marked the thread before the runner was stored waits for the job to end.
    if (stop.stop_requested()) {
        // `undo` is not called on this path: the runner has started and works with the lease,
        // writer and notifier from its config, so it is stopped instead of having them pulled from
        // under it.
        runner->stop("cancelled");
        // Finishing after the stop means the decoder was told to end before the job shows as
        // ended. If the stop came from endJobs, the entry was marked beforehand to end as failed,
        // so this call does not turn it into a cancelled job.
        jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
    }
}

// False for a job the store no longer knows, as well as for one in a state other than RUNNING.
// Set-ups ask it first, before they take anything.
bool stillRunning(JobStore& jobs, const JobID& id) {
    const auto job = jobs.job(id);
    return job && job->state() == corvane::v1::RUNNING;
}

// The job's radio time from the allocator; none when the job failed or was cancelled meanwhile (a
// lease that came too late is given back).
template <typename Lease>
std::shared_ptr<Lease> leaseFor(JobStore& jobs, const JobID& id, const engine::AllocationRequest& request,
                                const std::stop_token& stop) {
    // A daemon without an allocator fails the job with the same text and code as an allocation
    // that yields no lease.
    if (!jobs.allocator()) {
        jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
        return nullptr;
    }
    const engine::AllocationResult result = jobs.allocator()->allocate(request, id);
    // The allocator's own reason and code pass through unchanged, so the client reads why it was
    // turned down instead of the general text below.
    if (const auto* declined = std::get_if<engine::Declined>(&result)) {
        jobs.finish(id, corvane::v1::FAILED, declined->reason, declined->code);
        return nullptr;
    }
    // The result is a variant, so get_if gives null when it holds another kind of lease than
    // `Lease`, for instance an IQ lease where a channel was asked for. A lease pointer that is
    // itself null is treated alike.
    const auto* granted = std::get_if<std::shared_ptr<Lease>>(&result);
    if (!granted || !*granted) {
        jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
        return nullptr;
    }
    // The job can end while allocate runs. Both tests are needed: the stop token shows a cancel
    // that has not ended the job yet, the state shows a job already ended. Without the release the
    // radio would stay taken for a job that no longer runs.
    if (stop.stop_requested() || !stillRunning(jobs, id)) {
        (*granted)->release();
        jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
        return nullptr;
    }
    return *granted;
}

// Sets up in a fixed order: lease, squelch, record writer, clips, notifier, runner. A step that
// fails gives back what the earlier ones took and ends the job, so a new step needs its undo in
// all the exits after it, `giveBack` included.
void runAudioDecode(JobStore& jobs, const DecodeJobSupport& support, const JobID& id,
                    const LiveDecode& decode, const std::stop_token& stop) {
    // A job cancelled before its thread ran stays as the cancel left it.
    if (!stillRunning(jobs, id))
        return;
    const corvane::v1::DecoderManifest& manifest = decode.installed.manifest;
    const auto lease = leaseFor<engine::ChannelLease>(
        jobs, id,
        engine::ChannelRequest{decode.frequencyHz, manifest.recipe().bandwidth_hz(),
                               channelMode(manifest.recipe()), decode.deviceID, decode.config.take_over()},
        stop);
    if (!lease)
        return;
    // Stays empty for a decoder that is not segmented: the squelch is measured only where its
    // opening and closing cuts the segments.
    std::optional<std::string> standing;
    if (manifest.input().mode() == corvane::v1::SEGMENTED)
        standing = squelchForSegments(jobs, id, *lease);
    // Read once, after the lease is held: the writer gets this anchor, and the runner and its ring
    // size get this same rate.
    const auto [captureRate, anchor] = captureFacts(jobs, lease->captureID());
    std::shared_ptr<RecordWriter> writer;
    try {
        writer = openWriterIfKept(support, id, decode.config, manifest, lease->captureID(), anchor);
    } catch (const std::exception& error) {
        // The lease is all that has been taken so far. It is released before the job is marked
        // failed.
        lease->release();
        failStoreOpen(jobs, id, error);
        return;
    }
    std::shared_ptr<LiveClips> clips;
    if (writesClips(decode.config, manifest)) {
        try {
            // The clips share the record store's cap when there is one. Otherwise the constant
            // applies: 2,147,483,648 bytes, which is 2 GiB.
            clips = openClips(jobs, id.string(), lease, decode.frequencyHz, decode.config.keep(),
                              support.store ? support.store->capBytes() : kDefaultRecordStoreCap);
        } catch (const std::exception& error) {
            if (writer)
                writer->close();
            lease->release();
            failSetUp(jobs, id, "the recordings store", error);
            return;
        }
    }
    std::shared_ptr<Notifier> notifier;
    // Captures by reference, so it sees the notifier that makeNotifier assigns later. `endedBy` is
    // what the clips are told: "error" when the notifier's thread cannot start, "cancelled" when
    // handOver finds the job no longer live.
    const auto giveBack = [&](const std::string& endedBy) {
        if (writer)
            writer->close();
        if (clips)
            clips->stop(endedBy);
        lease->release();
        if (notifier)
            notifier->finish();
    };
    // On false the lease, writer and clips are already given back and the job is failed; doing
    // either again here would be a second time.
    if (!makeNotifier(jobs, id, decode.config, support, notifier, [&] { giveBack("error"); }))
        return;
    DecodeRunner::Config config;
    config.jobID = id;
    config.installed = decode.installed;
    config.lease = lease;
    config.sink = support.records;
    config.predicate = decode.config.predicate();
    config.usage = jobs.usage();
    config.writer = writer;
    // Numbering goes on from the writer's count: a writer that counts 12 makes `seq` 12, and a job
    // without a writer begins at 0.
    config.seq = writer ? writer->count() : 0;
    // A lookup and not the `anchor` read above, which is only the one known when the writer was
    // opened.
    config.anchorOf = anchorLookup(jobs);
    config.notifier = notifier;
    config.frequencyHz = decode.frequencyHz;
    config.captureRateHz = captureRate;
    // Its feeder can be held up as long as a recorder can: its ring is sized as a recording's.
    if (const auto channel = lease->engine())
        config.audioRingSamples = audioRecordRingSamples(captureRate, channel->audioRate());
    // Only TAP_DEMOD selects the demodulator's output; any other value in the manifest reads the
    // channel's audio.
    config.tap =
        manifest.input().tap() == corvane::v1::TAP_DEMOD ? engine::AudioTap::demod : engine::AudioTap::audio;
    config.keep = decode.config.keep();
    config.credentials = support.credentials;
    config.onStatus = decodeStatusFor(jobs, id);
    config.onFailure = failureFor(jobs, id);
    config.standingDegradation = standing;
    config.clips = clips;
    config.clock = support.clock;
    config.sleeper = support.sleeper;
    config.startThread = support.startThread;
    handOver(jobs, id, DecodeRunner::create(std::move(config)), stop, [&] { giveBack("cancelled"); });
}

// The raw IQ counterpart of runAudioDecode: it leases the capture's samples instead of a channel,
// so there is no squelch to set, no tap to choose and no clips to open. Otherwise the order and
// the giving back are alike.
void runIQDecode(JobStore& jobs, const DecodeJobSupport& support, const JobID& id, const LiveDecode& decode,
                 const std::stop_token& stop) {
    if (!stillRunning(jobs, id))
        return;
    const corvane::v1::DecoderManifest& manifest = decode.installed.manifest;
    // A rate of 0, or one the radio does not offer, takes the radio's own.
    const auto lease = leaseFor<engine::CaptureIQLease>(
        jobs, id,
        engine::CaptureIQRequest{decode.frequencyHz, manifest.recipe().sample_rate(), decode.deviceID,
                                 decode.config.take_over()},
        stop);
    if (!lease)
        return;
    // Only the anchor is used, for the record files; the runner's config takes no capture rate
    // here.
    const auto anchor = captureFacts(jobs, lease->captureID()).second;
    std::shared_ptr<RecordWriter> writer;
    try {
        writer = openWriterIfKept(support, id, decode.config, manifest, lease->captureID(), anchor);
    } catch (const std::exception& error) {
        lease->release();
        failStoreOpen(jobs, id, error);
        return;
    }
    std::shared_ptr<Notifier> notifier;
    // The radio goes back first, then the record files are closed and the notifier finished. The
    // same closure serves a failed notifier and a job that ended before the hand-over.
    const auto giveBack = [&] {
        lease->release();
        closeWriterAndNotifier(writer, notifier);
    };
    if (!makeNotifier(jobs, id, decode.config, support, notifier, giveBack))
        return;
    IQDecodeRunner::Config config;
    config.jobID = id;
    config.installed = decode.installed;
    config.lease = lease;
    config.sink = support.records;
    config.predicate = decode.config.predicate();
    config.writer = writer;
    config.seq = writer ? writer->count() : 0;
    config.anchorOf = anchorLookup(jobs);
    config.notifier = notifier;
    config.credentials = support.credentials;
    config.onStatus = decodeStatusFor(jobs, id);
    config.onFailure = failureFor(jobs, id);
    config.clock = support.clock;
    config.sleeper = support.sleeper;
    config.startThread = support.startThread;
    handOver(jobs, id, IQDecodeRunner::create(std::move(config)), stop, giveBack);
}

// The capture a recording's records are filed under: its first anchor's, else its first part's,
// else a new one.
engine::CaptureID recordingCapture(const RecordingSource& source) {
    // An ID that is absent or does not parse falls through to the next choice. With a first anchor
    // whose ID is unreadable and a first part whose ID parses, the part's is used; later anchors
    // and parts are not tried.
    const auto& anchors = source.manifest().anchors;
    if (!anchors.empty() && anchors.front().captureID)
        if (const auto id = engine::CaptureID::fromString(*anchors.front().captureID))
            return *id;
    if (!source.parts().empty())
        if (const auto id = engine::CaptureID::fromString(source.parts().front().captureID))
            return *id;
    return engine::CaptureID();
}

// Drops the stored anchor's start sample and capture ID; openSourceWriterIfKept hands those to the
// writer separately.
engine::CaptureAnchor captureAnchor(const StoredAnchor& anchor) {
    return {anchor.hostTimeNs, anchor.sampleRate, anchor.driftPpm};
}

// A kept recording job's record files, carrying the recording's anchors; none when it is not kept.
std::shared_ptr<RecordWriter> openSourceWriterIfKept(const DecodeJobSupport& support, const JobID& id,
                                                     const corvane::v1::DecodeConfig& config,
                                                     const corvane::v1::DecoderManifest& manifest,
                                                     const RecordingSource& source) {
    // The first anchor goes in when the files are opened and the rest are noted after it in stored
    // order: three anchors make one open and two notes. With one or none the loop does not run.
    const auto& anchors = source.manifest().anchors;
    std::optional<engine::CaptureAnchor> first;
    if (!anchors.empty())
        first = captureAnchor(anchors.front());
    auto writer = openWriterIfKept(support, id, config, manifest, recordingCapture(source), first);
    if (writer)
        for (std::size_t i = 1; i < anchors.size(); ++i)
            writer->noteAnchor(captureAnchor(anchors[i]), anchors[i].fromSample, anchors[i].captureID);
    return writer;
}

// The stored recording's counterpart of LiveDecode. The source is already open and shared as
// const, so the thread's function and the runner read the same one without copying it.
struct StoredDecode {
    corvane::v1::DecodeConfig config;
    DecoderRegistry::Installed installed;
    std::shared_ptr<const DefaultDecodeSource> source;
};

// Takes no radio, so only the writer and the notifier have to be given back. The runner gets a
// source where a live job gives it a lease, and needs no anchor lookup, as the recording's anchors
// are already with the writer.
void runSourceDecode(JobStore& jobs, const DecodeJobSupport& support, const JobID& id,
                     const StoredDecode& decode, const std::stop_token& stop) {
    if (!stillRunning(jobs, id))
        return;
    const RecordingSource& recording = decode.source->recording();
    std::shared_ptr<RecordWriter> writer;
    try {
        writer = openSourceWriterIfKept(support, id, decode.config, decode.installed.manifest, recording);
    } catch (const std::exception& error) {
        failStoreOpen(jobs, id, error);
        return;
    }
    std::shared_ptr<Notifier> notifier;
    const auto giveBack = [&] { closeWriterAndNotifier(writer, notifier); };
    if (!makeNotifier(jobs, id, decode.config, support, notifier, giveBack))
        return;
    DecodeRunner::Config config;
    config.jobID = id;
    config.installed = decode.installed;
    config.source = decode.source;
    config.sink = support.records;
    config.predicate = decode.config.predicate();
    config.usage = jobs.usage();
    config.writer = writer;
    config.seq = writer ? writer->count() : 0;
    config.notifier = notifier;
    // Frequency and rate are the recording's own; a frequency in the job's config is not consulted
    // on this path.
    config.frequencyHz = recording.manifest().frequencyHz;
    config.captureRateHz = recording.captureRate();
    // Fixed, because startSourceDecode has already refused decoders that want the demodulator's
    // output.
    config.tap = engine::AudioTap::audio;
    config.keep = decode.config.keep();
    config.credentials = support.credentials;
    config.onStatus = decodeStatusFor(jobs, id);
    config.onFailure = failureFor(jobs, id);
    config.clock = support.clock;
    config.sleeper = support.sleeper;
    config.startThread = support.startThread;
    handOver(jobs, id, DecodeRunner::create(std::move(config)), stop, giveBack);
}

// Builds what the store files the job under, for live and stored jobs alike. `resumeAs` must come
// before the result URIs, since these are made from `registration.id`. A kept, segmented audio job
// on live radio gets both URIs; the same decoder on a recording gets only the records one.
JobRegistration decodeRegistration(const corvane::v1::DecodeConfig& config,
                                   const std::optional<JobResumption>& resuming,
                                   const DecoderRegistry::Installed& installed) {
    JobRegistration registration;
    if (resuming)
        registration.resumeAs(*resuming);
    *registration.job.mutable_decode() = config;
    if (config.keep())
        registration.job.add_result_uris("corv://records/" + registration.id.string());
    if (writesClips(config, installed.manifest))
        registration.job.add_result_uris("corv://recordings/" + registration.id.string());
    registration.keep = config.keep();
    // endJobs compares this name with the provider whose key was deleted. For a decoder that needs
    // no key it is empty and never matches, because endJobs returns at once on an empty provider.
    registration.credentialProvider = installed.manifest.credential_provider();
    return registration;
}

Job startSourceDecode(JobStore& jobs, const DecodeJobSupport& support,
                      const corvane::v1::DecodeConfig& config, const ClientContext& by,
                      const std::optional<JobResumption>& resuming, DecoderRegistry::Installed installed) {
    // The refusals below need only the manifest and the store, so they come before the recording
    // is opened.
    const corvane::v1::DecoderInput& input = installed.manifest.input();
    if (input.signal() == corvane::v1::SIGNAL_IQ)
        throw EngineError::unimplemented("an IQ decoder on a stored recording");
    // A recording holds the channel's filtered, squelched audio, not what the demodulator gave.
    if (input.tap() == corvane::v1::TAP_DEMOD)
        throw EngineError::unimplemented("a decoder of the demodulator's raw output on a stored recording");
    if (!jobs.recordings())
        throw EngineError::failedPrecondition("the daemon keeps no recordings", config.source_uri());
    // Opened here and not on the job's thread: a recording that cannot be opened makes StartJob
    // throw instead of leaving a failed job.
    auto source = std::make_shared<const DefaultDecodeSource>(
        RecordingSource::open(config.source_uri(), *jobs.recordings(), input));
    // Has to come before the next line, which moves `installed` away while the registration still
    // reads its manifest.
    JobRegistration registration = decodeRegistration(config, resuming, installed);
    StoredDecode decode{config, std::move(installed), std::move(source)};
    // The function keeps only a weak pointer to the store, so a job waiting to run does not hold
    // the store alive; once the store is gone it does nothing.
    return jobs.registerJob(std::move(registration), by,
                            [weak = jobs.weak_from_this(), support,
                             decode = std::move(decode)](std::stop_token stop, const JobID& id) {
                                if (const auto owner = weak.lock())
                                    runSourceDecode(*owner, support, id, decode, stop);
                            });
}

} // namespace

// Asked twice for one job: when the registration lists the recordings URI and when runAudioDecode
// opens the clips. Both must use this one rule, or a job could promise recordings it does not
// write.
bool writesClips(const corvane::v1::DecodeConfig& config, const corvane::v1::DecoderManifest& manifest) {
    return config.source_uri().empty() && manifest.input().mode() == corvane::v1::SEGMENTED &&
           manifest.input().signal() != corvane::v1::SIGNAL_IQ;
}

// Only FAILED carries a code, the decoder-failed one; with any other state the code is left empty.
void setDecodeStatus(JobStore& jobs, const JobID& id, corvane::v1::JobState state,
                     const std::string& detail) {
    jobs.setRecordStatus(id, state, detail,
                         state == corvane::v1::FAILED
                             ? std::optional<std::string>(EngineError::Code::decoderFailed)
                             : std::nullopt);
}

// Does its checks on the caller's thread and registers last, so a refused start throws and no job
// exists. What needs the radio, the record files or a thread is left to the job's own thread,
// where a failure ends the job instead.
Job startDecodeJob(JobStore& jobs, const DecodeJobSupport& support, const corvane::v1::DecodeConfig& config,
                   const ClientContext& by, const std::optional<JobResumption>& resuming) {
    // A daemon with no decoder registry answers as if the decoder were not installed.
    auto installed = support.decoders ? support.decoders->find(config.decoder()) : std::nullopt;
    if (!installed)
        throw EngineError::decoderNotFound(config.decoder());
    const corvane::v1::DecoderInput& input = installed->manifest.input();
    if (input.mode() == corvane::v1::SLOT_ALIGNED)
        throw EngineError::unimplemented("slot-aligned decoder input");
    if (input.mode() == corvane::v1::SEGMENTED && input.signal() == corvane::v1::SIGNAL_IQ)
        throw EngineError::unimplemented("segmented IQ decoder input");
    checkCredential(support, installed->manifest.credential_provider());
    if (auto refusal = keyRefusal(*installed))
        throw *refusal;
    // A resumed job answers for its recorded creator.
    checkNotifyTarget(config.notify(), by.kind);
    // Branches off before frequency and device are looked at, since a recording needs neither.
    // `installed` is moved from here, which is fine only because this path returns.
    if (!config.source_uri().empty())
        return startSourceDecode(jobs, support, config, by, resuming, std::move(*installed));
    const auto& recipe = installed->manifest.recipe().frequencies_hz();
    // The config's frequency wins, then the recipe's first. With 0 in the config and a recipe of
    // 144800000 and 145825000 the job takes 144800000; with 433920000 in the config it takes that.
    // No recipe frequency leaves 0, which is refused below.
    const std::uint64_t frequencyHz = config.frequency_hz() != 0 ? config.frequency_hz()
                                      : recipe.empty()           ? 0
                                                                 : recipe[0];
    if (frequencyHz == 0)
        throw EngineError::invalidArgument(
            config.decoder() + " names no frequency of its own; say which with --freq", config.decoder());
    // Left empty when the config names no device. An ID that does not parse is refused, not
    // dropped, so a mistyped one cannot end up on some other radio.
    std::optional<engine::DeviceID> deviceID;
    if (!config.device_id().empty()) {
        deviceID = engine::DeviceID::fromString(config.device_id());
        if (!deviceID)
            throw EngineError::deviceNotFound(config.device_id());
    }
    // The registration reads the manifest, so it is built before `installed` is moved into
    // `decode`.
    JobRegistration registration = decodeRegistration(config, resuming, *installed);
    LiveDecode decode{config, std::move(*installed), frequencyHz, deviceID};
    return jobs.registerJob(std::move(registration), by,
                            [weak = jobs.weak_from_this(), support,
                             decode = std::move(decode)](std::stop_token stop, const JobID& id) {
                                const auto owner = weak.lock();
                                if (!owner)
                                    return;
                                // Segmented IQ was refused before registration, so the IQ path
                                // never has to cut segments.
                                if (decode.installed.manifest.input().signal() == corvane::v1::SIGNAL_IQ)
                                    runIQDecode(*owner, support, id, decode, stop);
                                else
                                    runAudioDecode(*owner, support, id, decode, stop);
                            });
}

// Binds the support into the function the store calls for decode jobs. That function owns its
// copy, and a job's thread function copies it again, so a job never refers back to this one's.
decltype(JobKinds::decode) decodeJobKind(DecodeJobSupport support) {
    return [support = std::move(support)](JobStore& jobs, const corvane::v1::DecodeConfig& config,
                                          const ClientContext& by,
                                          const std::optional<JobResumption>& resuming) {
        return startDecodeJob(jobs, support, config, by, resuming);
    };
}

} // namespace corvane::server
