/*
 * Recovers bits from discriminator samples by removing a slowly tracked DC level, summing over
 * about one bit and letting the bit clock sample the sum's sign. reset() clears the filters and
 * clock but leaves index_ running, so bit positions keep counting across it.
 */
#include "pkg/decoders/ais/Demodulator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pkg/plugin/CaptureRate.hpp"

namespace corvane::tools::ais {

namespace {

constexpr double kBaud = 9600;
constexpr double kClockGain = 0.25;

} // namespace

// At 48000 the window is 5 samples, the DC tracker averages over 64 bits (gain 1/320) and the
// clock steps 0.4 per sample.
Demodulator::Demodulator(double rate)
    : window_(std::max(2, static_cast<int>(std::lround(plugin::audioRateInRange(rate, "ais") / kBaud)))),
      hist_(static_cast<std::size_t>(window_), 0.0), dcGain_(1 / (64 * rate / kBaud)),
      clock_(2 * kBaud / rate, kClockGain) {}

void Demodulator::reset() {
    std::fill(hist_.begin(), hist_.end(), 0.0);
    pos_ = 0;
    filled_ = 0;
    sum_ = 0;
    dc_ = 0;
    clock_.reset();
}

void Demodulator::feed(std::span<const float> samples, const BitSink& sink) {
    for (const float sample : samples) {
        const double x = sample;
        dc_ += (x - dc_) * dcGain_;
        const double y = x - dc_;
        // The slot at pos_ holds the oldest sample, so it must be subtracted before being
        // overwritten.
        sum_ += y - hist_[static_cast<std::size_t>(pos_)];
        hist_[static_cast<std::size_t>(pos_)] = y;
        pos_ = pos_ + 1 == window_ ? 0 : pos_ + 1;
        if (filled_ < window_) {
            ++filled_;
            ++index_;
            continue;
        }
        const bool level = sum_ >= 0;
        if (clock_.tick(level)) {
            sink(clock_.nrzi(level), index_);
        }
        ++index_;
    }
}

} // namespace corvane::tools::ais
