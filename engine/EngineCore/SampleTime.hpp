#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "EngineCore/Hashing.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// The time of a block (its first sample) or of an event, in samples of one capture.
struct SampleTime {
    CaptureID captureID;
    std::uint64_t sampleIndex = 0;

    friend bool operator==(const SampleTime&, const SampleTime&) noexcept = default;
    // Ordered by sampleIndex alone: times of different captures with one index are unequal, and
    // neither is before the other.
    friend bool operator<(const SampleTime& a, const SampleTime& b) noexcept {
        return a.sampleIndex < b.sampleIndex;
    }
    friend bool operator>(const SampleTime& a, const SampleTime& b) noexcept {
        return a.sampleIndex > b.sampleIndex;
    }
    friend bool operator<=(const SampleTime& a, const SampleTime& b) noexcept {
        return a.sampleIndex <= b.sampleIndex;
    }
    friend bool operator>=(const SampleTime& a, const SampleTime& b) noexcept {
        return a.sampleIndex >= b.sampleIndex;
    }
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::SampleTime> {
    std::size_t operator()(const corvane::engine::SampleTime& time) const noexcept {
        std::size_t seed = std::hash<corvane::engine::CaptureID>{}(time.captureID);
        corvane::engine::hashField(seed, time.sampleIndex);
        return seed;
    }
};
