#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pkg/decoders/afsk/BitClock.hpp"
#include "pkg/decoders/afsk/ToneCorrelator.hpp"

namespace corvane::tools::afsk {

struct Options {
    double preEmphasis = 0; // y[n] = x[n] - preEmphasis * x[n-1]
    double twistDB = 0;     // space-tone weight in dB
    bool normalize = true;  // divide the discriminator by the total tone energy
    double smoothBits = 0.25;
    double dcBits = 0; // 0 turns the DC tracker off
    double pllGain = 0.25;
    double windowBits = 1;
};

// Bell 202 (mark 1,200 Hz, space 2,200 Hz, 1,200 bit/s): a sliding one-window tone correlator, a
// one-pole smoother, an optional DC tracker and a bit clock nudged at every level change; the
// bits come out NRZI-decoded (no change is 1), each with the sample index it was taken at.
class Demodulator {
public:
    using BitSink = std::function<void(int bit, std::int64_t index)>;

    // rate : audio samples per second, 8,000 ... 96,000 (std::invalid_argument
    //        "afsk: rate outside 8 kHz to 96 kHz" otherwise)
    // correlation : the sliding sums, or the ring summed afresh at each sample as the reference
    Demodulator(double rate, const Options& options, Correlation correlation = Correlation::sliding);

    void feed(std::span<const float> samples, const BitSink& sink);
    // Clears the ring, the filters and the clock; the sample count and the last levels stay.
    void reset();
    int window() const { return tones_.window(); }
    std::int64_t index() const { return index_; }

    // The tone correlator, for the test that holds its fast path to the plain loop.
    const ToneCorrelator& tones() const { return tones_; }

private:
    // Blocks of this many samples go through the correlator, then through the decisions.
    static constexpr std::size_t kChunk = 512;

    // From the discriminator to the bits, for the chunk's samples [first, n).
    void decide(std::size_t first, std::size_t n, const BitSink& sink);

    Options opt_;
    double twist_;
    ToneCorrelator tones_;
    double prevIn_ = 0;
    double dc_ = 0;
    double dcGain_ = 0;
    double smooth_ = 0;
    double smGain_;
    BitClock clock_;
    std::int64_t index_ = 0;
    std::array<double, kChunk> filtered_{}, mark_{}, space_{}; // filtered_ then holds d
};

} // namespace corvane::tools::afsk
