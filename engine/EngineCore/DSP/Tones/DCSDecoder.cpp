/*
 * Keeps about 70 bits of offset-free signal in a ring buffer and looks for one code word repeated
 * three times in a row. Each analyse call updates the offset tracker and the ring, slices the ring
 * at eight bit phases and keeps the phase whose words agree best. A valid reading feeds back: the
 * middle of its bit levels shifts both tracker and ring for the next call. State carries over
 * between calls until reset, so a gap in the samples would upset the bit spacing.
 */
#include "EngineCore/DSP/Tones/DCSDecoder.hpp"
#include "EngineCore/DSP/Tones/ToneMath.hpp"

#include <algorithm>
#include <cmath>

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

namespace {

// Checked before anything is sized from it.
double positiveRate(double rate) {
    precondition(rate > 0, "a DCS decoder needs a positive rate");
    return rate;
}

} // namespace

bool DCSResult::operator==(const DCSResult& o) const {
    return detected == o.detected && code == o.code && inverted == o.inverted &&
           tone::sameOrBothNaN(deviationHz, o.deviationHz) && bitErrors == o.bitErrors &&
           wordsAgreeing == o.wordsAgreeing && tone::sameOrBothNaN(eye, o.eye) &&
           tone::sameOrBothNaN(confidence, o.confidence) && rawWord == o.rawWord;
}

// At 1344 samples per second a bit takes 10 samples and the ring holds 702: room for 69 bits, a
// phase offset of less than one bit, and the extra older sample that interpolation reads.
DCSDecoder::DCSDecoder(double rate, std::span<const std::uint16_t> codes)
    : rate_(positiveRate(rate)), samplesPerBit_(rate_ / DCS::bitRateHz),
      span_(static_cast<std::int64_t>(std::ceil(samplesPerBit_ * 70.0)) + 2),
      history_(static_cast<std::size_t>(span_), 0.0f),
      trackerAlpha_(1.0 - std::exp(-1.0 / (rate * trackerSeconds))) {
    for (std::uint16_t code : codes)
        if (code < listed_.size())
            listed_[code] = true;
}

void DCSDecoder::reset() {
    // The ring keeps its old values; filled_ at 0 stops analyse from reading them until span_ new
    // samples have replaced them.
    head_ = 0;
    filled_ = 0;
    tracker_ = 0;
    trackerSeeded_ = false;
}

double DCSDecoder::confidence(std::int64_t wordsAgreeing, double eye) {
    double c = static_cast<double>(std::clamp<std::int64_t>(wordsAgreeing, 0, wordsForLock)) / wordsForLock;
    // An infinite or NaN eye leaves the word factor as it is. Two words with an eye of 5 give 2/3
    // * 0.5, about 0.33.
    if (std::isfinite(eye))
        c *= tone::clamp01((eye - 2.0) / 6.0);
    return c;
}

bool DCSDecoder::listedCode(std::uint32_t word, std::uint32_t& code) const {
    // Slicing starts at an arbitrary bit, so the word may be any rotation of the one sent. A
    // rotation that shows the marker 001 by chance may carry an unlisted code, hence the search
    // goes on.
    for (int r = 0; r < DCS::wordBits; ++r) {
        const std::uint32_t w = DCS::rotate(word, r);
        if (((w >> 11) & 7u) != 1u)
            continue;
        std::uint32_t c = 0;
        for (int i = 0; i < 9; ++i)
            if (w & (1u << (22 - i)))
                c |= 1u << i;
        if (listed_[c]) {
            code = c;
            return true;
        }
    }
    return false;
}

DCSDecoder::Reading DCSDecoder::read(std::uint32_t word) const {
    Reading reading;
    if (DCS::isCodeword(word) && listedCode(word, reading.code)) {
        reading.valid = true;
        return reading;
    }
    const std::uint32_t complement = word ^ DCS::wordMask;
    // With this generator the all-ones word is a codeword, so a word and its complement pass the
    // parity test together and the code list settles the polarity. The upright reading is tried
    // first and wins when both are listed.
    if (DCS::isCodeword(complement) && listedCode(complement, reading.code)) {
        reading.valid = true;
        reading.inverted = true;
    }
    return reading;
}

float DCSDecoder::historyBack(double samplesBack) const {
    const auto whole = static_cast<std::int64_t>(std::floor(samplesBack));
    const double fraction = samplesBack - static_cast<double>(whole);
    // head_ is the next slot to write, so 0 back is the newest sample; adding span_ keeps the
    // index from going negative.
    auto at = [&](std::int64_t back) {
        return history_[static_cast<std::size_t>(((head_ - 1 - back) % span_ + span_) % span_)];
    };
    const double newer = at(whole);
    const double older = at(whole + 1);
    return static_cast<float>(newer + (older - newer) * fraction);
}

DCSResult DCSDecoder::analyse(std::span<const float> samples, double fullScaleDeviationHz) {
    // A non-finite sample would stay in the tracker until the next reset; it counts as silence.
    auto finite = [](float s) { return std::isfinite(s) ? s : 0.0f; };
    // Starting at the first block's mean spares the tracker its settling time of about a second.
    if (!samples.empty() && !trackerSeeded_) {
        double sum = 0;
        for (float s : samples)
            sum += finite(s);
        tracker_ = sum / static_cast<double>(samples.size());
        trackerSeeded_ = true;
    }
    for (float raw : samples) {
        const double s = finite(raw);
        tracker_ += trackerAlpha_ * (s - tracker_);
        history_[static_cast<std::size_t>(head_)] = static_cast<float>(s - tracker_);
        head_ = head_ + 1 == span_ ? 0 : head_ + 1;
        filled_ = std::min(filled_ + 1, span_);
    }
    if (filled_ < span_)
        return DCSResult{};

    std::int64_t bestWords = -1;
    double bestEye = 0;
    Reading bestReading;
    std::uint32_t bestRaw = 0;
    for (int p = 0; p < phases; ++p) {
        // Index 0 is the newest bit, and p moves the sampling points back by eighths of a bit.
        for (std::int64_t i = 0; i < bitsKept; ++i)
            sliced_[i] = historyBack(samplesPerBit_ * (static_cast<double>(i) + p / 8.0));
        std::uint32_t words[3] = {0, 0, 0};
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < DCS::wordBits; ++k)
                if (sliced_[w * DCS::wordBits + k] > 0)
                    words[w] |= 1u << k;
        const Reading a = read(words[0]);
        std::int64_t agreeing = 0;
        if (a.valid) {
            agreeing = 1;
            // The words lie 23 bits apart, so a repeating code appears in the same rotation in
            // each. Older words count only as an unbroken run from the newest.
            if (read(words[1]) == a) {
                agreeing = 2;
                if (read(words[2]) == a)
                    agreeing = 3;
            }
        }
        double sumAbs = 0, sumSq = 0;
        for (float x : sliced_) {
            sumAbs += std::fabs(x);
            sumSq += static_cast<double>(x) * x;
        }
        const double m = sumAbs / bitsKept;
        const double v = std::max(sumSq / bitsKept - m * m, 0.0);
        // Mean bit magnitude over its standard deviation: equal nonzero magnitudes give infinity,
        // an all-zero signal gives 0.
        const double eye = !(m > 0) ? 0.0
                           : v > 0  ? m / std::sqrt(v)
                                    : std::numeric_limits<double>::infinity();
        if (p == 0 || agreeing > bestWords || (agreeing == bestWords && eye > bestEye)) {
            bestWords = agreeing;
            bestEye = eye;
            bestReading = a;
            bestRaw = words[0];
            bestSliced_ = sliced_;
        }
    }

    double meanAbs = 0;
    for (float x : bestSliced_)
        meanAbs += std::fabs(x);
    meanAbs /= bitsKept;

    if (bestWords >= 1) {
        // Pull the decision threshold to the middle of the two bit levels.
        double highSum = 0, lowSum = 0;
        std::int64_t highs = 0, lows = 0;
        for (std::int64_t i = 0; i < DCS::wordBits * bestWords; ++i) {
            if (bestSliced_[i] > 0) {
                highSum += bestSliced_[i];
                ++highs;
            } else {
                lowSum += bestSliced_[i];
                ++lows;
            }
        }
        if (highs > 0 && lows > 0) {
            // Levels of 0.5 and -0.3 give c = 0.1 and become 0.4 and -0.4. Tracker and ring must
            // shift together, or old and new samples would sit on different offsets.
            const double c = (highSum / highs + lowSum / lows) / 2.0;
            tracker_ += c;
            for (float& h : history_)
                h = static_cast<float>(h - c);
        }
    }

    DCSResult result;
    result.wordsAgreeing = bestWords;
    result.eye = bestEye;
    result.rawWord = bestRaw;
    result.deviationHz = fullScaleDeviationHz * meanAbs;
    // With fewer agreeing words the eye, deviation and raw word are still reported, but no code is
    // claimed.
    if (bestWords >= wordsForLock) {
        result.detected = true;
        result.code = DCS::octalAsDecimal(bestReading.code);
        result.inverted = bestReading.inverted;
        result.confidence = std::isinf(bestEye) ? 1.0 : tone::clamp01((bestEye - 2.0) / 6.0);
    }
    return result;
}

} // namespace corvane::engine
