#include "pkg/decoders/afsk/Demodulator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pkg/plugin/CaptureRate.hpp"

namespace corvane::tools::afsk {

namespace {

constexpr double kBaud = 1200;
constexpr double kMarkHz = 1200;
constexpr double kSpaceHz = 2200;

} // namespace

Demodulator::Demodulator(double rate, const Options& options, Correlation correlation)
    : opt_(options), twist_(std::pow(10.0, options.twistDB / 20.0)),
      tones_(plugin::audioRateInRange(rate, "afsk"),
             static_cast<int>(std::lround(options.windowBits * rate / kBaud)), kMarkHz, kSpaceHz,
             correlation),
      clock_(2 * kBaud / rate, options.pllGain) {
    if (opt_.dcBits > 0) {
        dcGain_ = 1 / (opt_.dcBits * rate / kBaud);
    }
    smGain_ = 1 / (opt_.smoothBits * rate / kBaud);
}

void Demodulator::reset() {
    tones_.reset();
    prevIn_ = 0;
    dc_ = 0;
    smooth_ = 0;
    clock_.reset();
}

void Demodulator::feed(std::span<const float> samples, const BitSink& sink) {
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - at);
        double prev = prevIn_;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = samples[at + i];
            filtered_[i] = x - opt_.preEmphasis * prev;
            prev = x;
        }
        prevIn_ = prev;
        const std::size_t first = tones_.slide(filtered_.data(), n, mark_.data(), space_.data());
        index_ += static_cast<std::int64_t>(first);
        decide(first, n, sink);
    }
}

void Demodulator::decide(std::size_t first, std::size_t n, const BitSink& sink) {
    // The discriminator first, apart, where its divisions run in vector lanes.
    for (std::size_t i = first; i < n; ++i) {
        const double mark = mark_[i], space = space_[i];
        const double d = mark - twist_ * space;
        filtered_[i] = opt_.normalize ? d / (1e-12 + mark + twist_ * space) : d;
    }
    // The loop-carried state in locals, so it stays in registers across the chunk.
    double dc = dc_, smooth = smooth_;
    auto clock = clock_;
    auto index = index_;
    for (std::size_t i = first; i < n; ++i, ++index) {
        const double d = filtered_[i];
        // Off, the tracker would stay at 0 and only lengthen the chain.
        if (dcGain_ != 0) {
            dc = dc + (d - dc) * dcGain_;
        }
        smooth = smooth + smGain_ * (d - dc - smooth);
        const bool level = smooth >= 0;
        if (clock.tick(level)) {
            sink(clock.nrzi(level), index);
        }
    }
    dc_ = dc;
    smooth_ = smooth;
    clock_ = clock;
    index_ = index;
}

} // namespace corvane::tools::afsk
