#include "pkg/decoders/afsk/Demodulator.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace corvane::tools::afsk {

namespace {

constexpr double kBaud = 1200;
constexpr double kMarkHz = 1200;
constexpr double kSpaceHz = 2200;

} // namespace

Demodulator::Demodulator(double rate, const Options& options) : rate_(rate), opt_(options) {
    if (!(rate >= 8000 && rate <= 96000)) {
        throw std::invalid_argument("afsk: rate outside 8 kHz to 96 kHz");
    }
    twist_ = std::pow(10.0, opt_.twistDB / 20.0);
    window_ = static_cast<int>(std::lround(opt_.windowBits * rate / kBaud));
    if (window_ < 1) {
        window_ = 1;
    }
    for (int i = 0; i < window_; ++i) {
        const double m = 2 * std::numbers::pi * kMarkHz * i / rate;
        const double s = 2 * std::numbers::pi * kSpaceHz * i / rate;
        markCos_.push_back(std::cos(m));
        markSin_.push_back(std::sin(m));
        spaceCos_.push_back(std::cos(s));
        spaceSin_.push_back(std::sin(s));
    }
    hist_.assign(2 * static_cast<std::size_t>(window_), 0.0);
    step_ = 2 * kBaud / rate;
    if (opt_.dcBits > 0) {
        dcGain_ = 1 / (opt_.dcBits * rate / kBaud);
    }
    smGain_ = 1 / (opt_.smoothBits * rate / kBaud);
}

void Demodulator::reset() {
    std::fill(hist_.begin(), hist_.end(), 0.0);
    pos_ = 0;
    filled_ = 0;
    prevIn_ = 0;
    dc_ = 0;
    smooth_ = 0;
    phase_ = 0;
    haveSign_ = false;
}

void Demodulator::correlatePlain(double& mark, double& space) const {
    double mi = 0, mq = 0, si = 0, sq = 0;
    for (int j = 0; j < window_; ++j) {
        const double h = hist_[static_cast<std::size_t>((pos_ + j) % window_)];
        mi += h * markCos_[j];
        mq += h * markSin_[j];
        si += h * spaceCos_[j];
        sq += h * spaceSin_[j];
    }
    mark = std::hypot(mi, mq);
    space = std::hypot(si, sq);
}

void Demodulator::correlate(double& mark, double& space) const {
    // The same products summed in the same order as the plain loop, without the modulo.
    const double* h = hist_.data() + pos_;
    double mi = 0, mq = 0, si = 0, sq = 0;
    for (int j = 0; j < window_; ++j) {
        mi += h[j] * markCos_[j];
        mq += h[j] * markSin_[j];
        si += h[j] * spaceCos_[j];
        sq += h[j] * spaceSin_[j];
    }
    mark = std::hypot(mi, mq);
    space = std::hypot(si, sq);
}

void Demodulator::step(float sample, const BitSink& sink) {
    const double x = sample;
    const double y = x - opt_.preEmphasis * prevIn_;
    prevIn_ = x;
    hist_[static_cast<std::size_t>(pos_)] = y;
    hist_[static_cast<std::size_t>(pos_ + window_)] = y;
    pos_ = pos_ + 1 == window_ ? 0 : pos_ + 1;
    if (filled_ < window_) {
        ++filled_;
        ++index_;
        return;
    }
    double mark = 0, space = 0;
    correlate(mark, space);
    double d = mark - twist_ * space;
    if (opt_.normalize) {
        d = d / (1e-12 + mark + twist_ * space);
    }
    dc_ = dc_ + (d - dc_) * dcGain_;
    smooth_ = smooth_ + smGain_ * (d - dc_ - smooth_);
    const bool level = smooth_ >= 0;
    if (haveSign_ && level != lastSign_) {
        phase_ = (1 - opt_.pllGain) * phase_;
    }
    lastSign_ = level;
    haveSign_ = true;
    phase_ += step_;
    if (phase_ >= 1) {
        phase_ -= 2;
        sink(level == lastLevel_ ? 1 : 0, index_);
        lastLevel_ = level;
    }
    ++index_;
}

void Demodulator::feed(std::span<const float> samples, const BitSink& sink) {
    for (const float x : samples) {
        step(x, sink);
    }
}

} // namespace corvane::tools::afsk
