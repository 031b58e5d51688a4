#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pkg/decoders/afsk/BitClock.hpp"
#include "pkg/decoders/afsk/ToneCorrelator.hpp"

namespace corvane::tools::same {

// What the demodulator hands on: an alert header or an end-of-message mark.
struct Frame {
    bool header = false; // else "NNNN"
    std::string text;
    std::int64_t end = 0; // sample index of the last bit
    // A header burst cut short of its header's end (a bit error in its framing, or the next
    // preamble came first): its bytes as received, for the decoder to vote with the other copies.
    bool partial = false;
};

// SAME AFSK (mark 2,083 1/3 Hz, space 1,562.5 Hz, 520 5/6 bit/s, bytes least significant bit
// first after 0xAB preamble bytes): a tone correlator, a quarter-bit smoother and a bit clock,
// then the framing of "ZCZC-…" headers and "NNNN" marks. A burst whose first byte is not 'N'
// is taken for a header, whatever that byte reads, so a copy with a broken start still votes.
class Demodulator {
public:
    using FrameSink = std::function<void(const Frame&)>;

    // rate : 8,000 ... 96,000 samples per second (std::invalid_argument otherwise)
    // correlation : the sliding sums, or the ring summed afresh at each sample as the reference
    explicit Demodulator(double rate, afsk::Correlation correlation = afsk::Correlation::sliding);

    void feed(std::span<const float> samples, const FrameSink& sink);
    // Everything but the sample count: ring, clock, sync and the frame under way.
    void reset();
    int window() const { return tones_.window(); }
    std::int64_t index() const { return index_; }

private:
    void feedBit(bool bit, const FrameSink& sink);
    void consumeByte(std::uint8_t byte, const FrameSink& sink);
    void endFrame();
    // Hands on a header burst that ended before its header did.
    void cutFrame(const FrameSink& sink);

    // Blocks of this many samples go through the correlator, then through the decisions.
    static constexpr std::size_t kChunk = 512;

    afsk::ToneCorrelator tones_;
    double smooth_ = 0;
    double smGain_;
    afsk::BitClock clock_;
    std::int64_t index_ = 0;

    std::uint32_t ring_ = 0; // the last 32 bits, newest in bit 0
    int rcount_ = 0;
    bool synced_ = false;
    std::uint8_t curByte_ = 0;
    int bitIn_ = 0;
    std::string payload_;
    char kind_ = 0; // 'N', 'Z' or '?' (a header's start not yet found), 0 in the preamble
    bool plus_ = false;
    int dashes_ = 0;
    std::array<double, kChunk> samples_{}, mark_{}, space_{}; // samples_ then holds d
};

} // namespace corvane::tools::same
