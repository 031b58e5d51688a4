#pragma once

#include <cstdint>
#include <vector>

#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace corvane::engine {
struct CaptureLevelReading;
}

namespace corvane::server {

// Capture samples [from, to).
struct SampleInterval {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    friend bool operator==(const SampleInterval&, const SampleInterval&) = default;
};

// Where the radio clipped, newest last, at most 256 ranges.
struct ClipLedger {
    static constexpr std::size_t capacity = 256;
    std::vector<SampleInterval> intervals;

    // Keeps the span of a reading that clipped at least one sample in ten thousand.
    void note(const engine::CaptureLevelReading& reading);
    // Clipped samples inside [from, to).
    std::uint64_t clippedSamples(std::uint64_t from, std::uint64_t to) const noexcept;
    // Forgets every range that ends at or before `sample`.
    void forgetBefore(std::uint64_t sample);
};

// Capture samples lost before they reached the recording: sorted, never overlapping or touching, at
// most 1,024 ranges (the oldest go first).
struct DropLedger {
    static constexpr std::size_t capacity = 1024;
    std::vector<SampleInterval> intervals;

    void note(std::uint64_t from, std::uint64_t to);
    // The losses inside [from, to), each clipped to it.
    std::vector<RecordingPartGap> gaps(std::uint64_t from, std::uint64_t to) const;
    void forgetBefore(std::uint64_t sample);
};

} // namespace corvane::server
