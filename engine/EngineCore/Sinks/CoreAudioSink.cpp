/*
 * Plays mono float audio through a PortAudio output stream. write() puts blocks into a ring, by
 * way of a rate converter if the device needs another rate, and the render callback takes them out
 * for the device. Both sides meet in a RenderState that the stream knows only by raw pointer, so
 * the stream must be closed before that state is freed. Opening and closing streams happens under
 * the session's stream mutex.
 */
#include "EngineCore/Sinks/CoreAudioSink.hpp"

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Signpost.hpp"
#include "EngineCore/Sinks/AudioRender.hpp"
#include "EngineCore/Sinks/PortAudioSession.hpp"

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace corvane::engine {

namespace {

int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    if (output == nullptr) {
        return paContinue;
    }
    auto* state = static_cast<CoreAudioSink::RenderState*>(user);
    // The stream has one channel, so a frame is one float and `frames` is the span's length.
    renderAudio(*state->ring, std::span<float>(static_cast<float*>(output), frames),
                state->volume.load(std::memory_order_relaxed), state->underruns);
    // An empty ring does not end the stream: silence plays until samples arrive again.
    return paContinue;
}

// Picks the first output device whose PortAudio name equals `name` exactly. Without a name or a
// match it is the default output, which can be paNoDevice.
PaDeviceIndex outputDevice(const std::optional<std::string>& name) {
    if (name) {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info != nullptr && info->maxOutputChannels > 0 && info->name != nullptr &&
                *name == info->name) {
                return i;
            }
        }
    }
    return Pa_GetDefaultOutputDevice();
}

EngineError startFailed(PaError error, const SinkID& id) {
    return EngineError::deviceIO(std::string("PortAudio stream start failed: ") + Pa_GetErrorText(error),
                                 id.string());
}

} // namespace

CoreAudioSink::CoreAudioSink(std::uint32_t rate, double volume, const std::optional<std::string>& deviceUID,
                             const SinkID& id)
    : id_(id), rate_(rate), deviceRate_(rate) {
    if (rate < 2) {
        throw EngineError::invalidArgument("unsupported audio rate " + std::to_string(rate) + " Hz");
    }
    // Held to the end of the constructor, since PortAudio's calls are not thread-safe and another
    // sink may be opening or closing its stream.
    std::lock_guard lock(PortAudioSession::streamMutex());
    if (!PortAudioSession::hostHasOutput()) {
        throw EngineError::platformUnsupported("system audio without a default ALSA output");
    }
    // The device queries below need an initialised PortAudio.
    if (const PaError error = PortAudioSession::ensureInitialised(); error != paNoError) {
        throw startFailed(error, id_);
    }
    const PaDeviceIndex device = outputDevice(deviceUID);
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        throw startFailed(paDeviceUnavailable, id_);
    }
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 1;
    parameters.sampleFormat = paFloat32;
    // The device's larger default latency: sound comes later but survives longer delays of the
    // callback.
    parameters.suggestedLatency = info->defaultHighOutputLatency;
    // The channel's own rate is tried first, then the device's default rate with a converter: a
    // 12500 Hz channel on a device that takes only 48000 Hz plays at 48000.
    if (Pa_IsFormatSupported(nullptr, &parameters, rate) != paFormatIsSupported) {
        const double native = info->defaultSampleRate;
        // Negated so that NaN is turned away too; the upper bound keeps the rounded rate well
        // inside 32 bits.
        if (!(native >= 2.0) || native > 4.0e6 ||
            Pa_IsFormatSupported(nullptr, &parameters, native) != paFormatIsSupported) {
            throw EngineError::invalidArgument("unsupported audio rate " + std::to_string(rate));
        }
        deviceRate_ = static_cast<std::uint32_t>(std::lround(native));
        converter_ = std::make_unique<AudioRateConverter>(rate, deviceRate_);
    }
    // Half a second at the rate the stream plays.
    ring_ = std::make_shared<FloatRing>(std::max<std::int64_t>(deviceRate_ / 2, 1));
    // Filled in completely before the stream opens, because the callback may run as soon as the
    // stream starts.
    state_ = std::make_shared<RenderState>();
    state_->ring = ring_;
    state_->volume.store(clampedVolume(volume), std::memory_order_relaxed);

    PaStream* stream = nullptr;
    PaError error = Pa_OpenStream(&stream, nullptr, &parameters, deviceRate_, paFramesPerBufferUnspecified,
                                  paNoFlag, renderCallback, state_.get());
    if (error == paNoError) {
        error = Pa_StartStream(stream);
        if (error != paNoError) {
            // The destructor does not run when a constructor throws, so a stream that opened but
            // would not start is closed here.
            Pa_CloseStream(stream);
        }
    }
    if (error != paNoError) {
        throw startFailed(error, id_);
    }
    // Set only once the stream plays: a non-null stream_ means there is a stream to stop and
    // close.
    stream_ = stream;
}

CoreAudioSink::~CoreAudioSink() {
    // The last reference may drop on the DSP thread: a closed sink only frees memory there. Nobody
    // else can be using the sink now, so stream_ is read without the lock.
    if (stream_ != nullptr) {
        closeStream();
    }
}

// Does not look at stream_ and so needs no lock; after close() blocks still go into the ring, but
// no callback takes them out.
void CoreAudioSink::write(SampleBuffer samples, const SampleTime&) noexcept {
    if (samples.format != SampleFormat::f32 || samples.count < 1) {
        return;
    }
    const Signpost::Token token = Signpost::begin(Signpost::Name::audioWrite);
    const auto* data = static_cast<const float*>(samples.base);
    if (converter_) {
        converter_->convert(std::span<const float>(data, static_cast<std::size_t>(samples.count)), *ring_);
    } else {
        ring_->push(std::span<const float>(data, static_cast<std::size_t>(samples.count)));
    }
    Signpost::end(Signpost::Name::audioWrite, token);
}

void CoreAudioSink::flush() {
    ring_->requestFlush();
}

void CoreAudioSink::close() {
    closeStream();
}

void CoreAudioSink::closeStream() noexcept {
    std::lock_guard lock(PortAudioSession::streamMutex());
    // Makes a second close() do nothing.
    if (stream_ == nullptr) {
        return;
    }
    // Waits for the pending buffers to play out, so close() can take a moment; afterwards the
    // callback no longer touches state_.
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
}

double CoreAudioSink::volume() const noexcept {
    return state_->volume.load(std::memory_order_relaxed);
}

// A buffer is scaled by one value loaded at its start, so a change is heard from the next callback
// on. The limited value is stored: after setVolume(2.5), volume() returns 1.
void CoreAudioSink::setVolume(double volume) noexcept {
    state_->volume.store(clampedVolume(volume), std::memory_order_relaxed);
}

// Can rise before the first write(), since the stream already runs when the constructor returns
// and the ring is still empty.
std::uint64_t CoreAudioSink::underruns() const noexcept {
    return state_->underruns.load(std::memory_order_relaxed);
}

} // namespace corvane::engine
