// The decode kind: the checks of StartJob, and the set-up on the job's thread of a live decoder.

#include <exception>
#include <utility>
#include <variant>

#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/NotifyTargetCheck.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "CorvaneServer/Jobs/DecodeJobs.hpp"
#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/CaptureAllocator.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/EngineError.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

using corvane::v1::Job;
using engine::EngineError;
using engine::JobID;

namespace {

struct LiveDecode {
    corvane::v1::DecodeConfig config;
    DecoderRegistry::Installed installed;
    std::uint64_t frequencyHz = 0;
    std::optional<engine::DeviceID> deviceID;
};

void checkCredential(const DecodeJobSupport& support, const std::string& provider) {
    if (provider.empty())
        return;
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

void runAudioDecode(JobStore& jobs, const DecodeJobSupport& support, const JobID& id,
                    const LiveDecode& decode, const std::stop_token& stop) {
    const auto running = [&] {
        const auto job = jobs.job(id);
        return job && job->state() == corvane::v1::RUNNING;
    };
    // A job cancelled before its thread ran stays as the cancel left it.
    if (!running())
        return;
    const corvane::v1::DecoderManifest& manifest = decode.installed.manifest;
    if (!jobs.allocator()) {
        jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
        return;
    }
    const engine::ChannelRequest request{decode.frequencyHz, manifest.recipe().bandwidth_hz(),
                                         channelMode(manifest.recipe()), decode.deviceID,
                                         decode.config.take_over()};
    const engine::AllocationResult result = jobs.allocator()->allocate(request, id);
    if (const auto* declined = std::get_if<engine::Declined>(&result)) {
        jobs.finish(id, corvane::v1::FAILED, declined->reason, declined->code);
        return;
    }
    const auto* granted = std::get_if<std::shared_ptr<engine::ChannelLease>>(&result);
    if (!granted || !*granted) {
        jobs.finish(id, corvane::v1::FAILED, "no radio could be allocated", "NO_DEVICE");
        return;
    }
    const std::shared_ptr<engine::ChannelLease> lease = *granted;
    if (stop.stop_requested() || !running()) {
        lease->release();
        jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
        return;
    }

    std::uint64_t captureRate = 0;
    std::optional<engine::CaptureAnchor> anchor;
    if (const auto& session = jobs.session()) {
        if (const auto capture = session->captureEngine(lease->captureID())) {
            const auto snapshot = capture->snapshot();
            captureRate = snapshot.sampleRate;
            anchor = snapshot.anchor;
        }
    }
    std::shared_ptr<RecordWriter> writer;
    if (decode.config.keep() && support.store) {
        try {
            // Pruned first, so the job's own files are not what makes room.
            support.store->retain();
            writer = support.store->open(id, decode.config, manifest, lease->captureID(), anchor);
        } catch (const std::exception& error) {
            const auto* engineError = dynamic_cast<const EngineError*>(&error);
            lease->release();
            jobs.finish(id, corvane::v1::FAILED,
                        "the record store would not open: " + (engineError ? engineError->message() : error.what()),
                        EngineError::Code::internalError);
            return;
        }
    }
    std::shared_ptr<Notifier> notifier;
    if (decode.config.has_notify()) {
        notifier = std::make_shared<Notifier>(id.string(), decode.config.notify());
        if (!notifier->notifies())
            notifier.reset();
    }
    const std::weak_ptr<JobStore> weak = jobs.weak_from_this();
    DecodeRunner::Config config;
    config.jobID = id;
    config.installed = decode.installed;
    config.lease = lease;
    config.sink = support.records;
    config.predicate = decode.config.predicate();
    config.usage = jobs.usage();
    config.writer = writer;
    config.seq = writer ? writer->count() : 0;
    config.anchorOf = [session = std::weak_ptr<SessionStore>(jobs.session())](
                          const engine::CaptureID& capture) -> std::optional<engine::CaptureAnchor> {
        const auto store = session.lock();
        const auto engine = store ? store->captureEngine(capture) : nullptr;
        if (!engine)
            return std::nullopt;
        return engine->snapshot().anchor;
    };
    config.notifier = notifier;
    config.frequencyHz = decode.frequencyHz;
    config.captureRateHz = captureRate;
    config.tap =
        manifest.input().tap() == corvane::v1::TAP_DEMOD ? engine::AudioTap::demod : engine::AudioTap::audio;
    config.keep = decode.config.keep();
    config.credentials = support.credentials;
    config.onStatus = [weak, id](corvane::v1::JobState state, const std::string& detail) {
        if (const auto owner = weak.lock())
            setDecodeStatus(*owner, id, state, detail);
    };
    config.onFailure = [weak, id](const EngineError& error) {
        if (const auto owner = weak.lock())
            owner->finish(id, corvane::v1::FAILED, error.message(), error.code());
    };
    config.clock = support.clock;
    config.sleeper = support.sleeper;
    const auto runner = DecodeRunner::create(std::move(config));
    // The store keeps the runner only while the job is live; a cancel that came first finds none.
    if (!jobs.setDecodeRunner(id, runner)) {
        lease->release();
        if (writer)
            writer->close();
        if (notifier)
            notifier->finish();
        return;
    }
    runner->start();
    // A cancel that marked the thread before the runner was stored waits for the job to end.
    if (stop.stop_requested()) {
        runner->stop("cancelled");
        jobs.finish(id, corvane::v1::CANCELLED, "cancelled");
    }
}

} // namespace

void setDecodeStatus(JobStore& jobs, const JobID& id, corvane::v1::JobState state,
                     const std::string& detail) {
    jobs.setRecordStatus(id, state, detail,
                         state == corvane::v1::FAILED
                             ? std::optional<std::string>(EngineError::Code::decoderFailed)
                             : std::nullopt);
}

Job startDecodeJob(JobStore& jobs, const DecodeJobSupport& support, const corvane::v1::DecodeConfig& config,
                   const ClientContext& by, const std::optional<JobResumption>& resuming) {
    auto installed = support.decoders ? support.decoders->find(config.decoder()) : std::nullopt;
    if (!installed)
        throw EngineError::decoderNotFound(config.decoder());
    const corvane::v1::DecoderInput& input = installed->manifest.input();
    if (input.mode() == corvane::v1::SLOT_ALIGNED)
        throw EngineError::unimplemented("slot-aligned decoder input");
    if (input.mode() == corvane::v1::SEGMENTED && input.signal() == corvane::v1::SIGNAL_IQ)
        throw EngineError::unimplemented("segmented IQ decoder input");
    // Until segment cutting lands.
    if (input.mode() == corvane::v1::SEGMENTED)
        throw EngineError::unimplemented("segmented decoder input");
    checkCredential(support, installed->manifest.credential_provider());
    // A resumed job answers for its recorded creator.
    checkNotifyTarget(config.notify(), by.kind);
    if (!config.source_uri().empty()) {
        if (input.signal() == corvane::v1::SIGNAL_IQ)
            throw EngineError::unimplemented("an IQ decoder on a stored recording");
        // Until decoding stored recordings lands.
        throw EngineError::unimplemented("decoding a stored recording");
    }
    const auto& recipe = installed->manifest.recipe().frequencies_hz();
    const std::uint64_t frequencyHz = config.frequency_hz() != 0 ? config.frequency_hz()
                                      : recipe.empty()           ? 0
                                                                 : recipe[0];
    if (frequencyHz == 0)
        throw EngineError::invalidArgument(
            config.decoder() + " names no frequency of its own; say which with --freq", config.decoder());
    std::optional<engine::DeviceID> deviceID;
    if (!config.device_id().empty()) {
        deviceID = engine::DeviceID::fromString(config.device_id());
        if (!deviceID)
            throw EngineError::deviceNotFound(config.device_id());
    }
    // Until IQ decoding lands.
    if (input.signal() == corvane::v1::SIGNAL_IQ)
        throw EngineError::unimplemented("IQ decoder input");

    JobRegistration registration;
    if (resuming)
        registration.resumeAs(*resuming);
    *registration.job.mutable_decode() = config;
    if (config.keep())
        registration.job.add_result_uris("corv://records/" + registration.id.string());
    registration.keep = config.keep();
    registration.credentialProvider = installed->manifest.credential_provider();
    LiveDecode decode{config, std::move(*installed), frequencyHz, deviceID};
    return jobs.registerJob(std::move(registration), by,
                            [weak = jobs.weak_from_this(), support,
                             decode = std::move(decode)](std::stop_token stop, const JobID& id) {
                                if (const auto owner = weak.lock())
                                    runAudioDecode(*owner, support, id, decode, stop);
                            });
}

decltype(JobKinds::decode) decodeJobKind(DecodeJobSupport support) {
    return [support = std::move(support)](JobStore& jobs, const corvane::v1::DecodeConfig& config,
                                          const ClientContext& by,
                                          const std::optional<JobResumption>& resuming) {
        return startDecodeJob(jobs, support, config, by, resuming);
    };
}

} // namespace corvane::server
