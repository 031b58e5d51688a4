/*
 * Supplies the signal and the observers for the channel tests. SignalSource makes interleaved I/Q
 * blocks, cf32() wraps one as a buffer for the code under test, and the two sinks record or count
 * what comes back. drainRecords() and ofKind() do the same for telemetry. Nothing here locks: only
 * CountingSink's counters may be read while another thread writes.
 */
#pragma once

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvane::engine::testing {

// A deterministic complex test signal: a carrier at offsetHz, optionally FM-modulated by a tone,
// plus optional white noise. Levels in dBFS of the complex power.
class SignalSource {
public:
    explicit SignalSource(double rate, double offsetHz = 0) : rate_(rate), offsetHz_(offsetHz) {}

    // Phases and noise state carry over between calls, so successive blocks join into one
    // continuous signal even when the level changes.
    std::vector<float> block(std::int64_t count, double levelDBFS, double toneHz = 0, double deviationHz = 0,
                             double noiseDBFS = -INFINITY) {
        std::vector<float> iq(static_cast<std::size_t>(2 * count));
        // The level is a power, hence the division by 20 for an amplitude: -20 dBFS gives 0.1.
        // Minus infinity switches the carrier off.
        const double amplitude = std::isfinite(levelDBFS) ? std::pow(10.0, levelDBFS / 20) : 0.0;
        const double noise = std::isfinite(noiseDBFS) ? std::pow(10.0, noiseDBFS / 20) / std::sqrt(2.0) : 0.0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double instantHz = offsetHz_ + deviationHz * std::sin(tonePhase_);
            // Wrapping keeps the phase small, so precision does not fade over a long signal.
            carrierPhase_ =
                std::fmod(carrierPhase_ + 2 * std::numbers::pi * instantHz / rate_, 2 * std::numbers::pi);
            tonePhase_ = std::fmod(tonePhase_ + 2 * std::numbers::pi * toneHz / rate_, 2 * std::numbers::pi);
            // gauss() is called even when the noise is zero, so the generator advances equally for
            // any levels.
            iq[static_cast<std::size_t>(2 * i)] =
                static_cast<float>(amplitude * std::cos(carrierPhase_) + noise * gauss());
            iq[static_cast<std::size_t>(2 * i + 1)] =
                static_cast<float>(amplitude * std::sin(carrierPhase_) + noise * gauss());
        }
        return iq;
    }

private:
    // Box-Muller over a 64-bit LCG: the same noise on every run.
    double gauss() {
        auto uniform = [this] {
            // The shift leaves 53 bits and the divisor is 2^53. Adding 0.5 keeps the result above
            // zero, as the logarithm below needs.
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
        };
        return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
    }

    double rate_;
    double offsetHz_;
    double carrierPhase_ = 0;
    double tonePhase_ = 0;
    std::uint64_t state_ = 0x853c49e6748fea9bULL;
};

// Points into the vector without copying, so the vector must outlive the buffer and not be resized
// meanwhile. The count is in complex samples: 32768 floats are 16384.
inline SampleBuffer cf32(std::vector<float>& iq) {
    return SampleBuffer{iq.data(), static_cast<std::ptrdiff_t>(iq.size() / 2), SampleFormat::cf32};
}

// Keeps a copy of every block it is given (tests only: it allocates).
class RecordingSink final : public AudioSink {
public:
    explicit RecordingSink(AudioTap tap = AudioTap::audio) : tap_(tap) {}
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return tap_; }
    void write(SampleBuffer samples, const SampleTime& at) noexcept override {
        const auto* values = static_cast<const float*>(samples.base);
        // The count is in samples of the given format, and a complex one takes two floats.
        const std::int64_t floats = samples.count * (samples.format == SampleFormat::cf32 ? 2 : 1);
        blocks.emplace_back(values, values + floats);
        formats.push_back(samples.format);
        times.push_back(at);
    }
    void flush() override {}
    void close() override {}

    // The three vectors grow together, so one index gives a write's data, format and time.
    std::vector<std::vector<float>> blocks;
    std::vector<SampleFormat> formats;
    std::vector<SampleTime> times;

private:
    SinkID id_;
    AudioTap tap_;
};

// Counts writes and samples without allocating, so it may sit on a sample path under test.
class CountingSink final : public AudioSink {
public:
    explicit CountingSink(AudioTap tap = AudioTap::audio) : tap_(tap) {}
    SinkID id() const override { return id_; }
    AudioTap tap() const override { return tap_; }
    void write(SampleBuffer samples, const SampleTime&) noexcept override {
        // Relaxed order is enough, as the counters guard no other data.
        writes.fetch_add(1, std::memory_order_relaxed);
        samples_.fetch_add(samples.count, std::memory_order_relaxed);
    }
    void flush() override {}
    void close() override {}
    std::int64_t samples() const { return samples_.load(); }

    std::atomic<std::uint64_t> writes{0};

private:
    SinkID id_;
    AudioTap tap_;
    std::atomic<std::int64_t> samples_{0};
};

// Pops until the queue is empty, oldest first, so a second call returns only what was pushed
// since.
inline std::vector<ChannelTelemetryRecord> drainRecords(ChannelTelemetryQueue& queue) {
    std::vector<ChannelTelemetryRecord> records;
    while (auto record = queue.pop()) {
        records.push_back(*record);
    }
    return records;
}

// Keeps the order of the records. Used directly on drainRecords(), it discards those of the other
// kind for good.
inline std::vector<ChannelTelemetryRecord> ofKind(const std::vector<ChannelTelemetryRecord>& records,
                                                  ChannelTelemetryRecord::Kind kind) {
    std::vector<ChannelTelemetryRecord> out;
    for (const auto& record : records) {
        if (record.kind == kind) {
            out.push_back(record);
        }
    }
    return out;
}

} // namespace corvane::engine::testing
