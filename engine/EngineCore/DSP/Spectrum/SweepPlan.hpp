#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EngineCore/FrequencyRange.hpp"

namespace corvane::engine {

// The tunings that cover a span wider than the radio's bandwidth, each analysed in a low and a high
// window clear of the centre spike and the band edges.
struct SweepPlan {
    // Half-width of the excluded band around the centre, as a fraction of the sample rate.
    static constexpr double guardFraction = 0.05;
    // Distance from the centre to each window's outer edge, as a fraction of the sample rate.
    static constexpr double edgeFraction = 0.45;
    // The series of candidate centres stops once it holds more than this many.
    static constexpr std::size_t maxCandidates = 100000;

    // A half-open span of frequencies [lowHz, highHz).
    struct Window {
        std::uint64_t lowHz = 0;
        std::uint64_t highHz = 0;

        bool contains(std::uint64_t hz) const { return lowHz <= hz && hz < highHz; }
        // The intersection; it may be empty or inverted (lowHz >= highHz).
        Window clamped(const Window& to) const;
        bool operator==(const Window&) const = default;
    };

    struct Step {
        std::uint64_t centerHz = 0;
        Window low;
        Window high;
        bool operator==(const Step&) const = default;
    };

    std::vector<Step> steps;
    std::uint64_t sampleRateHz = 0;
    Window covered;
    bool clipped = false;

    bool operator==(const SweepPlan&) const = default;

    // Nothing when the span is empty, the rate is 0 or no tuning range reaches the span.
    static std::optional<SweepPlan> plan(std::uint64_t minHz, std::uint64_t maxHz, std::uint64_t sampleRateHz,
                                         const std::vector<FrequencyRange>& tuningRanges);

    // For a radio with no DC spike of its own (a recording played back): each step's windows reach
    // its centre, so the band a tuner's spike would hide is analysed too.
    void openCentres();

    // Hertz of `covered` that at least one window analyses.
    std::uint64_t analysedHz() const;
    // How many windows contain the frequency.
    std::int64_t looks(std::uint64_t hz) const;
};

} // namespace corvane::engine
