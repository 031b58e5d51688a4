#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/SpectrumSink.hpp"

namespace corvane::engine {

// Turns a channel's mono audio into power-spectrum rows (0 Hz up to half the audio rate) at a row
// rate, handed to a SpectrumSink. write runs on the capture's DSP thread and allocates nothing.
class AudioSpectrumSink final : public AudioSink {
public:
    static constexpr double maxRowsPerSecond = 20;
    static constexpr double defaultRowsPerSecond = 10;
    static constexpr std::int64_t maxBins = 4096;

    // bins and rowsPerSecond are rounded; audioRate > 0 (the caller refuses a channel without one).
    AudioSpectrumSink(SinkID id, AudioTap tap, std::int64_t bins, double rowsPerSecond,
                      std::uint32_t audioRate, std::shared_ptr<SpectrumSink> sink);
    AudioSpectrumSink(AudioTap tap, std::int64_t bins, double rowsPerSecond, std::uint32_t audioRate,
                      std::shared_ptr<SpectrumSink> sink);

    static std::int64_t roundBins(std::int64_t bins);
    static double roundRate(double rowsPerSecond);

    SinkID id() const override { return id_; }
    AudioTap tap() const override { return tap_; }
    // f32 samples only; other formats, empty buffers and writes after close() are ignored.
    void write(SampleBuffer samples, const SampleTime& at) noexcept override;
    void flush() override {}
    void close() override { closed_.store(true, std::memory_order_relaxed); }

    std::int64_t bins() const { return bins_; }
    double rowsPerSecond() const { return rowsPerSecond_; }
    std::uint32_t audioRate() const { return audioRate_; }
    std::uint64_t centerHz() const { return centerHz_; }
    std::uint64_t spanHz() const { return spanHz_; }
    std::int64_t size() const { return size_; }
    std::int64_t hop() const { return hop_; }
    float offsetDB() const { return offsetDB_; }

private:
    void emitRow(const SampleTime& at) noexcept;

    SinkID id_;
    AudioTap tap_;
    std::int64_t bins_;
    double rowsPerSecond_;
    std::uint32_t audioRate_;
    std::uint64_t centerHz_;
    std::uint64_t spanHz_;
    std::shared_ptr<SpectrumSink> sink_;
    std::int64_t size_;
    FFTPlan plan_;
    std::int64_t hop_;
    AlignedBuffer<float> window_, samples_, re_, im_, fRe_, fIm_, mag_;
    float offsetDB_;
    std::atomic<bool> closed_{false};
    // DSP thread only.
    std::int64_t writeIndex_ = 0;
    std::int64_t filled_ = 0;
    std::int64_t sinceRow_ = 0;
};

} // namespace corvane::engine
