#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane::engine {

// A capture core's counters, each read on its own (not one consistent snapshot).
struct CaptureStats {
    std::uint64_t blocksReceived = 0;    // blocks accepted by deliver (unsupported ones not counted)
    std::uint64_t blocksProcessed = 0;   // ring blocks the DSP thread has finished
    std::uint64_t samplesProcessed = 0;  // samples in those blocks
    std::int64_t overruns = 0;           // times the ring was found full
    std::uint64_t unsupportedBlocks = 0; // blocks refused because of their format
    std::uint64_t deliveredEnd = 0;      // capture index one past the newest delivered sample

    friend bool operator==(const CaptureStats&, const CaptureStats&) noexcept = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::CaptureStats> {
    std::size_t operator()(const corvane::engine::CaptureStats& stats) const noexcept;
};
