#include "pkg/decoders/afsk/Demodulator.hpp"

#include <cmath>
#include <stdexcept>

#include "pkg/plugin/CaptureRate.hpp"

namespace corvane::tools::afsk {

namespace {

constexpr double kBaud = 1200;
constexpr double kMarkHz = 1200;
constexpr double kSpaceHz = 2200;

} // namespace

Demodulator::Demodulator(double rate, const Options& options)
    : opt_(options), twist_(std::pow(10.0, options.twistDB / 20.0)),
      tones_(plugin::audioRateInRange(rate, "afsk"),
             static_cast<int>(std::lround(options.windowBits * rate / kBaud)), kMarkHz, kSpaceHz),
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

void Demodulator::step(float sample, const BitSink& sink) {
    const double x = sample;
    const double y = x - opt_.preEmphasis * prevIn_;
    prevIn_ = x;
    if (!tones_.push(y)) {
        ++index_;
        return;
    }
    double mark = 0, space = 0;
    tones_.correlate(mark, space);
    double d = mark - twist_ * space;
    if (opt_.normalize) {
        d = d / (1e-12 + mark + twist_ * space);
    }
    dc_ = dc_ + (d - dc_) * dcGain_;
    smooth_ = smooth_ + smGain_ * (d - dc_ - smooth_);
    const bool level = smooth_ >= 0;
    if (clock_.tick(level)) {
        sink(clock_.nrzi(level), index_);
    }
    ++index_;
}

void Demodulator::feed(std::span<const float> samples, const BitSink& sink) {
    for (const float x : samples) {
        step(x, sink);
    }
}

} // namespace corvane::tools::afsk
