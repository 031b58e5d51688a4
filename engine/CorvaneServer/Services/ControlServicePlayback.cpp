/*
 * Turns playback requests into calls on the session store, which does the actual playing. A start
 * request passes through startPlayback: its URI is resolved to a recording and one part, an
 * optional span of capture samples is converted to audio frames by frameRange, and the volume is
 * limited, all before the store is called, so a refused request starts nothing. Stop and pause
 * parse the playback id and hand it on. Refusals are thrown inside the callback given to runUnary,
 * whose status each handler returns.
 */
#include <cmath>

#include "CorvaneServer/Recording/PartCaptureRate.hpp"
#include "CorvaneServer/Recording/PlaybackRange.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Services/ControlService.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

// A text that is no id at all gets the same error as an unknown sink, with the text as given.
engine::PlaybackID playbackID(const std::string& text) {
    const auto id = engine::PlaybackID::fromString(text);
    if (!id)
        throw EngineError::sinkNotFound(text);
    return *id;
}

// Half-open, for error texts: 5 and 9 give "5..<9", so 9 itself is outside.
std::string range(std::uint64_t lo, std::uint64_t hi) {
    return std::to_string(lo) + "..<" + std::to_string(hi);
}

// Absent plays at 1; the rest is limited to 0...1. NaN is refused: it would pass any clamp.
double checkedVolume(const v1::StartPlaybackRequest& request) {
    // Presence is tested rather than the value, so an explicit 0 stays silent instead of becoming
    // 1.
    if (!request.has_volume())
        return 1.0;
    const double volume = request.volume();
    if (std::isnan(volume))
        throw EngineError::invalidArgument("volume must be a number", "volume");
    if (!(volume >= 0.0))
        return 0.0;
    return volume > 1.0 ? 1.0 : volume;
}

// The frames of `part` that capture samples [lo, hi) cover. Throws the range texts.
PlaybackRange frameRange(const v1::StartPlaybackRequest& request, const RecordingManifest& manifest,
                         const RecordingPart& part, const std::string& directory) {
    const auto& uri = request.resource_uri();
    const auto n = std::to_string(part.part);
    // A bound of 0 counts as not given and falls back to the part's own edge: with a part holding
    // 1000..<9000, start 0 and end 4000 mean 1000..<4000.
    const std::uint64_t lo = request.start_sample() != 0 ? request.start_sample() : part.startSample;
    const std::uint64_t hi = request.end_sample() != 0 ? request.end_sample() : part.endSample;
    // Also keeps the unsigned subtraction in frame below from wrapping, since neither bound can
    // lie before the part's start.
    if (lo < part.startSample || hi > part.endSample || !(lo < hi))
        throw EngineError::invalidArgument("samples " + range(lo, hi) + " are not a range inside part " + n +
                                               ", which holds samples " +
                                               range(part.startSample, part.endSample),
                                           uri);
    double rate = partCaptureRate(part, manifest, directory);
    // Fallback when no capture rate is known: 4,096,000 capture samples over 96,000 audio samples
    // at 48,000 Hz give 2,048,000 per second.
    if (!(rate > 0) && part.samples > 0)
        rate = static_cast<double>(part.endSample - part.startSample) / static_cast<double>(part.samples) *
               static_cast<double>(manifest.sampleRate);
    // The negated comparison refuses NaN as well as zero and negative rates. An audio rate of 0
    // would place every sample at frame 0.
    if (!(rate > 0) || manifest.sampleRate == 0)
        throw EngineError::invalidArgument("part " + n + " gives no rate to place a range in", uri);
    // Scales the distance from the part's start by audio rate over capture rate, to the nearest
    // frame: at 48,000 and 2,048,000, sample 1,024,000 of the part is frame 24,000. The result is
    // capped at the part's length, as rounding or an inexact rate can overshoot it.
    const auto frame = [&](std::uint64_t sample) {
        const double exact =
            static_cast<double>(manifest.sampleRate) * static_cast<double>(sample - part.startSample) / rate;
        const long long rounded = std::llround(exact);
        return std::min(part.samples, rounded < 0 ? 0 : static_cast<std::uint64_t>(rounded));
    };
    const auto from = frame(lo), to = frame(hi);
    // At those rates a frame spans about 43 capture samples, so the part's first 10 samples round
    // to frame 0 at both ends and are refused.
    if (from == to)
        throw EngineError::invalidArgument(
            "samples " + range(lo, hi) + " are shorter than one frame of part " + n + "'s audio", uri);
    return PlaybackRange{lo, hi, FrameRange{from, to}};
}

} // namespace

ControlService::ControlService(std::shared_ptr<SessionStore> store,
                               std::shared_ptr<RecordingStore> recordings)
    : ControlService(std::move(store)) {
    // Set in the body because a delegating constructor can't initialize members itself. While
    // recordings_ is null, startPlayback answers each recording as an unknown job.
    recordings_ = std::move(recordings);
}

grpc::Status ControlService::StartPlayback(grpc::ServerContext* context,
                                           const v1::StartPlaybackRequest* request, v1::Playback* response) {
    return runUnary(*store_, context,
                    [&](const ClientContext& client) { *response = startPlayback(*request, client); });
}

grpc::Status ControlService::StopPlayback(grpc::ServerContext* context,
                                          const v1::StopPlaybackRequest* request, v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        store_->stopPlaybackChecked(playbackID(request->playback_id()), client);
    });
}

grpc::Status ControlService::SetPlaybackPaused(grpc::ServerContext* context,
                                               const v1::SetPlaybackPausedRequest* request,
                                               v1::Playback* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        *response = store_->setPlaybackPaused(playbackID(request->playback_id()), request->paused(), client);
    });
}

v1::Playback ControlService::startPlayback(const v1::StartPlaybackRequest& request,
                                           const ClientContext& client) {
    const auto& uri = request.resource_uri();
    const auto parsed = ResourceURI::parse(uri);
    if (!parsed || parsed->kind != ResourceURI::Kind::recording)
        throw EngineError::invalidArgument(
            uri +
                " is not a recording; playback takes corv://recordings/<id> or corv://recordings/<id>/<part>",
            uri);
    const auto& jobID = parsed->id;
    const auto manifest = recordings_ ? recordings_->manifest(jobID) : std::nullopt;
    if (!manifest)
        throw EngineError::jobNotFound(jobID);
    if (manifest->kind == "iq")
        throw EngineError::invalidArgument(
            jobID + " is an IQ recording: those are tuned rather than played. Attach it as a device instead",
            uri);

    // A URI without a part plays the first one the manifest lists, which need not be number 1.
    const std::int64_t n = parsed->part              ? *parsed->part
                           : manifest->parts.empty() ? 1
                                                     : manifest->parts.front().part;
    const auto path = recordings_->localPath(jobID, n);
    const auto* part = manifest->findPart(n);
    // Both are needed: the path to play from and the manifest entry that frameRange measures
    // against.
    if (!path || part == nullptr)
        throw EngineError::invalidArgument(jobID + " has no part " + std::to_string(n), uri);

    std::optional<PlaybackRange> playRange;
    // One bound is enough to ask for a range. With both at 0 the store receives no range at all.
    if (request.start_sample() != 0 || request.end_sample() != 0)
        playRange = frameRange(request, *manifest, *part, recordings_->directory() + "/" + jobID);
    const double volume = checkedVolume(request);
    const std::optional<std::string> device =
        request.audio_device_uid().empty() ? std::nullopt : std::optional(request.audio_device_uid());
    // The URI is rebuilt with the resolved part number, so the store is told which part plays even
    // if the request named only the recording.
    return store_->startPlayback(*path, recordingURI(jobID, n), volume, device, playRange, client);
}

} // namespace corvane::server
