#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "EngineCore/AudioTap.hpp"
#include "EngineCore/Sinks/CallbackSink.hpp"

namespace corvane::server {

// A channel's audio as bulk frames: a CallbackSink pushes each block into a float ring on the DSP
// thread, and next() takes up to 4096 samples at a time, placed in capture samples so that audio
// lines up with IQ and spectra. One writer (the sink) and one reader.
class AudioFrameSource {
public:
    static constexpr std::int64_t defaultRingSamples = 32768;
    static constexpr std::int64_t maxFrameSamples = 4096;

    struct Frame {
        std::vector<std::byte> payload;
        std::uint64_t sampleStart = 0;    // capture samples
        std::uint64_t sampleCount = 0;    // capture samples
        std::uint64_t droppedSamples = 0; // capture samples of audio the full ring dropped
    };

    // audioRate 0 is taken as 1; ringSamples, audio samples the ring holds, at least 1. The caller
    // attaches sink() to the channel and detaches it.
    AudioFrameSource(std::uint64_t captureRate, std::uint32_t audioRate, engine::AudioTap tap,
                     std::int64_t ringSamples = defaultRingSamples);
    ~AudioFrameSource();
    AudioFrameSource(const AudioFrameSource&) = delete;
    AudioFrameSource& operator=(const AudioFrameSource&) = delete;

    const std::shared_ptr<engine::CallbackSink>& sink() const noexcept { return sink_; }
    // Poked once per block the sink took; finished by the owner at close.
    WakeStream& poke() noexcept;

    // Reader: the audio waiting, at most 4096 samples, as signed 16-bit (s16) or float32 samples;
    // nothing when none waits.
    std::optional<Frame> next(bool s16);
    // The same into a caller's frame, reusing its payload's capacity; false when none waits.
    bool next(bool s16, Frame& into);

    std::uint64_t captureRate() const noexcept { return captureRate_; }
    // At least 1.
    std::uint32_t audioRate() const noexcept { return audioRate_; }

private:
    struct Shared;

    const std::uint64_t captureRate_;
    const std::uint32_t audioRate_;
    // What the sink's handler holds too: ring, published position and wake-up outlive the source
    // while a DSP-thread write is still running.
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<engine::CallbackSink> sink_;
    // The reader's alone.
    std::int64_t read_ = 0;
    std::int64_t lastDropped_ = 0;
    std::unique_ptr<float[]> scratch_;
};

} // namespace corvane::server
