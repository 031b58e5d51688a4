#include "pkg/decoders/afsk/ToneCorrelator.hpp"

#include <algorithm>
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

// The AVX2 copy, picked at load time where the processor has it, runs the magnitudes four lanes wide.
__attribute__((target_clones("avx2", "default"))) void
ToneCorrelator::slidePiece(const double* y, std::size_t n, double* mark, double* space) {
    // push() with the running state in locals, so that it stays in registers, and A and B of each
    // sample kept for the magnitudes after.
    auto lap = lap_;
    auto total = lastTotal_;
    std::size_t pos = static_cast<std::size_t>(pos_);
    const auto window = static_cast<std::size_t>(window_);
    const double* taps = taps_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double* tap = taps + kParts * pos;
        double* running = thisLap_.data() + kParts * pos;
        const double* last = lastLap_.data() + kParts * pos;
        for (std::size_t c = 0; c < kParts; ++c) {
            lap[c] += y[i] * tap[c];
            running[c] = lap[c];
            a_[c][i] = total[c] - last[c];
            b_[c][i] = lap[c];
        }
        if (++pos == window) {
            pos = 0;
            std::swap(thisLap_, lastLap_);
            total = lap;
            lap.fill(0.0);
        }
    }
    lap_ = lap;
    lastTotal_ = total;
    pos_ = static_cast<int>(pos);
    // The magnitudes apart, where the products and square roots run in vector lanes.
    const auto t = turn_;
    for (std::size_t i = 0; i < n; ++i) {
        const double mr = a_[0][i] + (t[0] * b_[0][i] - t[1] * b_[1][i]);
        const double mi = a_[1][i] + (t[0] * b_[1][i] + t[1] * b_[0][i]);
        const double sr = a_[2][i] + (t[2] * b_[2][i] - t[3] * b_[3][i]);
        const double si = a_[3][i] + (t[2] * b_[3][i] + t[3] * b_[2][i]);
        mark[i] = std::sqrt(mr * mr + mi * mi);
        space[i] = std::sqrt(sr * sr + si * si);
    }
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
