// The daemon's record sources: a channel's audio through a frame source on its sink, and a capture's
// IQ through a frame ring on a tap; the capture's anchor, level and gaps come from the session.

#include "CorvaneServer/Jobs/RecordSources.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/Capture/CaptureGapLog.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/ULID.hpp"

namespace corvane::server {

namespace {

// What both sources ask of the session about the lease's capture.
class CaptureLookups {
public:
    // Each lookup asks the session for the capture engine again instead of keeping it, so once the
    // session no longer has the capture the answers turn empty or null, and callers must expect
    // that at any time.
    CaptureLookups(std::shared_ptr<SessionStore> session, engine::CaptureID captureID)
        : session_(std::move(session)), captureID_(std::move(captureID)) {}

    std::optional<engine::CaptureSnapshot> snapshot() const {
        const auto engine = session_->captureEngine(captureID_);
        if (!engine)
            return std::nullopt;
        return engine->snapshot();
    }
    std::shared_ptr<engine::CaptureGapLog> gapLog() const {
        const auto engine = session_->captureEngine(captureID_);
        return engine ? engine->core()->gaps() : nullptr;
    }
    std::optional<engine::CaptureLevelPublication> level() const {
        const auto engine = session_->captureEngine(captureID_);
        if (!engine)
            return std::nullopt;
        return engine->core()->level().read();
    }

protected:
    const std::shared_ptr<SessionStore> session_;
    const engine::CaptureID captureID_;
};

// Audio flows from the channel engine into the sink of frames_, and the reader waits on wake() and
// drains it with next(). Construction already subscribes to telemetry, but no audio arrives before
// open(). close() stops both flows, and release() gives up the lease as a separate step.
class ChannelRecordSource final : public RecordSource, private CaptureLookups {
public:
    // The base class is initialised first, so the capture ID is read from the lease before lease_
    // takes the pointer over.
    ChannelRecordSource(std::shared_ptr<engine::ChannelLease> lease, std::shared_ptr<SessionStore> session,
                        std::uint64_t captureRate, std::uint32_t audioRate)
        : CaptureLookups(std::move(session), lease->captureID()), lease_(std::move(lease)),
          engine_(lease_->engine()), frames_(captureRate, audioRate, engine::AudioTap::audio,
                                             audioRecordRingSamples(captureRate, audioRate)),
          telemetry_(engine_->telemetrySubscription()) {}
    // Closing here as well means a source dropped without close() does not leave its sink attached
    // to the engine.
    ~ChannelRecordSource() override { close(); }

    std::string captureID() const override { return captureID_.string(); }
    void open() override {
        engine_->attach(frames_.sink());
        attached_ = true;
    }
    WakeStream& wake() override { return frames_.poke(); }
    // The swap hands the payload over without copying it and leaves the caller's former buffer in
    // scratch_. The frame's other fields are plain copies.
    bool next(Frame& into) override {
        if (!frames_.next(false, scratch_))
            return false;
        into.payload.swap(scratch_.payload);
        into.sampleStart = scratch_.sampleStart;
        into.sampleCount = scratch_.sampleCount;
        into.droppedSamples = scratch_.droppedSamples;
        return true;
    }
    // A wait of zero makes this a poll, so the thread that drains the audio is not held up by a
    // quiet telemetry stream.
    std::optional<engine::ChannelTelemetry> telemetry() override {
        return telemetry_.pop(std::chrono::milliseconds(0));
    }
    // The session is asked first, because engine_ is held here and would still report a state
    // after the channel has left the session. A channel that exists but is not active is only
    // outside, which may pass.
    Coverage coverage() override {
        if (!session_->channelEngine(lease_->channelID()))
            return Coverage::gone;
        return engine_->state() == engine::ChannelState::active ? Coverage::covered : Coverage::outside;
    }
    std::optional<engine::CaptureSnapshot> snapshot() override { return CaptureLookups::snapshot(); }
    std::shared_ptr<engine::CaptureGapLog> gapLog() override { return CaptureLookups::gapLog(); }
    std::optional<engine::CaptureLevelPublication> level() override { return CaptureLookups::level(); }
    // May be called repeatedly: attached_ is cleared before the detach, so the sink is detached
    // once, and not at all if open() did not run. The sink comes off before the wake stream
    // finishes, so the engine is no longer feeding a stream that has ended.
    void close() override {
        if (attached_) {
            attached_ = false;
            engine_->detach(frames_.sink()->id());
        }
        frames_.poke().finish();
        telemetry_.cancel();
    }
    void release() override { lease_->release(); }

private:
    // Members are initialised in the order they are declared: engine_ is read from lease_, and
    // telemetry_ from engine_, so these lines must keep their order.
    const std::shared_ptr<engine::ChannelLease> lease_;
    const std::shared_ptr<engine::ChannelEngine> engine_;
    AudioFrameSource frames_;
    engine::ChannelTelemetrySubscription telemetry_;
    AudioFrameSource::Frame scratch_;
    bool attached_ = false;
};

// Works like the channel source, but a tap on the capture fills a ring of fixed slots, and the
// reader pops one slot at a time.
class CaptureIQRecordSource final : public RecordSource, private CaptureLookups {
public:
    // The ring comes before the tap, which shares it and writes into it. The tap gets a fresh
    // stream ID, and close() uses the tap's ID to remove it.
    CaptureIQRecordSource(std::shared_ptr<engine::CaptureIQLease> lease,
                          std::shared_ptr<SessionStore> session)
        : CaptureLookups(std::move(session), lease->captureID()), lease_(std::move(lease)),
          ring_(std::make_shared<FrameRing>(iqRecordRingSlots(lease_->sampleRateHz()), iqRecordSlotBytes)),
          tap_(std::make_shared<IQFrameTap>(engine::StreamID(engine::ULID()), ring_)) {}
    ~CaptureIQRecordSource() override { close(); }

    std::string captureID() const override { return captureID_.string(); }
    void open() override {
        lease_->capture()->addTap(tap_);
        added_ = true;
    }
    WakeStream& wake() override { return ring_->poke(); }
    bool next(Frame& into) override {
        if (!ring_->pop(popped_))
            return false;
        into.payload.swap(popped_.payload);
        into.sampleStart = popped_.sampleStart;
        into.sampleCount = popped_.sampleCount;
        into.droppedSamples = popped_.droppedSamples;
        return true;
    }
    // Raw IQ has no channel behind it, hence no meter or squelch events to report.
    std::optional<engine::ChannelTelemetry> telemetry() override { return std::nullopt; }
    // A detached capture counts as outside. This source does not report gone.
    Coverage coverage() override {
        return lease_->capture()->snapshot().detached ? Coverage::outside : Coverage::covered;
    }
    std::optional<engine::CaptureSnapshot> snapshot() override { return CaptureLookups::snapshot(); }
    std::shared_ptr<engine::CaptureGapLog> gapLog() override { return CaptureLookups::gapLog(); }
    std::optional<engine::CaptureLevelPublication> level() override { return CaptureLookups::level(); }
    // The tap is removed before the ring's wake stream finishes, and added_ keeps a second call,
    // such as the destructor's, from removing it again.
    void close() override {
        if (added_) {
            added_ = false;
            lease_->capture()->removeTap(tap_->id());
        }
        ring_->poke().finish();
    }
    void release() override { lease_->release(); }

private:
    const std::shared_ptr<engine::CaptureIQLease> lease_;
    const std::shared_ptr<FrameRing> ring_;
    const std::shared_ptr<IQFrameTap> tap_;
    FrameRing::Popped popped_;
    bool added_ = false;
};

} // namespace

std::int64_t iqRecordRingSlots(std::uint64_t sampleRateHz) {
    const std::uint64_t blockSamples = iqRecordSlotBytes / 8;
    const std::uint64_t wanted = (sampleRateHz + blockSamples - 1) / blockSamples;
    return static_cast<std::int64_t>(
        std::clamp<std::uint64_t>(wanted, FrameRing::defaultSlots, static_cast<std::uint64_t>(iqRecordMaxSlots)));
}

// Both rates are raised to at least 1, which keeps the division below from dividing by zero.
std::int64_t audioRecordRingSamples(std::uint64_t captureRateHz, std::uint32_t audioRateHz) {
    const std::uint64_t audio = std::max<std::uint32_t>(audioRateHz, 1);
    const std::uint64_t rate = std::max<std::uint64_t>(captureRateHz, 1);
    const auto captureRing =
        static_cast<std::uint64_t>(engine::CaptureDSPCore::blockSize * engine::CaptureDSPCore::ringSlots);
    // The capture ring's span in audio samples, rounded up (2^20 x 2^32 stays inside 64 bits).
    const std::uint64_t span = captureRing * audio / rate + (captureRing * audio % rate != 0 ? 1 : 0);
    // With a capture ring of 2^20 samples and 48000 Hz audio, a capture at 2,400,000 Hz spans
    // 20972 audio samples, so the full second of 48000 is larger and wins. At 250,000 Hz the span
    // is 201327 and wins instead. The bounds are applied last, so the cap can cut even the full
    // second short.
    return static_cast<std::int64_t>(
        std::clamp<std::uint64_t>(std::max(span, audio), AudioFrameSource::defaultRingSamples,
                                  static_cast<std::uint64_t>(audioRecordMaxSamples)));
}

// Callers see only the RecordSource interface. The returned source has a telemetry subscription
// but takes no audio until open() is called.
std::unique_ptr<RecordSource> channelRecordSource(std::shared_ptr<engine::ChannelLease> lease,
                                                  std::shared_ptr<SessionStore> session,
                                                  std::uint64_t captureRate, std::uint32_t audioRate) {
    return std::make_unique<ChannelRecordSource>(std::move(lease), std::move(session), captureRate,
                                                 audioRate);
}

// The tap and its ring exist on return, but the capture does not feed them before open().
std::unique_ptr<RecordSource> captureIQRecordSource(std::shared_ptr<engine::CaptureIQLease> lease,
                                                    std::shared_ptr<SessionStore> session) {
    return std::make_unique<CaptureIQRecordSource>(std::move(lease), std::move(session));
}

} // namespace corvane::server
