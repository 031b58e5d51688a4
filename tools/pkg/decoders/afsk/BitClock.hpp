#pragma once

namespace corvane::tools::afsk {

// The bit clock the AFSK, SAME and AIS demodulators share: a phase running from -1 towards 1 by
// `step` a sample, pulled towards 0 at every level change; a bit is due each time it passes 1.
class BitClock {
public:
    // step : 2 x baud / rate; gain : share of the phase removed at a level change
    BitClock(double step, double gain) : step_(step), keep_(1 - gain) {}

    // The sample's level; true when a bit is to be taken at this sample.
    bool tick(bool level) {
        if (haveSign_ && level != lastSign_) {
            phase_ = keep_ * phase_;
        }
        lastSign_ = level;
        haveSign_ = true;
        phase_ += step_;
        if (phase_ >= 1) {
            phase_ -= 2;
            return true;
        }
        return false;
    }
    // NRZI: 1 when the level is the one at the previous bit, else 0.
    int nrzi(bool level) {
        const int bit = level == lastLevel_ ? 1 : 0;
        lastLevel_ = level;
        return bit;
    }
    // Phase to 0 and no previous level; the level at the last bit stays.
    void reset() {
        phase_ = 0;
        haveSign_ = false;
    }

private:
    double step_;
    double keep_;
    double phase_ = 0;
    bool lastSign_ = false;
    bool haveSign_ = false;
    bool lastLevel_ = false;
};

} // namespace corvane::tools::afsk
