#pragma once

#include <vector>

namespace corvane::tools::afsk {

// Magnitudes of two tones over a sliding window of the last `window` samples, oldest first. Each
// sample is stored twice in a doubled ring, so every window is one contiguous run and the four
// dot products need no modulo; correlatePlain() is the same sum by the plain modulo loop.
class ToneCorrelator {
public:
    // rate : samples per second; window : samples (at least 1); markHz, spaceHz : the two tones
    ToneCorrelator(double rate, int window, double markHz, double spaceHz);

    // Stores one sample; true once the window holds `window` samples from before this one, which
    // is when a correlation is due (the first `window` samples only fill it).
    bool push(double y);
    void correlate(double& mark, double& space) const;
    void correlatePlain(double& mark, double& space) const;
    void reset();
    int window() const { return window_; }

private:
    int window_;
    std::vector<double> markCos_, markSin_, spaceCos_, spaceSin_;
    std::vector<double> hist_;
    int pos_ = 0;
    int filled_ = 0;
};

} // namespace corvane::tools::afsk
