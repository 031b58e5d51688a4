#include "pkg/decoders/afsk/ToneCorrelator.hpp"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace corvane::tools::afsk {

ToneCorrelator::ToneCorrelator(double rate, int window, double markHz, double spaceHz,
                               Correlation correlation)
    : window_(std::max(1, window)), correlation_(correlation) {
    for (int i = 0; i < window_; ++i) {
        markCos_.push_back(std::cos(2 * std::numbers::pi * markHz * i / rate));
        markSin_.push_back(std::sin(2 * std::numbers::pi * markHz * i / rate));
        spaceCos_.push_back(std::cos(2 * std::numbers::pi * spaceHz * i / rate));
        spaceSin_.push_back(std::sin(2 * std::numbers::pi * spaceHz * i / rate));
        taps_.insert(taps_.end(), {markCos_.back(), markSin_.back(), spaceCos_.back(), spaceSin_.back()});
    }
    hist_.assign(2 * static_cast<std::size_t>(window_), 0.0);
    thisLap_.assign(taps_.size(), 0.0);
    lastLap_.assign(taps_.size(), 0.0);
    turn_ = {std::cos(2 * std::numbers::pi * markHz * window_ / rate),
             std::sin(2 * std::numbers::pi * markHz * window_ / rate),
             std::cos(2 * std::numbers::pi * spaceHz * window_ / rate),
             std::sin(2 * std::numbers::pi * spaceHz * window_ / rate)};
}

namespace {

// A slot's four sums (mark cos, mark sin, space cos, space sin) in one vector.
using Lanes = double __attribute__((vector_size(32)));

} // namespace

// The AVX2 copy, picked at load time where the processor has it, runs the sums four lanes wide.
//
// A run of samples up to the end of a lap is summed first, each running sum kept at its slot, then
// the run's magnitudes are read from those slots and the last lap's. Every lane does the scalar
// form's own operations in its order, so the results are the same to the bit.
__attribute__((target_clones("avx2", "default"))) void
ToneCorrelator::slidePiece(const double* y, std::size_t n, double* mark, double* space) {
    // Copied in and out, as the slots hold plain doubles.
    const auto load = [](Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); };
    Lanes lap, total;
    load(lap, lap_.data());
    load(total, lastTotal_.data());
    std::size_t pos = static_cast<std::size_t>(pos_);
    const auto window = static_cast<std::size_t>(window_);
    // e^{iωN}·B as B's real parts times cos plus its swapped parts times ±sin: re·cos − im·sin, im·cos + re·sin.
    const Lanes cosines = {turn_[0], turn_[0], turn_[2], turn_[2]};
    const Lanes sines = {turn_[1], turn_[1], turn_[3], turn_[3]};
    const Lanes signs = {-1.0, 1.0, -1.0, 1.0};
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = std::min(n - i, window - pos);
        const double* tap = taps_.data() + kParts * pos;
        double* running = thisLap_.data() + kParts * pos;
        const double* last = lastLap_.data() + kParts * pos;
        for (std::size_t k = 0; k < run; ++k) {
            Lanes t;
            load(t, tap + kParts * k);
            lap += y[i + k] * t;
            std::memcpy(running + kParts * k, &lap, sizeof lap);
        }
        // Each sample's (A + e^{iωN}·B) squared, its mark and space halves summed two samples at a time.
        const auto squares = [&](std::size_t k, Lanes& x) {
            Lanes b, a;
            load(b, running + kParts * k);
            load(a, last + kParts * k);
            const Lanes swapped = __builtin_shufflevector(b, b, 1, 0, 3, 2);
            x = (total - a) + (cosines * b + signs * (sines * swapped));
            x *= x;
        };
        std::size_t k = 0;
        for (; k + 1 < run; k += 2) {
            Lanes p, q;
            squares(k, p);
            squares(k + 1, q);
            const Lanes sums = __builtin_shufflevector(p, q, 0, 4, 2, 6) +
                               __builtin_shufflevector(p, q, 1, 5, 3, 7);
            markSquares_[k] = sums[0];
            markSquares_[k + 1] = sums[1];
            spaceSquares_[k] = sums[2];
            spaceSquares_[k + 1] = sums[3];
        }
        if (k < run) {
            Lanes p;
            squares(k, p);
            markSquares_[k] = p[0] + p[1];
            spaceSquares_[k] = p[2] + p[3];
        }
        for (k = 0; k < run; ++k) {
            mark[i + k] = std::sqrt(markSquares_[k]);
            space[i + k] = std::sqrt(spaceSquares_[k]);
        }
        i += run;
        pos += run;
        if (pos == window) {
            pos = 0;
            std::swap(thisLap_, lastLap_);
            total = lap;
            lap = Lanes{};
        }
    }
    std::memcpy(lap_.data(), &lap, sizeof lap);
    std::memcpy(lastTotal_.data(), &total, sizeof total);
    pos_ = static_cast<int>(pos);
}

// After slidePiece(): clang takes a target_clones function only when no call comes before it.
std::size_t ToneCorrelator::slide(const double* y, std::size_t n, double* mark, double* space) {
    std::size_t i = 0;
    for (; i < n && filled_ < window_; ++i) {
        push(y[i]);
    }
    const std::size_t filling = i;
    if (correlation_ == Correlation::ring) {
        for (; i < n; ++i) {
            push(y[i]);
            correlate(mark[i], space[i]);
        }
        return filling;
    }
    for (; i < n; i += kPiece) {
        const std::size_t m = std::min(kPiece, n - i);
        slidePiece(y + i, m, mark + i, space + i);
    }
    return filling;
}

void ToneCorrelator::correlate(double& mark, double& space) const {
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

void ToneCorrelator::correlatePlain(double& mark, double& space) const {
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

void ToneCorrelator::reset() {
    std::fill(hist_.begin(), hist_.end(), 0.0);
    std::fill(thisLap_.begin(), thisLap_.end(), 0.0);
    std::fill(lastLap_.begin(), lastLap_.end(), 0.0);
    lap_.fill(0.0);
    lastTotal_.fill(0.0);
    pos_ = 0;
    filled_ = 0;
}

} // namespace corvane::tools::afsk
