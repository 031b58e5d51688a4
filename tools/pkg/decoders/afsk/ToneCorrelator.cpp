#include "pkg/decoders/afsk/ToneCorrelator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::tools::afsk {

ToneCorrelator::ToneCorrelator(double rate, int window, double markHz, double spaceHz)
    : window_(std::max(1, window)) {
    for (int i = 0; i < window_; ++i) {
        markCos_.push_back(std::cos(2 * std::numbers::pi * markHz * i / rate));
        markSin_.push_back(std::sin(2 * std::numbers::pi * markHz * i / rate));
        spaceCos_.push_back(std::cos(2 * std::numbers::pi * spaceHz * i / rate));
        spaceSin_.push_back(std::sin(2 * std::numbers::pi * spaceHz * i / rate));
    }
    hist_.assign(2 * static_cast<std::size_t>(window_), 0.0);
}

bool ToneCorrelator::push(double y) {
    hist_[static_cast<std::size_t>(pos_)] = y;
    hist_[static_cast<std::size_t>(pos_ + window_)] = y;
    pos_ = pos_ + 1 == window_ ? 0 : pos_ + 1;
    if (filled_ < window_) {
        ++filled_;
        return false;
    }
    return true;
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
    pos_ = 0;
    filled_ = 0;
}

} // namespace corvane::tools::afsk
