#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace corvane::tools::afsk {

// Which form of the window's tone sums a demodulator uses: `ring` sums the window afresh at each
// sample in the plain order (correlate()); `sliding` keeps running sums,
// whose last bits differ but whose bit decisions a test holds equal to the ring's.
enum class Correlation { ring, sliding };

// Magnitudes of two tones over a sliding window of the last `window` samples, oldest first.
//
// The ring form stores each sample twice in a doubled ring, so every window is one contiguous run
// and the four dot products need no modulo; correlatePlain() is the same sum by the plain modulo
// loop. Both read the ring, which only the ring form fills.
//
// The sliding form: with P[k] = h[k]·e^{iωk} for ring slot k and p the oldest slot, the window's
// sum is e^{-iωp}·(A + e^{iωN}·B), where A sums the slots p … N-1 still holding the last lap's
// samples and B the slots 0 … p-1 written in this lap. B is the running sum of this lap; A is the
// last lap's total less its running sum at slot p-1, kept per slot. Both restart every lap, so
// nothing drifts; the magnitude needs no e^{-iωp}, and a sample costs the same whatever the window.
class ToneCorrelator {
public:
    // rate : samples per second; window : samples (at least 1); markHz, spaceHz : the two tones
    ToneCorrelator(double rate, int window, double markHz, double spaceHz,
                   Correlation correlation = Correlation::ring);

    // Stores one sample; true once the window holds `window` samples from before this one, which
    // is when a correlation is due (the first `window` samples only fill it).
    bool push(double y) {
        const auto k = static_cast<std::size_t>(pos_);
        if (correlation_ == Correlation::sliding) {
            for (std::size_t c = 0; c < kParts; ++c) {
                lap_[c] += y * taps_[kParts * k + c];
                thisLap_[kParts * k + c] = lap_[c];
            }
        } else {
            hist_[k] = y;
            hist_[k + static_cast<std::size_t>(window_)] = y;
        }
        if (++pos_ == window_) {
            pos_ = 0;
            if (correlation_ == Correlation::sliding) {
                endLap();
            }
        }
        if (filled_ < window_) {
            ++filled_;
            return false;
        }
        return true;
    }
    void correlate(double& mark, double& space) const;
    void correlatePlain(double& mark, double& space) const;
    // Pushes `n` samples, in this correlator's form; for each one after which a correlation is
    // due, writes the two magnitudes at its place in `mark` and `space`. Returns how many leading
    // samples only filled the window (their places are left as they were).
    std::size_t slide(const double* y, std::size_t n, double* mark, double* space);
    void reset();
    int window() const { return window_; }

private:
    // Per slot: mark cos, mark sin, space cos, space sin.
    static constexpr std::size_t kParts = 4;
    // Samples slide() takes at a time through its scratch sums.
    static constexpr std::size_t kPiece = 256;

    void endLap() {
        std::swap(thisLap_, lastLap_);
        lastTotal_ = lap_;
        lap_.fill(0.0);
    }
    void slidePiece(const double* y, std::size_t n, double* mark, double* space);

    int window_;
    Correlation correlation_;
    std::vector<double> markCos_, markSin_, spaceCos_, spaceSin_;
    std::vector<double> hist_;
    std::vector<double> taps_;                                 // the four tables side by side, kParts a slot
    std::vector<double> thisLap_, lastLap_;                    // running sums at each slot, kParts a slot
    std::array<double, kParts> lap_{};                         // B
    std::array<double, kParts> lastTotal_{};                   // the last lap's sum
    std::array<double, kParts> turn_{};                        // e^{iωN}
    std::array<double, kPiece> markSquares_{}, spaceSquares_{}; // of each sample of a run
    int pos_ = 0;
    int filled_ = 0;
};

} // namespace corvane::tools::afsk
