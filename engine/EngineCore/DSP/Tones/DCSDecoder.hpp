#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "EngineCore/DSP/Tones/DCS.hpp"

namespace corvane::engine {

struct DCSResult {
    bool detected = false;
    // The claimed code's octal digits read as decimal (D023 is 23); 0 without a claim.
    std::int64_t code = 0;
    bool inverted = false;
    double deviationHz = std::numeric_limits<double>::quiet_NaN();
    // Always 0: only exact codewords are accepted.
    std::int64_t bitErrors = 0;
    std::int64_t wordsAgreeing = 0;
    double eye = std::numeric_limits<double>::quiet_NaN();
    double confidence = 0;
    std::uint32_t rawWord = 0;

    // NaN fields ("not measured") compare equal to NaN.
    bool operator==(const DCSResult& other) const;
};

// Reads a repeating DCS word from discriminator output. Owned by one task; allocates only when built.
class DCSDecoder {
public:
    static constexpr int phases = 8;
    static constexpr int wordsForLock = 3;
    static constexpr double trackerSeconds = 1.0;
    static constexpr std::int64_t bitsKept = 69;

    // rate: samples per second (> 0); codes: nine-bit codes to accept, others outside 0 ... 511 ignored.
    explicit DCSDecoder(double rate, std::span<const std::uint16_t> codes = DCS::standardCodes);

    // samples: the new discriminator output, in stream order, each exactly once.
    // fullScaleDeviationHz: the deviation an output of 1.0 stands for.
    DCSResult analyse(std::span<const float> samples, double fullScaleDeviationHz);
    void reset();

    static double confidence(std::int64_t wordsAgreeing, double eye);

    double samplesPerBit() const { return samplesPerBit_; }
    std::int64_t span() const { return span_; }

private:
    struct Reading {
        bool valid = false;
        std::uint32_t code = 0;
        bool inverted = false;
        bool operator==(const Reading&) const = default;
    };
    Reading read(std::uint32_t word) const;
    bool listedCode(std::uint32_t word, std::uint32_t& code) const;
    float historyBack(double samplesBack) const;

    double rate_;
    double samplesPerBit_;
    std::int64_t span_;
    std::vector<float> history_;
    std::int64_t head_ = 0;
    std::int64_t filled_ = 0;
    double tracker_ = 0;
    bool trackerSeeded_ = false;
    double trackerAlpha_;
    std::array<float, bitsKept> sliced_{};
    std::array<float, bitsKept> bestSliced_{};
    std::array<bool, 512> listed_{};
};

} // namespace corvane::engine
