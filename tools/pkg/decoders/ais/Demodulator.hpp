#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pkg/decoders/afsk/BitClock.hpp"

namespace corvane::tools::ais {

// 9,600 bit/s GMSK from the FM discriminator: a DC tracker, a sliding one-bit integrator, a sign
// decision and a bit clock; the bits come out NRZI-decoded (no change is 1).
class Demodulator {
public:
    using BitSink = std::function<void(int bit, std::int64_t index)>;

    // rate : 8,000 ... 96,000 samples per second (std::invalid_argument otherwise)
    explicit Demodulator(double rate);

    void feed(std::span<const float> samples, const BitSink& sink);
    void reset();
    int window() const { return window_; }
    std::int64_t index() const { return index_; }

private:
    int window_;
    std::vector<double> hist_;
    int pos_ = 0;
    int filled_ = 0;
    double sum_ = 0;
    double dc_ = 0;
    double dcGain_;
    afsk::BitClock clock_;
    std::int64_t index_ = 0;
};

} // namespace corvane::tools::ais
