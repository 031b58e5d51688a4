/*
 * Opens bulk streams in two steps and hands each out as a Subscription. The helpers for FFT rows,
 * persistence and audio only build a request; all of them end in Client::Subscribe, which asks the
 * daemon for a descriptor and then opens the frame stream by the id in it. Frames reach the caller
 * through the ServerStream's queue, which that stream's own thread fills. Err looks at the queue's
 * final result without blocking on the stream, and Close cancels the stream and then tells the
 * daemon.
 */
#include "pkg/corvane/Subscription.hpp"

#include <chrono>

namespace corvane::tools {

Subscription::Subscription(v1::StreamDescriptor descriptor, std::unique_ptr<ServerStream<v1::Frame>> frames,
                           std::shared_ptr<Client> client)
    : Descriptor(std::move(descriptor)), frames_(std::move(frames)), client_(std::move(client)) {}

// errRead_ is needed beside err_ because an empty err_ has two meanings: the stream still runs, or
// it ended cleanly. The lock covers both fields, so concurrent callers see them change together.
MaybeError Subscription::Err() {
    std::lock_guard lock(mu_);
    if (errRead_) {
        return err_;
    }
    // The outer optional says whether the queue has its final result yet; the value inside is that
    // result and may itself be none. While the outer one is empty nothing is stored, and the next
    // call looks again.
    if (auto final = frames_->queue().final()) {
        errRead_ = true;
        err_ = *final;
    }
    return err_;
}

// The returned status is that of the Unsubscribe call alone; how the stream itself ended is left
// to Err. The cancel comes first, so local reading is told to stop even if the daemon does not
// answer.
Status Subscription::Close() {
    frames_->cancel();
    // An empty parent gives this call its full 2 seconds, whatever has happened to the context the
    // stream was opened under.
    auto fresh = WithTimeout(Context(), std::chrono::seconds(2));
    v1::StreamRef ref;
    ref.set_stream_id(Descriptor.stream_id());
    auto r = client_->call<v1::Empty>(fresh.first, [&](grpc::ClientContext* cc, v1::Empty* out) {
        return client_->BulkStub().Unsubscribe(cc, ref, out);
    });
    return Status(r.maybeError());
}

namespace {

// The part shared by capture and channel spectra. It sets no source, so the caller must add a
// capture id or a channel id before subscribing.
v1::SubscribeRequest fftRequest(uint32_t bins, double rowsPerSecond, v1::FftBinFormat format) {
    v1::SubscribeRequest req;
    req.set_kind(v1::FFT);
    req.set_policy(v1::GAP_MARKED);
    auto* fft = req.mutable_fft();
    fft->set_bins(bins);
    fft->set_bin_format(format);
    fft->set_rows_per_second(rowsPerSecond);
    return req;
}

} // namespace

// The descriptor call must come first, since the stream is addressed by the id it returns. An
// error in either call is returned as it is, and a Subscription exists only when both succeeded.
Result<std::unique_ptr<Subscription>> Client::Subscribe(const Context& ctx,
                                                        const v1::SubscribeRequest& request) {
    // Works on a copy because the caller's request is const and two fields may change. The
    // transport is overwritten whatever the caller chose, as the frames are read below through the
    // gRPC Stream call.
    v1::SubscribeRequest req = request;
    req.set_transport(v1::GRPC);
    // A start given by the caller is kept; only a request without one begins live.
    if (!req.has_start()) {
        req.mutable_start()->set_live(true);
    }
    auto descriptor =
        call<v1::StreamDescriptor>(ctx, [&](grpc::ClientContext* cc, v1::StreamDescriptor* out) {
            return bulk_->Subscribe(cc, req, out);
        });
    if (!descriptor.ok()) {
        return descriptor.error();
    }
    v1::StreamRef ref;
    ref.set_stream_id(descriptor->stream_id());
    // The same ctx governs the descriptor call and the stream, so cancelling it after this method
    // has returned also ends the frames. The reference is captured by copy and does not depend on
    // this frame.
    auto frames = stream<v1::Frame>(ctx, kFrameQueueCapacity,
                                    [this, ref](grpc::ClientContext* cc) { return bulk_->Stream(cc, ref); });
    if (!frames.ok()) {
        return frames.error();
    }
    // The descriptor is moved only here, after its id has been used. shared_from_this requires the
    // client to be owned by a shared_ptr and throws otherwise; the Subscription keeps that
    // ownership for the call made in Close.
    return std::make_unique<Subscription>(std::move(descriptor.value()), std::move(frames.value()),
                                          shared_from_this());
}

Result<std::unique_ptr<Subscription>> Client::SubscribeFFT(const Context& ctx, const std::string& captureID,
                                                           uint32_t bins, double rowsPerSecond,
                                                           v1::FftBinFormat format) {
    return SubscribeFFTAccumulated(ctx, captureID, bins, rowsPerSecond, format, v1::ROW_SNAPSHOT);
}

// The id goes into the capture field, so the rows describe a capture; SubscribeAudioSpectrum uses
// the same request with a channel id instead.
Result<std::unique_ptr<Subscription>> Client::SubscribeFFTAccumulated(const Context& ctx,
                                                                      const std::string& captureID,
                                                                      uint32_t bins, double rowsPerSecond,
                                                                      v1::FftBinFormat format,
                                                                      v1::FftAccumulation accumulation) {
    v1::SubscribeRequest req = fftRequest(bins, rowsPerSecond, format);
    req.set_capture_id(captureID);
    req.mutable_fft()->set_accumulation(accumulation);
    return Subscribe(ctx, req);
}

// Sets the tap inside the FFT options and leaves the accumulation unset, unlike the capture
// variant.
Result<std::unique_ptr<Subscription>>
Client::SubscribeAudioSpectrum(const Context& ctx, const std::string& channelID, uint32_t bins,
                               double rowsPerSecond, v1::FftBinFormat format, v1::AudioTap tap) {
    v1::SubscribeRequest req = fftRequest(bins, rowsPerSecond, format);
    req.set_channel_id(channelID);
    req.mutable_fft()->set_tap(tap);
    return Subscribe(ctx, req);
}

// Does not use fftRequest: this kind has its own option block and the LATEST_WINS policy, where
// FFT rows ask for GAP_MARKED.
Result<std::unique_ptr<Subscription>>
Client::SubscribePersistence(const Context& ctx, const std::string& captureID, uint32_t bins, uint32_t levels,
                             double floorDB, double rangeDB, double halfLifeSeconds, double rowsPerSecond) {
    v1::SubscribeRequest req;
    req.set_capture_id(captureID);
    req.set_kind(v1::PERSISTENCE);
    req.set_policy(v1::LATEST_WINS);
    auto* p = req.mutable_persistence();
    p->set_bins(bins);
    p->set_levels(levels);
    p->set_floor_db(floorDB);
    p->set_range_db(rangeDB);
    p->set_half_life_seconds(halfLifeSeconds);
    p->set_rows_per_second(rowsPerSecond);
    return Subscribe(ctx, req);
}

Result<std::unique_ptr<Subscription>> Client::SubscribeAudio(const Context& ctx, const std::string& channelID,
                                                             uint32_t sampleRate,
                                                             v1::AudioSampleFormat format) {
    return SubscribeAudioTap(ctx, channelID, sampleRate, format, v1::TAP_AUDIO);
}

// No policy is set here, so the request carries the protocol's default value, unlike the FFT and
// persistence requests.
Result<std::unique_ptr<Subscription>>
Client::SubscribeAudioTap(const Context& ctx, const std::string& channelID, uint32_t sampleRate,
                          v1::AudioSampleFormat format, v1::AudioTap tap) {
    v1::SubscribeRequest req;
    req.set_channel_id(channelID);
    req.set_kind(v1::AUDIO);
    auto* a = req.mutable_audio();
    a->set_sample_rate(sampleRate);
    a->set_format(format);
    a->set_tap(tap);
    return Subscribe(ctx, req);
}

} // namespace corvane::tools
