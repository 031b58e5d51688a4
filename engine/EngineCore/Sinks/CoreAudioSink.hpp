#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineCore/FloatRing.hpp"
#include "EngineCore/Sinks/AudioRateConverter.hpp"
#include "EngineCore/Sinks/PCMOnlyAudioSink.hpp"

namespace corvane::engine {

// Plays a channel's mono audio on the system output through a PortAudio stream whose callback
// drains a half-second float ring. A device that refuses the channel's rate is opened at its own
// default rate and the audio is converted in write(). The stream runs from construction to close().
class CoreAudioSink final : public PCMOnlyAudioSink {
public:
    // rate: Hz of the audio written to it; volume: 0…1 (clamped, NaN plays 0); deviceUID: an
    // output device's name, the default output when absent or unknown. Throws EngineError:
    // INVALID_ARGUMENT "unsupported audio rate <rate> Hz" (rate below 2) or "unsupported audio
    // rate <rate>" (refused by the device at its rate and at the device's own), DEVICE_IO
    // "PortAudio stream start failed: <reason>" with the sink's identifier as target.
    CoreAudioSink(std::uint32_t rate, double volume,
                  const std::optional<std::string>& deviceUID = std::nullopt, const SinkID& id = SinkID());
    // Closes the stream if the owner did not (owners close first: closing may block).
    ~CoreAudioSink() override;
    CoreAudioSink(const CoreAudioSink&) = delete;
    CoreAudioSink& operator=(const CoreAudioSink&) = delete;

    SinkID id() const override { return id_; }
    AudioTap tap() const override { return AudioTap::audio; }
    // f32 only; other formats are ignored. What does not fit the ring is dropped and counted there.
    void write(SampleBuffer samples, const SampleTime& at) noexcept override;
    // The next render plays a buffer of silence and discards what was buffered.
    void flush() override;
    // Stops and closes the stream; later writes land in the ring and are never played.
    void close() override;

    std::uint32_t rate() const noexcept { return rate_; }
    // The rate the stream plays at: rate() unless the device needed a conversion.
    std::uint32_t deviceRate() const noexcept { return deviceRate_; }
    double volume() const noexcept;
    void setVolume(double volume) noexcept;
    std::uint64_t underruns() const noexcept;
    const std::shared_ptr<FloatRing>& ring() const noexcept { return ring_; }

    // Shared with the render callback; outlives a late callback until the stream is closed.
    struct RenderState {
        std::shared_ptr<FloatRing> ring;
        std::atomic<float> volume{0.0f};
        std::atomic<std::uint64_t> underruns{0};
    };

private:
    void closeStream() noexcept;

    const SinkID id_;
    const std::uint32_t rate_;
    std::uint32_t deviceRate_;
    std::shared_ptr<FloatRing> ring_;
    std::shared_ptr<RenderState> state_;
    std::unique_ptr<AudioRateConverter> converter_; // when the device refused the rate
    void* stream_ = nullptr;                        // PaStream*
};

} // namespace corvane::engine
