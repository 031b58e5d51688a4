#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::engine {

// One published reading of a capture's converter drive over about a quarter second.
struct CaptureLevelReading {
    uint64_t sampleIndex = 0;    // capture sample index just past the span
    uint64_t clippedSamples = 0; // complex samples with I or Q at a rail
    uint64_t totalSamples = 0;
    float peak = 0.0f; // largest component magnitude, fraction of full scale

    // 20 · log10(peak), or −∞ when the peak is 0.
    double peakDBFS() const;
    bool operator==(const CaptureLevelReading&) const = default;
};

// The latest reading and how many readings have been published (from 1).
struct CaptureLevelPublication {
    CaptureLevelReading reading;
    uint64_t generation = 0;
    bool operator==(const CaptureLevelPublication&) const = default;
};

// Accumulates rail counts and peaks on the radio's device thread (the single writer) and publishes
// a reading four times a second of signal through a sequence lock that any number of readers poll
// without ever blocking the writer.
class CaptureLevelMeter {
public:
    static constexpr uint64_t readingsPerSecond = 4;

    CaptureLevelMeter() = default;
    CaptureLevelMeter(const CaptureLevelMeter&) = delete;
    CaptureLevelMeter& operator=(const CaptureLevelMeter&) = delete;

    // Writer only. clipped, count ≥ 0: the block's clipped and total complex samples; peak: its
    // largest component magnitude; endingAt: the capture index just past the block; sampleRate:
    // the capture's current rate in S/s.
    void observe(int64_t clipped, float peak, int64_t count, uint64_t endingAt, uint64_t sampleRate) noexcept;
    // Any thread: the latest publication, or nothing before the first.
    std::optional<CaptureLevelPublication> read() const noexcept;
    // Any thread: the next observe starts a fresh span; the published reading stays.
    void reset() noexcept { restart_.store(true); }

private:
    // Writer-only accumulators.
    uint64_t clipped_ = 0;
    uint64_t total_ = 0;
    float peak_ = 0.0f;
    std::atomic<bool> restart_{true};
    std::atomic<uint64_t> seq_{0};
    std::atomic<uint64_t> outIndex_{0};
    std::atomic<uint64_t> outClipped_{0};
    std::atomic<uint64_t> outTotal_{0};
    std::atomic<uint32_t> outPeakBits_{0};
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::CaptureLevelReading> {
    std::size_t operator()(const corvane::engine::CaptureLevelReading& reading) const noexcept;
};
