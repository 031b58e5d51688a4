/*
 * Computes which part of a capture's spectrum is visible and how that window moves. span turns
 * centre and rate into the capture's range, clampedSpan bounds the window's width and place fits
 * it into the range; fit and shown combine these. dragged works in signed hertz and takes the
 * capture centre along when the view would leave the capture. RailTicks searches tick positions by
 * distance.
 */
#include "CorvaneClient/Readings/ViewWindow.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace corvane::app {

namespace {

// A window of width w around f inside [lo, hi].
HzRange place(uint64_t w, uint64_t f, const HzRange& r) {
    // A window as wide as the range becomes the range itself, which also keeps the two limits
    // below from crossing.
    if (w >= r.upper - r.lower) {
        return r;
    }
    // An odd width puts its spare hertz above the centre, so the width stays exact: 5 splits into
    // 2 and 3. With width 200 in 1000 to 2000 and focus 1950, the centre becomes 1900 and the
    // window 1800 to 2000.
    const uint64_t half = w / 2;
    const uint64_t rest = w - half;
    uint64_t centre = std::max(f, r.lower + half);
    centre = std::min(centre, r.upper - rest);
    return {centre - half, centre + rest};
}

std::string trimmed(double value, int decimals) {
    std::string text = fixedText(value, decimals);
    // Zeros are cut only when there is a point: 2.50 becomes 2.5 and 2.00 becomes 2, but 50 stays
    // 50.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

// The model's numbers and a daemon's centre may lie anywhere in 64 bits.
uint64_t saturatingSum(uint64_t a, uint64_t b) {
    // Compared by subtraction, since a + b could wrap before it is tested.
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

HzRange ViewWindow::span(uint64_t centerHz, uint64_t sampleRate) {
    const uint64_t h = sampleRate / 2;
    // The lower edge stops at 0, so the range can be narrower than the rate: centre 100 kHz at 2
    // MHz gives 0 to 1.1 MHz.
    return {centerHz < h ? 0 : centerHz - h, saturatingSum(centerHz, h)};
}

uint64_t ViewWindow::narrowest(uint64_t sampleRate, int64_t bins) {
    // Too few bins leave no room to zoom. This also catches zero and negative counts before the
    // cast and the division.
    if (bins <= minimumBins) {
        return sampleRate;
    }
    // A rate of 2048000 with 4096 bins gives 32000 Hz. The floor of 1 keeps the width from
    // rounding down to zero.
    return std::max<uint64_t>(sampleRate * minimumBins / static_cast<uint64_t>(bins), 1);
}

uint64_t ViewWindow::clampedSpan(uint64_t spanHz, uint64_t sampleRate, int64_t bins) {
    // The rate is applied last and wins, so a rate of 0 gives 0 even where narrowest returns 1.
    return std::min(std::max(spanHz, narrowest(sampleRate, bins)), sampleRate);
}

uint64_t ViewWindow::zoomedIn(uint64_t spanHz, uint64_t sampleRate, int64_t bins) {
    return clampedSpan(spanHz / 2, sampleRate, bins);
}

uint64_t ViewWindow::zoomedOut(uint64_t spanHz, uint64_t sampleRate, int64_t bins) {
    // From 2^63 on doubling would wrap to a small number, so the full rate is taken.
    const uint64_t doubled = spanHz >= (uint64_t{1} << 63) ? sampleRate : spanHz * 2;
    return clampedSpan(doubled, sampleRate, bins);
}

std::optional<HzRange> ViewWindow::visible(uint64_t centerHz, uint64_t sampleRate, uint64_t spanHz,
                                           uint64_t focusHz) {
    if (sampleRate == 0) {
        return std::nullopt;
    }
    return place(spanHz, focusHz, span(centerHz, sampleRate));
}

std::optional<ViewWindow::Fit> ViewWindow::fit(uint64_t lowHz, uint64_t highHz, uint64_t padHz,
                                               uint64_t centerHz, uint64_t sampleRate, int64_t bins) {
    if (sampleRate == 0 || lowHz >= highHz) {
        return std::nullopt;
    }
    const HzRange capture = span(centerHz, sampleRate);
    // The unpadded band must overlap the capture; touching an edge is not enough, and padding
    // cannot bring a band into view.
    if (!(std::max(lowHz, capture.lower) < std::min(highHz, capture.upper))) {
        return std::nullopt;
    }
    // Padding as large as the low edge would wrap below zero. For a band of 144 to 146 MHz with
    // 0.1 MHz padding in a capture of 143 to 145, this gives 143.9 to 145, a focus of 144.45 and
    // whole false.
    const uint64_t low = padHz >= lowHz ? capture.lower : std::max(lowHz - padHz, capture.lower);
    const uint64_t high = std::min(saturatingSum(highHz, padHz), capture.upper);
    const uint64_t width = high - low;
    Fit f;
    f.focusHz = low + width / 2;
    f.spanHz = clampedSpan(width, sampleRate, bins);
    f.shown = place(f.spanHz, f.focusHz, capture);
    f.whole = lowHz >= capture.lower && highHz <= capture.upper;
    return f;
}

std::optional<HzRange> ViewWindow::shown(uint64_t centerHz, uint64_t sampleRate, int64_t bins,
                                         const std::optional<HzRange>& band, uint64_t bandPadHz,
                                         std::optional<uint64_t> spanHz, std::optional<uint64_t> centreHz,
                                         std::optional<uint64_t> tunedHz) {
    if (sampleRate == 0) {
        return std::nullopt;
    }
    std::optional<Fit> fitted;
    uint64_t width = sampleRate;
    // A chosen span wins over the band. The band is then not fitted at all, so its middle does not
    // serve as focus either.
    if (spanHz) {
        width = *spanHz;
    } else if (band && (fitted = fit(band->lower, band->upper, bandPadHz, centerHz, sampleRate, bins))) {
        width = fitted->spanHz;
    }
    width = clampedSpan(width, sampleRate, bins);
    // The focus is the chosen centre, else the fitted band's middle, else the tuned frequency,
    // else the capture centre.
    const uint64_t focus = centreHz ? *centreHz : fitted ? fitted->focusHz : tunedHz ? *tunedHz : centerHz;
    return place(width, focus, span(centerHz, sampleRate));
}

std::optional<uint64_t> ViewWindow::followed(std::optional<uint64_t> centreHz,
                                             const std::optional<HzRange>& shown,
                                             std::optional<uint64_t> tunedHz) {
    // A frequency exactly on an edge still counts as inside, as it does in edge.
    if (tunedHz && shown && (*tunedHz < shown->lower || *tunedHz > shown->upper)) {
        return std::nullopt;
    }
    return centreHz;
}

std::optional<ViewWindow::Edge> ViewWindow::edge(std::optional<uint64_t> hz,
                                                 const std::optional<HzRange>& shown) {
    if (!hz || !shown) {
        return std::nullopt;
    }
    if (*hz < shown->lower) {
        return Edge::below;
    }
    if (*hz > shown->upper) {
        return Edge::above;
    }
    return std::nullopt;
}

std::string ViewWindow::edgeWords(Edge edge, uint64_t hz) {
    std::string words = BookmarkNaming::frequencyWords(hz);
    constexpr std::string_view mhz = " MHz";
    if (words.size() >= mhz.size() && words.compare(words.size() - mhz.size(), mhz.size(), mhz) == 0) {
        words.resize(words.size() - mhz.size());
    }
    return edge == Edge::below ? "\u25c2 " + words : words + " \u25b8";
}

std::optional<HzRange> ViewWindow::thumb(const std::optional<HzRange>& shown, const HzRange& capture) {
    // Ranges that only touch still give a thumb, of zero width.
    if (!shown || shown->upper < capture.lower || shown->lower > capture.upper) {
        return std::nullopt;
    }
    return HzRange{std::max(shown->lower, capture.lower), std::min(shown->upper, capture.upper)};
}

ViewWindow::Drag ViewWindow::dragged(int64_t viewCentreHz, int64_t byHz, uint64_t spanHz,
                                     int64_t captureCentreHz, uint64_t sampleRate,
                                     const std::optional<HzRange>& within) {
    const auto w = static_cast<int64_t>(std::min(spanHz, sampleRate));
    const int64_t half = w / 2;
    const int64_t rest = w - half;
    int64_t v = viewCentreHz + byHz;
    // The limits apply only when the window is narrower than the allowed range; otherwise they
    // would cross.
    if (within && static_cast<uint64_t>(w) < within->upper - within->lower) {
        v = std::max(v, static_cast<int64_t>(within->lower) + half);
        v = std::min(v, static_cast<int64_t>(within->upper) - rest);
    }
    int64_t c = captureCentreHz;
    const auto s = static_cast<int64_t>(sampleRate / 2);
    // The capture stays put while the window fits and otherwise moves just far enough. With the
    // capture at 100 MHz, rate 2 MHz and span 200 kHz, a view centre of 100.95 MHz reaches 101.05
    // MHz, so the capture moves to 100.05 MHz.
    if (c + s < v + rest) {
        c = v + rest - s;
    }
    if (v - half < c - s) {
        c = v - half + s;
    }
    return {v, c};
}

ViewWindow::Drag ViewWindow::stepped(int64_t viewCentreHz, bool up, uint64_t spanHz, int64_t captureCentreHz,
                                     uint64_t sampleRate, const std::optional<HzRange>& within) {
    // A step is a tenth of the visible width, 20 kHz for 200 kHz. It is made signed first so it
    // can be negated.
    const auto tenth = static_cast<int64_t>(std::min(spanHz, sampleRate) / 10);
    return dragged(viewCentreHz, up ? tenth : -tenth, spanHz, captureCentreHz, sampleRate, within);
}

std::string ViewWindow::valueWords(const HzRange& range) {
    const uint64_t width = range.upper - range.lower;
    // A 15 kHz window gets four decimals, steps of 100 Hz, so its two ends read differently.
    const int decimals = width < 20'000 ? 4 : width < 200'000 ? 3 : width < 2'000'000 ? 2 : 1;
    return fixedText(static_cast<double>(range.lower) / 1e6, decimals) + " to " +
           fixedText(static_cast<double>(range.upper) / 1e6, decimals) + " MHz";
}

std::string ViewWindow::spanWords(uint64_t spanHz) {
    if (spanHz < 1000) {
        return std::to_string(spanHz) + " Hz";
    }
    if (spanHz < 1'000'000) {
        // One decimal is used only below 10 kHz: 2500 reads 2.5 kHz and 3000 reads 3 kHz.
        return trimmed(static_cast<double>(spanHz) / 1e3, spanHz < 10'000 ? 1 : 0) + " kHz";
    }
    return trimmed(static_cast<double>(spanHz) / 1e6, 2) + " MHz";
}

std::optional<size_t> RailTicks::nearest(double x, const std::vector<double>& positions, double within) {
    std::optional<size_t> best;
    double bestDistance = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        const double d = std::abs(positions[i] - x);
        // The !best test admits the first hit while bestDistance is still 0. A NaN position fails
        // the comparison and is skipped.
        if (d <= within && (!best || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<RailTicks::Run> RailTicks::denseRuns(std::vector<double> positions, double gap) {
    // NaN has no order and would break the sort, so non-finite values go first.
    std::erase_if(positions, [](double v) { return !std::isfinite(v); });
    std::sort(positions.begin(), positions.end());
    std::vector<Run> runs;
    size_t first = 0;
    // The loop goes one past the end so the last run is closed by the same branch; the index test
    // comes first to guard the access. With gap 3, positions 1, 3, 5 and 20 give one run from 1 to
    // 5, and the lone 20 is left out.
    for (size_t i = 1; i <= positions.size(); ++i) {
        if (i == positions.size() || positions[i] - positions[i - 1] >= gap) {
            if (i - first >= 2) {
                runs.push_back({positions[first], positions[i - 1]});
            }
            first = i;
        }
    }
    return runs;
}

} // namespace corvane::app
