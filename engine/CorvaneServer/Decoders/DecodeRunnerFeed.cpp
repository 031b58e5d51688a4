// The runner's side of the channel: the frames to the plug-in, the meter readings, whether the
// channel is still inside its capture, and the descriptor each plug-in start is handed.

#include <cmath>
#include <cstdio>
#include <exception>
#include <variant>

#include <fmt/format.h>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Decoders/ContinuousFeed.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

using namespace std::chrono_literals;

namespace {

// The longest single wait for audio, and so how long a silent channel can delay the feeder's look
// at its stop token.
constexpr std::int64_t kWakeMs = 100;
constexpr auto kMeterWait = 200ms;

} // namespace

void DecodeRunner::drain(AudioFrameSource& audio, std::stop_token stop) {
    engine::setCurrentThreadName("dec.f." + engine::lastChars(tail_, 9));
    bool segmented = false;
    {
        // One look is enough: the cycle creates the segmenter before it starts this thread.
        std::lock_guard lock(segmenterMutex_);
        segmented = segmenter_.has_value();
    }
    if (segmented) {
        drainSegmented(audio, stop);
        return;
    }
    // Lives as long as the feeder and not one plug-in, which is what carries the numbering and the
    // owed gap across restarts.
    ContinuousFeed feed(streamID_);
    AudioFrameSource::Frame frame;
    while (!stop.stop_requested()) {
        const WakeStream::Wait woke = audio.poke().wait(kWakeMs);
        if (woke == WakeStream::Wait::finished)
            return;
        if (woke == WakeStream::Wait::timedOut)
            continue;
        // One wake can stand for several waiting frames, so the source is emptied before the next
        // wait.
        while (!stop.stop_requested() && audio.next(false, frame)) {
            // Fetched again for each frame, so a restart takes effect at the next one; the shared
            // pointer keeps the process object alive through the write.
            const std::shared_ptr<PluginProcess> plugin = currentPlugin();
            const v1::Frame* out = feed.take(frame, config_.lease->captureID().string(), plugin != nullptr);
            // A null frame goes with a null plug-in, so testing it first also guards the
            // dereference. A frame not written whole leaves the gap pending for the next.
            if (out && offerFrame(*plugin, *out) == PluginWrite::written)
                feed.delivered();
        }
    }
}

// Feeds the meter values to the records and the squelch state to the segmenter; it ends when
// stopped or when the channel's telemetry does.
void DecodeRunner::followMeter(AudioFrameSource& audio, std::stop_token stop) {
    engine::setCurrentThreadName("dec.t." + engine::lastChars(tail_, 9));
    const auto channel = config_.lease->engine();
    if (!channel)
        return;
    engine::ChannelTelemetrySubscription readings = channel->telemetrySubscription();
    while (!stop.stop_requested() && !readings.ended()) {
        const auto item = readings.pop(std::chrono::duration_cast<std::chrono::milliseconds>(kMeterWait));
        // An empty pop is only the 200 ms running out, which gives the loop a chance to see a stop
        // request.
        if (!item)
            continue;
        std::optional<Segmenter::Heard> heard;
        if (const auto* meter = std::get_if<engine::ChannelMeterTelemetry>(&*item)) {
            // Relaxed order is enough because each value stands alone and no other data is
            // published through it; a reader may pair the level of one reading with the ratio of
            // the next.
            rssiDBFS_.store(meter->powerDBFS, std::memory_order_relaxed);
            snrDB_.store(meter->snrDB, std::memory_order_relaxed);
            heard =
                Segmenter::Heard{Segmenter::Heard::Kind::meter, meter->squelchOpen, meter->time.sampleIndex};
        } else if (const auto* squelch = std::get_if<engine::ChannelSquelchTelemetry>(&*item)) {
            heard =
                Segmenter::Heard{Segmenter::Heard::Kind::squelch, squelch->open, squelch->time.sampleIndex};
        }
        if (!heard)
            continue;
        {
            std::lock_guard lock(segmenterMutex_);
            // A continuous job has no segmenter: its meter values are stored above and the feeder
            // need not be woken.
            if (!segmenter_)
                continue;
            segmenter_->add(*heard);
        }
        // The feeder releases waiting audio only as far as the squelch is known.
        audio.poke().poke();
    }
}

void DecodeRunner::followChannel() {
    if (!config_.lease)
        return;
    const auto channel = config_.lease->engine();
    if (!channel)
        return;
    const engine::ChannelState state = channel->state();
    v1::JobState report = v1::RUNNING;
    std::string detail;
    {
        std::lock_guard lock(mutex_);
        // Only a change is reported. lastState_ starts empty, so the first poll counts as one.
        if (lastState_ == state)
            return;
        lastState_ = state;
        if (state == engine::ChannelState::outOfCapture) {
            // Kept in awayDetail_ so that publishCurrentStatus() can repeat it after a restart. A
            // frequency of 145800000 Hz reads as 145.800 MHz.
            awayDetail_ = fmt::format("the capture moved away from {:.3f} MHz; waiting for it to come back",
                                      static_cast<double>(config_.frequencyHz) / 1e6);
            report = v1::DEGRADED;
            detail = *awayDetail_;
        } else {
            awayDetail_.reset();
            if (config_.standingDegradation) {
                report = v1::DEGRADED;
                detail = *config_.standingDegradation;
            } else {
                detail = liveness_.detail(config_.installed.manifest.name(), now());
            }
        }
    }
    // Sent after the lock is released; the local variable of the same name hides the method, hence
    // the explicit this.
    this->report(report, detail);
}

v1::StreamDescriptor DecodeRunner::descriptor() {
    if (config_.source)
        return sourceDescriptor();
    v1::StreamDescriptor d;
    // The same id on every restart, matching the frame numbers that also run on.
    d.set_stream_id(streamID_);
    d.set_kind(v1::AUDIO);
    d.set_policy(v1::GAP_MARKED);
    auto* audio = d.mutable_audio();
    audio->set_format(v1::F32);
    audio->set_tap(config_.tap == engine::AudioTap::demod ? v1::TAP_DEMOD : v1::TAP_AUDIO);
    // With the channel gone, the sample rate and deviation keep protobuf's default of 0.
    if (const auto channel = config_.lease ? config_.lease->engine() : nullptr) {
        const engine::ChannelConfig settings = channel->config();
        audio->set_sample_rate(channel->audioRate());
        // Rounded to the nearest hertz, not truncated: 2499.6 becomes 2500.
        audio->set_full_scale_deviation_hz(static_cast<std::uint32_t>(std::lround(
            engine::DemodulatorFactory::fullScaleDeviationHz(settings.mode, settings.bandwidthHz))));
    }
    d.set_center_hz(config_.frequencyHz);
    d.set_span_hz(config_.captureRateHz);
    d.set_grpc(true);
    return d;
}

} // namespace corvane::server
