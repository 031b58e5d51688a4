// StreamRegistry::subscribe: checks a request, attaches its producer and registers the stream.

#include <cmath>
#include <utility>

#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/Bulk/Registry/SubscriptionDefaults.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

// The stream's place in `pending` for as long as subscribe runs, however it leaves.
class StreamRegistry::PendingEntry {
public:
    // Takes the registry's mutex, as the destructor and hangsOn do, so none of them may run while
    // the caller holds it: std::mutex cannot be locked twice by one thread.
    PendingEntry(StreamRegistry& registry, const engine::StreamID& id) : registry_(registry), id_(id) {
        std::lock_guard lock(registry_.mutex_);
        registry_.pending_[id_] = Pending{};
    }
    ~PendingEntry() {
        std::lock_guard lock(registry_.mutex_);
        registry_.pending_.erase(id_);
        // The mark goes together with the entry, on success and on a throw alike. Otherwise marks
        // would pile up for ids that are never registered.
        registry_.abandoned_.erase(id_);
    }
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;

    // Names what a teardown has to match. subscribe calls it with the channel alone before the
    // lookup, and again once the capture is known. A mark set between the two calls survives,
    // because it lives in abandoned_ and not in the entry overwritten here.
    void hangsOn(const std::optional<engine::CaptureID>& captureID,
                 const std::optional<engine::ChannelID>& channelID) {
        std::lock_guard lock(registry_.mutex_);
        Pending& pending = registry_.pending_[id_];
        pending.captureID = captureID;
        pending.channelID = channelID;
    }

private:
    StreamRegistry& registry_;
    const engine::StreamID id_;
};

namespace {

// Four bytes a bin whichever bin format was chosen: 1024 bins take 4096 bytes a slot.
constexpr std::int64_t fftSlotBytes(std::int64_t bins) {
    return bins * 4;
}

engine::DeliveryPolicy ladderPolicy(bool gapMarked) {
    return gapMarked ? engine::DeliveryPolicy::gapMarked : engine::DeliveryPolicy::latestWins;
}

BulkSubscription::Source iqSource(const engine::StreamID& id,
                                  const std::shared_ptr<engine::CaptureEngine>& capture,
                                  std::uint64_t captureRate, const v1::IqParams& want,
                                  v1::StreamDescriptor& descriptor) {
    // Checked before anything is attached, so a refused request leaves no tap on the capture.
    SubscriptionDefaults::checkIQ(want, captureRate, capture->id().string());
    // A CF32 sample is two 32-bit floats, eight bytes, so a slot has room for one DSP block.
    auto ring = std::make_shared<FrameRing>(FrameRing::defaultSlots, engine::CaptureDSPCore::blockSize * 8);
    // The tap carries the stream's id because close() passes that same id to removeTap.
    auto tap = std::make_shared<IQFrameTap>(id, ring);
    capture->addTap(tap);
    v1::IqParams& iq = *descriptor.mutable_iq();
    // checkIQ let through only 0 or this very rate, so the answer never contradicts what was
    // asked.
    iq.set_sample_rate(captureRate);
    iq.set_format(v1::CF32);
    return BulkSubscription::IQSource{std::move(ring), std::move(tap), capture};
}

// Bins, rate and looks are answered from the subscription the spectrum returns, not from the
// request, so the client learns what it really gets. The ring and the sink are built first because
// rows may arrive as soon as the subscription exists.
BulkSubscription::Source captureFFTSource(const std::shared_ptr<engine::CaptureEngine>& capture,
                                          const v1::FftParams& want, SubscriptionDefaults::FFTFormat format,
                                          bool gapMarked, v1::StreamDescriptor& descriptor) {
    const SubscriptionDefaults::CaptureFFT fft = SubscriptionDefaults::captureFFT(want);
    auto ring = std::make_shared<FrameRing>(FrameRing::defaultSlots, fftSlotBytes(fft.bins));
    auto sink = std::make_shared<FFTFrameSink>(ring, format.u8, fft.bins);
    const engine::SpectrumSubscription subscription = capture->spectrum().subscribe(
        fft.bins, fft.rowsPerSecond, fft.accumulation, ladderPolicy(gapMarked), sink);
    v1::FftParams& out = *descriptor.mutable_fft();
    out.set_bins(static_cast<std::uint32_t>(subscription.actualBins));
    out.set_bin_format(static_cast<v1::FftBinFormat>(format.wire));
    out.set_rows_per_second(subscription.actualRate);
    out.set_accumulation(static_cast<v1::FftAccumulation>(fft.accumulationWire));
    out.set_looks_per_row(static_cast<std::uint32_t>(subscription.looksPerRow));
    out.set_tap(v1::TAP_AUDIO);
    return BulkSubscription::FFTSource{std::move(ring), subscription, capture, std::move(sink)};
}

// Builds the chain from its far end: the ring, the row sink that fills it, then the spectrum sink
// that feeds the row sink. Only the finished chain is attached to the channel.
BulkSubscription::Source subscribeAudioSpectrum(const std::shared_ptr<engine::ChannelEngine>& channel,
                                                const v1::FftParams& want,
                                                SubscriptionDefaults::FFTFormat format,
                                                v1::StreamDescriptor& descriptor) {
    const std::string channelID = channel->id().string();
    const SubscriptionDefaults::ChannelFFT fft =
        SubscriptionDefaults::channelFFT(want, channelID, channel->config().mode, channel->audioRate());
    // Read again after channelFFT tested its own reading. This one value serves both the sink and
    // the descriptor, so the two agree even if the channel changes later.
    const std::uint32_t audioRate = channel->audioRate();
    if (audioRate == 0) // the channel was rebuilt meanwhile
        throw EngineError::invalidArgument("the channel has no audio rate yet; retry once it is running",
                                           channelID);
    auto ring = std::make_shared<FrameRing>(FrameRing::defaultSlots, fftSlotBytes(fft.bins));
    auto rows = std::make_shared<FFTFrameSink>(ring, format.u8, fft.bins);
    auto sink = std::make_shared<engine::AudioSpectrumSink>(engine::SinkID(), fft.tap, fft.bins,
                                                            fft.rowsPerSecond, audioRate, rows);
    channel->attach(sink);
    v1::FftParams& out = *descriptor.mutable_fft();
    out.set_bins(static_cast<std::uint32_t>(fft.bins));
    out.set_bin_format(static_cast<v1::FftBinFormat>(format.wire));
    out.set_rows_per_second(fft.rowsPerSecond);
    // Fixed values: a channel's rows are answered as snapshots of one look, whatever accumulation
    // was asked for.
    out.set_accumulation(v1::ROW_SNAPSHOT);
    out.set_looks_per_row(1);
    out.set_tap(want.tap());
    // Replaces the capture's centre and span set by subscribe. The spectrum of real audio runs
    // from 0 to half the rate: at 48000 Hz the centre is 12000 and the span 24000.
    descriptor.set_center_hz(audioRate / 4);
    descriptor.set_span_hz(audioRate / 2);
    return BulkSubscription::AudioSpectrumSource{std::move(ring), std::move(sink), channel};
}

BulkSubscription::Source audioSource(const std::shared_ptr<engine::ChannelEngine>& channel,
                                     std::uint64_t captureRate, const v1::AudioParams& want,
                                     v1::StreamDescriptor& descriptor) {
    const engine::ChannelConfig config = channel->config();
    // Refuses a bad format, rate or tap combination before the sink is attached, so nothing has to
    // be undone.
    const SubscriptionDefaults::Audio audio =
        SubscriptionDefaults::audio(want, channel->id().string(), config.mode, channel->audioRate());
    auto source = std::make_shared<AudioFrameSource>(captureRate, channel->audioRate(), audio.tap);
    channel->attach(source->sink());
    v1::AudioParams& out = *descriptor.mutable_audio();
    out.set_sample_rate(channel->audioRate());
    out.set_format(static_cast<v1::AudioSampleFormat>(audio.formatWire));
    out.set_tap(want.tap());
    // Read again once the sink is attached, since mode and bandwidth may have changed after the
    // check. The deviation is derived from both and rounded to whole hertz.
    const engine::ChannelConfig now = channel->config();
    out.set_full_scale_deviation_hz(static_cast<std::uint32_t>(
        std::llround(engine::DemodulatorFactory::fullScaleDeviationHz(now.mode, now.bandwidthHz))));
    return BulkSubscription::AudioSource{std::move(source), channel};
}

// Two rates are at work. Rows come in at the ladder's top rate and feed the accumulator, while the
// sink gets an emit interval worked out from the row rate the client is answered.
BulkSubscription::Source persistenceSource(const std::shared_ptr<engine::CaptureEngine>& capture,
                                           std::uint64_t captureRate, const v1::PersistenceParams& want,
                                           bool gapMarked, v1::StreamDescriptor& descriptor) {
    const SubscriptionDefaults::Persistence p = SubscriptionDefaults::persistence(want);
    auto accumulator = std::make_shared<engine::PersistenceAccumulator>(p.bins, p.levels, p.floorDB,
                                                                        p.rangeDB, p.halfLifeRows);
    // Two bytes a cell: the default 256 bins by 32 levels need 16384 bytes a slot.
    auto ring = std::make_shared<FrameRing>(FrameRing::defaultSlots, p.bins * p.levels * 2);
    auto sink = std::make_shared<PersistenceFrameSink>(
        ring, std::move(accumulator), SubscriptionDefaults::emitInterval(captureRate, p.rowsPerSecond));
    const engine::SpectrumSubscription subscription =
        capture->spectrum().subscribe(p.bins, engine::DefaultSpectrumLadder::maxRowsPerSecond,
                                      engine::SpectrumAccumulation::snapshot, ladderPolicy(gapMarked), sink);
    v1::PersistenceParams& out = *descriptor.mutable_persistence();
    out.set_bins(static_cast<std::uint32_t>(subscription.actualBins));
    out.set_levels(static_cast<std::uint32_t>(p.levels));
    out.set_floor_db(want.floor_db());
    out.set_range_db(want.range_db());
    out.set_half_life_seconds(p.halfLifeSeconds);
    out.set_rows_per_second(p.rowsPerSecond);
    return BulkSubscription::PersistenceSource{std::move(ring), subscription, capture, std::move(sink)};
}

} // namespace

// Runs the checks that need no engine first, then finds the channel or capture, attaches the
// producer and registers the stream. The descriptor is filled along the way, and the source
// builders add their part or overwrite the general values. A throw on the way out still removes
// the pending entry.
v1::StreamDescriptor StreamRegistry::subscribe(const v1::SubscribeRequest& request) {
    SubscriptionDefaults::checkLiveStart(request);
    const SubscriptionDefaults::Policy policy = SubscriptionDefaults::policy(request.policy());

    const engine::StreamID id;
    v1::StreamDescriptor descriptor;
    descriptor.set_stream_id(id.string());
    descriptor.set_kind(request.kind());
    descriptor.set_policy(static_cast<v1::DeliveryPolicy>(policy.wire));
    descriptor.set_grpc(true);

    // Without this test an unset source would go down the capture branch, which takes every source
    // that is not a channel.
    if (request.source_case() == v1::SubscribeRequest::SOURCE_NOT_SET)
        throw EngineError::invalidArgument("source is required");
    // Has to live past registerStream, which looks for the mark that this object's destructor
    // erases.
    PendingEntry pendingEntry(*this, id);

    const bool channelSource = request.source_case() == v1::SubscribeRequest::kChannelId;
    std::shared_ptr<engine::ChannelEngine> channel;
    std::optional<engine::ChannelID> channelID;
    engine::CaptureID captureID;
    if (channelSource) {
        channelID = engine::ChannelID::fromString(request.channel_id());
        // Entered before the lookup, so a teardown of the channel while the lookup runs already
        // leaves its mark.
        if (channelID)
            pendingEntry.hangsOn(std::nullopt, channelID);
        // A malformed id ends in the same error as an unknown one.
        channel = channelID ? engines_->channelEngine(*channelID) : nullptr;
        if (!channel)
            throw EngineError::channelNotFound(request.channel_id());
        captureID = channel->captureID();
    } else {
        const auto parsed = engine::CaptureID::fromString(request.capture_id());
        if (!parsed || !engines_->captureEngine(*parsed))
            throw EngineError::captureNotFound(request.capture_id());
        captureID = *parsed;
    }
    // From here a teardown of the capture marks the stream too, also when it was asked for through
    // a channel.
    pendingEntry.hangsOn(captureID, channelID);

    // Looked up again although the capture branch has just done so. A teardown that ran before the
    // entry named the capture left no mark, so this second look is what can notice that the
    // capture is gone.
    const std::shared_ptr<engine::CaptureEngine> capture = engines_->captureEngine(captureID);
    if (!capture)
        throw EngineError::captureNotFound(captureID.string());
    // One snapshot gives the centre, the span and the rate passed to the source builders, so they
    // describe the same moment.
    const engine::CaptureSnapshot snapshot = capture->snapshot();
    descriptor.set_center_hz(snapshot.centerHz);
    descriptor.set_span_hz(snapshot.sampleRate);

    BulkSubscription::Source source;
    switch (request.kind()) {
    case v1::IQ:
        source = iqSource(id, capture, snapshot.sampleRate, request.iq(), descriptor);
        break;
    case v1::FFT: {
        const SubscriptionDefaults::FFTFormat format = SubscriptionDefaults::fftFormat(request.fft());
        // The same kind means two things: through a channel it is the spectrum of that channel's
        // audio, otherwise that of the capture. Only the capture's spectrum takes the delivery
        // policy.
        source = channelSource
                     ? subscribeAudioSpectrum(channel, request.fft(), format, descriptor)
                     : captureFFTSource(capture, request.fft(), format, policy.gapMarked, descriptor);
        break;
    }
    case v1::AUDIO:
        if (!channelSource)
            throw EngineError::invalidArgument("audio streams are channel-scoped", captureID.string());
        source = audioSource(channel, snapshot.sampleRate, request.audio(), descriptor);
        break;
    case v1::PERSISTENCE:
        if (channelSource)
            throw EngineError::invalidArgument("persistence streams are capture-scoped", channelID->string());
        source = persistenceSource(capture, snapshot.sampleRate, request.persistence(), policy.gapMarked,
                                   descriptor);
        break;
    case v1::DECODED:
        // Reached only after the source was found, so an unknown capture or channel is reported
        // before this.
        throw EngineError::unimplemented("decoded streams");
    default:
        throw EngineError::invalidArgument("stream kind is required");
    }

    auto subscription =
        std::make_shared<BulkSubscription>(id, descriptor, captureID, channelID, std::move(source));
    registerStream(subscription, channelSource);
    return descriptor;
}

// The producer is already running at this point, so on failure the stream has to be closed here;
// it is in no map where another path could find it.
void StreamRegistry::registerStream(const std::shared_ptr<BulkSubscription>& subscription,
                                    bool channelSource) {
    bool tornDown = false;
    {
        std::lock_guard lock(mutex_);
        // Looking for the mark and entering the stream share one lock. A teardown therefore comes
        // either before, and its mark is seen here, or after, and it finds the stream in subs_.
        tornDown = abandoned_.contains(subscription->id());
        if (!tornDown)
            subs_[subscription->id()] = Registered{subscription, 0};
    }
    if (tornDown) {
        // Passing channelSource takes the tap off a channel's IQ stream even when it was the
        // capture that went.
        closeTornDown(*subscription, channelSource);
        if (channelSource)
            throw EngineError::channelNotFound(subscription->channelID()->string());
        throw EngineError::captureNotFound(subscription->captureID().string());
    }
    // Zero matches the leave count of a new stream, so one that no reader ever opens is closed
    // after reapAfter.
    armReaper(subscription->id(), 0);
}

} // namespace corvane::server
