#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pkg/decoders/afsk/ToneCorrelator.hpp"

namespace corvane::tools::afsk {

// A bit decider beside the first on the one correlator: its own space-tone weight and smoother.
struct Slicer {
    double twistDB = 0;
    double smoothBits = 0.25;
};

struct Options {
    double preEmphasis = 0; // y[n] = x[n] - preEmphasis * x[n-1]
    double twistDB = 0;     // space-tone weight in dB
    bool normalize = true;  // divide the discriminator by the total tone energy
    double smoothBits = 0.25;
    double dcBits = 0; // 0 turns the DC tracker off
    double pllGain = 0.25;
    double windowBits = 1;
    // Further bit deciders, each with its own clock too; the first sits at twistDB and smoothBits.
    // A frame a noise burst spoils for one weight or smoother often survives at a neighbouring one.
    std::vector<Slicer> moreSlicers;
};

// Bell 202 (mark 1,200 Hz, space 2,200 Hz, 1,200 bit/s): a sliding one-window tone correlator, a
// one-pole smoother, an optional DC tracker and a bit clock nudged at every level change; the
// bits come out NRZI-decoded (no change is 1), each with the sample index it was taken at.
class Demodulator {
public:
    using BitSink = std::function<void(int bit, std::int64_t index)>;
    // Each slicer's bits, in sample order across the slicers.
    using SlicedBitSink = std::function<void(int slicer, int bit, std::int64_t index)>;

    static constexpr int kMaxSlicers = 4;

    // rate : audio samples per second, 8,000 ... 96,000 (std::invalid_argument
    //        "afsk: rate outside 8 kHz to 96 kHz" otherwise); at most three more slicers
    //        (std::invalid_argument "afsk: more than 4 slicers" otherwise)
    // correlation : the sliding sums, or the ring summed afresh at each sample as the reference
    Demodulator(double rate, const Options& options, Correlation correlation = Correlation::sliding);

    // The first slicer's bits only.
    void feed(std::span<const float> samples, const BitSink& sink);
    void feed(std::span<const float> samples, const SlicedBitSink& sink);
    int slicers() const { return 1 + static_cast<int>(opt_.moreSlicers.size()); }
    // Clears the ring, the filters and the clock; the sample count and the last levels stay.
    void reset();
    int window() const { return tones_.window(); }
    std::int64_t index() const { return index_; }

    // The tone correlator, for the test that holds its fast path to the plain loop.
    const ToneCorrelator& tones() const { return tones_; }

private:
    // Blocks of this many samples go through the correlator, then through the decisions.
    static constexpr std::size_t kChunk = 512;

public:
    // Every slicer's state, one lane each; what BitClock keeps for one.
    struct Slicers {
        std::array<double, kMaxSlicers> twist{}, gain{}, dc{}, smooth{}, phase{}; // gain: the smoother's
        std::array<bool, kMaxSlicers> sign{}, lastLevel{};
        bool haveSign = false; // the slicers see the same samples, so they start together
    };
    // A sample at which some slicer takes a bit: which ones (bit k for slicer k) and their levels.
    struct Due {
        std::uint16_t sample;
        std::uint8_t slicers, levels;
    };

private:
    // From the discriminator to the bits, for the chunk's samples [first, n).
    void decide(std::size_t first, std::size_t n, const SlicedBitSink& sink);

    Options opt_;
    Slicers slicers_;
    ToneCorrelator tones_;
    double prevIn_ = 0;
    double dcGain_ = 0;
    double step_, keep_; // the bit clocks' phase step and what a level change keeps of the phase
    std::int64_t index_ = 0;
    std::array<double, kChunk> filtered_{}, mark_{}, space_{};
    std::array<Due, kChunk> due_{};
};

} // namespace corvane::tools::afsk
