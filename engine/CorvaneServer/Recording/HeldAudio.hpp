#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::server {

// The short delay line between a gated recording's channel and its part file: it keeps the newest
// audio, just long enough to silence a squelch's closing burst and fade before it, and releases
// older samples for writing. Shaping that reaches past the audio received so far is kept as a
// window and applied to later pushes. Positions are capture sample indices; audio is mono float.
// The held samples live in a ring of `capacity` samples allocated at construction, so a push moves
// only what it adds and releases.
class HeldAudio {
public:
    struct Drained {
        std::vector<float> kept;  // before the drain point
        std::vector<float> after; // from it on
    };

    HeldAudio() = default;
    // capacity: audio samples kept; perAudio: capture samples per audio sample (at least 1e-9);
    // fadeSamples: capture samples of the fade-out before a silenced tail.
    HeldAudio(std::int64_t capacity, double perAudio, std::uint64_t fadeSamples);
    // The recorder's delay line for a capture and audio rate, with its tail length in capture samples.
    static HeldAudio forRecording(std::uint64_t captureRate, std::uint32_t audioRate,
                                  std::uint64_t tailSamples);

    // Takes audio ending at capture sample `endingAt`; answers the samples released for writing.
    std::vector<float> push(std::span<const float> audio, std::uint64_t endingAt);
    // The same, with the released samples replacing `released`'s contents (its storage is reused).
    void push(std::span<const float> audio, std::uint64_t endingAt, std::vector<float>& released);
    // Fades in from an opening at `from` over `length` capture samples (at least 1).
    void fadeIn(std::uint64_t from, std::uint64_t length);
    // Silences the `tail` capture samples before a closing at `before`, fading out ahead of them.
    void silence(std::uint64_t before, std::uint64_t tail);
    // Everything held, split at capture sample `before`; the line is empty afterwards.
    Drained drain(std::uint64_t before);

    // The capture sample of the oldest held audio.
    std::uint64_t startSample() const noexcept;
    std::uint64_t endSample() const noexcept { return endSample_; }
    std::int64_t capacity() const noexcept { return capacity_; }
    double perAudio() const noexcept { return perAudio_; }
    std::uint64_t fadeSamples() const noexcept { return fadeSamples_; }
    std::size_t held() const noexcept { return count_; }
    // The held audio, oldest first: a copy, for inspection.
    std::vector<float> samples() const;

private:
    struct Window {
        bool fadeOut = false; // out: fade over [a, b), silence over [b, c); in: silence [a, b), fade [b, c)
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::uint64_t c = 0;
    };

    // Shapes `length` contiguous samples whose first lies `fromEnd` samples before the newest end
    // (the next lies one fewer), touching only those the window reaches.
    void apply(const Window& window, float* data, std::size_t length, std::size_t fromEnd) const;
    // Shapes every held sample.
    void applyHeld(const Window& window);
    // Appends held samples [from, to), oldest first, to `out`.
    void copyHeld(std::size_t from, std::size_t to, std::vector<float>& out) const;

    std::int64_t capacity_ = 0;
    double perAudio_ = 1;
    std::uint64_t fadeSamples_ = 0;
    std::vector<float> ring_; // capacity_ samples; the oldest held at head_
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t endSample_ = 0;
    std::vector<Window> windows_;
};

} // namespace corvane::server
