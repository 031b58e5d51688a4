// The sub-audible tones: the CTCSS and DCS tables, their detectors and what they heard. May use
// Kernels/; needs nothing else of DSP/.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "EngineCore/DSP/Tones/CTCSS.hpp"
#include "EngineCore/DSP/Tones/SubAudibleResult.hpp"

namespace corvane::engine {

// Finds the CTCSS tone in a channel's discriminator output, measures it from the phase advance
// between windows and claims a standard tone once 8 hops agree. Owned by one task; allocates only
// when built.
class SubAudibleDetector {
public:
    static constexpr double minSNRDB = 6;
    static constexpr double maxSpreadHz = 0.5;
    static constexpr std::size_t stabilityHops = 8;
    static constexpr double maxDeviationRatio = 1.5;

    // rate: sample rate of the analysed signal (> 0); windowSize, hop: samples (> 0).
    explicit SubAudibleDetector(double rate, std::int64_t windowSize = 512, std::int64_t hop = 128);

    // window: exactly windowSize floats, the newest; consecutive calls exactly `hop` samples apart.
    // fullScaleDeviationHz: the deviation an output of 1.0 stands for.
    SubAudibleResult analyse(std::span<const float> window, double fullScaleDeviationHz);
    void reset();

    // The standard tone a frequency matches, or 0.
    static double classify(double hz);
    static double confidence(double snrDB, double measured, double standard, std::int64_t hops);
    // Why the measurements give no claim, first failing test first; empty for a claim.
    //   recent, recentDeviation: the last measurements, oldest first (at most stabilityHops)
    static std::string claimReason(double toneSNRDB, double deviationHz, std::span<const double> recent,
                                   std::span<const double> recentDeviation);

    std::int64_t windowSize() const { return windowSize_; }
    std::int64_t hop() const { return hop_; }

private:
    static constexpr std::size_t toneCount = CTCSS::tones.size();

    void remember(double measured, double deviation);

    std::int64_t windowSize_;
    std::int64_t hop_;
    double rate_;
    std::vector<float> window_;
    std::vector<float> prepared_;
    std::array<double, toneCount> prevPhase_{};
    std::array<bool, toneCount> havePrev_{};
    std::array<double, stabilityHops> recent_{};
    std::array<double, stabilityHops> recentDeviation_{};
    std::size_t recentCount_ = 0;
};

} // namespace corvane::engine
