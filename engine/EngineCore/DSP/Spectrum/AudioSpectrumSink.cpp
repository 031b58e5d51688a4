/*
 * Collects audio in a ring of twice as many samples as there are bins and, at each hop boundary
 * once the ring is full, transforms the newest ringful into one row of decibels. write does the
 * collecting and calls emitRow, which windows, transforms and delivers on the same thread. At 48
 * kS/s, 1024 bins and 10 rows per second, the ring holds 2048 samples and the hop is 4800, so part
 * of the audio enters no row.
 */
#include "EngineCore/DSP/Spectrum/AudioSpectrumSink.hpp"

#include <algorithm>
#include <cmath>

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

namespace corvane::engine {

AudioSpectrumSink::AudioSpectrumSink(AudioTap tap, std::int64_t bins, double rowsPerSecond,
                                     std::uint32_t audioRate, std::shared_ptr<SpectrumSink> sink)
    : AudioSpectrumSink(SinkID(), tap, bins, rowsPerSecond, audioRate, std::move(sink)) {}

AudioSpectrumSink::AudioSpectrumSink(SinkID id, AudioTap tap, std::int64_t bins, double rowsPerSecond,
                                     std::uint32_t audioRate, std::shared_ptr<SpectrumSink> sink)
    : id_(id), tap_(tap), bins_(roundBins(bins)), rowsPerSecond_(roundRate(rowsPerSecond)),
      audioRate_(audioRate), centerHz_(audioRate / 4), spanHz_(audioRate / 2), sink_(std::move(sink)),
      size_(2 * bins_), plan_(size_),
      hop_(std::max<std::int64_t>(
          static_cast<std::int64_t>(std::floor(static_cast<double>(audioRate) / rowsPerSecond_ + 0.5)), 1)),
      window_(size_), samples_(size_), re_(size_), im_(size_), fRe_(size_), fIm_(size_), mag_(size_) {
    precondition(audioRate > 0, "an audio spectrum needs an audio rate");
    precondition(sink_ != nullptr, "an audio spectrum needs a spectrum sink");
    Kernels::hannWindow(window_.data(), size_);
    double sum = 0;
    for (std::int64_t n = 0; n < size_; ++n)
        sum += window_[n];
    // In an unscaled transform a sine of amplitude 1 centred on a bin peaks at half the window's
    // sum; this offset puts that peak at 0 dB. For 2048 points the sum is about 1024, so the
    // offset is about -54.2 dB.
    offsetDB_ = static_cast<float>(-20.0 * std::log10(0.5 * sum));
}

std::int64_t AudioSpectrumSink::roundBins(std::int64_t bins) {
    return std::min(DefaultSpectrumLadder::roundBins(bins), maxBins);
}

double AudioSpectrumSink::roundRate(double rowsPerSecond) {
    // std::clamp needs ordered values, so NaN has to be caught before it.
    if (!std::isfinite(rowsPerSecond) || rowsPerSecond <= 0)
        return defaultRowsPerSecond;
    return std::clamp(rowsPerSecond, DefaultSpectrumLadder::minRowsPerSecond, maxRowsPerSecond);
}

void AudioSpectrumSink::write(SampleBuffer samples, const SampleTime& at) noexcept {
    if (closed_.load(std::memory_order_relaxed) || samples.format != SampleFormat::f32 || samples.count <= 0)
        return;
    const Signpost::Token token = Signpost::begin(Signpost::Name::audioWrite);
    const float* in = samples.floats().data();
    std::int64_t consumed = 0;
    while (consumed < samples.count) {
        // Stops at the next hop boundary, so sinceRow_ meets hop_ exactly and one long buffer can
        // yield several rows.
        const std::int64_t n = std::min<std::int64_t>(samples.count - consumed, hop_ - sinceRow_);
        // Copy into the ring in at most two pieces.
        std::int64_t done = 0;
        while (done < n) {
            const std::int64_t piece = std::min(n - done, size_ - writeIndex_);
            Kernels::copy(in + consumed + done, samples_.data() + writeIndex_, piece);
            writeIndex_ = (writeIndex_ + piece) % size_;
            done += piece;
        }
        consumed += n;
        filled_ = std::min(filled_ + n, size_);
        sinceRow_ += n;
        if (sinceRow_ == hop_) {
            // The count restarts even when no row goes out, which keeps rows on the hop grid: with
            // 8192 points and a hop of 4800, the boundary at 4800 is skipped and the first row
            // comes at 9600. A row carries the index of its last sample.
            sinceRow_ = 0;
            if (filled_ == size_)
                emitRow(SampleTime{at.captureID, at.sampleIndex + static_cast<std::uint64_t>(consumed - 1)});
        }
    }
    Signpost::end(Signpost::Name::audioWrite, token);
}

void AudioSpectrumSink::emitRow(const SampleTime& at) noexcept {
    const Signpost::Token token = Signpost::begin(Signpost::Name::fft);
    // In a full ring the write index points at the oldest sample, so these two copies lay the
    // samples out in time order.
    const std::int64_t tail = size_ - writeIndex_;
    Kernels::copy(samples_.data() + writeIndex_, re_.data(), tail);
    Kernels::copy(samples_.data(), re_.data() + tail, writeIndex_);
    Kernels::multiply(re_.data(), window_.data(), re_.data(), size_);
    plan_.forward(re_.data(), im_.data(), fRe_.data(), fIm_.data());
    // The input is real, so the upper half of the transform mirrors the lower and is left out.
    Kernels::magnitudeSquared(fRe_.data(), fIm_.data(), mag_.data(), bins_);
    // The floor applies before the offset, so silence ends near -200 + offsetDB_.
    Kernels::powerToDB(mag_.data(), mag_.data(), bins_, -200.0f);
    Kernels::scaleAdd(mag_.data(), 1.0f, offsetDB_, mag_.data(), bins_);
    sink_->write(std::span<const float>(mag_.data(), static_cast<std::size_t>(bins_)), at, centerHz_, spanHz_,
                 1);
    Signpost::end(Signpost::Name::fft, token);
}

} // namespace corvane::engine
