/*
 * Decides how tall the trace is drawn and words what the gutter and header say about it.
 * parseScopeScale turns the flag into a ScopeScale, ScopeScaler picks the scale of each frame from
 * recent peaks, and scopeRow places values on it. Only ScopeScaler keeps state between calls. The
 * parser's lower bound, the label width and the fit all rest on kScopeScaleSteps, so a changed
 * step moves all three.
 */
#include "internal/cli/charts/ScopeScale.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "pkg/units/Number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::tools::cli {

namespace {

std::string shortest(double v) {
    // The shortest form that reads back as the same double takes at most 24 characters, so the
    // conversion cannot run out of room. to_chars writes no terminator, hence the explicit end.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

std::string signedScale(double scale, bool negative) {
    return (negative ? "-" : "+") + shortest(std::fabs(scale));
}

// Auto reserves room for its widest step, 5 characters for "+0.02", so the trace does not shift
// sideways when the fit changes.
int ScopeScale::labelWidth() const {
    if (!autoFit) {
        return static_cast<int>(signedScale(fixed).size());
    }
    size_t widest = 0;
    for (double s : kScopeScaleSteps) {
        widest = std::max(widest, signedScale(s).size());
    }
    return static_cast<int>(widest);
}

Result<ScopeScale> parseScopeScale(const std::string& text) {
    if (text == "auto") {
        return ScopeScale{true, 1};
    }
    if (text == "full") {
        return ScopeScale{false, 1};
    }
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be a number, so "0.2x" is refused, as is "+0.2", because from_chars
    // takes no leading plus. NaN fails the range comparisons.
    if (!text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() &&
        v >= kScopeScaleSteps[0] && v <= 1) {
        return ScopeScale{false, v};
    }
    return Error::exit(2, "--scale must be full, auto, or a number from " + shortest(kScopeScaleSteps[0]) +
                              " to 1 (how far from the centre the top of the trace stands)");
}

double ScopeScaler::next(double peak) {
    if (!scale_.autoFit) {
        return scale_.fixed;
    }
    // The ring grows until it is full, and from then on at_ marks the oldest peak, which is
    // overwritten.
    if (static_cast<int>(recent_.size()) < size_) {
        recent_.push_back(peak);
    } else {
        recent_[static_cast<size_t>(at_)] = peak;
        at_ = (at_ + 1) % size_;
    }
    sorted_.assign(recent_.begin(), recent_.end());
    std::sort(sorted_.begin(), sorted_.end());
    const int n = static_cast<int>(sorted_.size());
    // Skips the loudest tenth, rounded up: with 20 peaks, 20 - 2 - 1 = 17 leaves out the top two.
    // With a single peak the index would be -1, and the clamp makes it 0.
    const int i = std::clamp(n - (n + 9) / 10 - 1, 0, n - 1);
    const double v = sorted_[static_cast<size_t>(i)];
    for (double s : kScopeScaleSteps) {
        // Leaves a tenth of headroom: a peak of 0.17 needs 0.187 and gets 0.2, while 0.19 needs
        // 0.209 and gets 0.5.
        if (1.1 * v <= s) {
            return s;
        }
    }
    return 1;
}

int scalerSize(double rate) {
    const double ns = std::trunc(1e9 / rate);
    // Written as a negation so that NaN is caught as well.
    if (!(ns >= 1)) {
        return 2;
    }
    return std::max(2, static_cast<int>(std::llround(1e9 / ns)));
}

double scopeDbfs(double amplitude) {
    const double db = 20 * std::log10(amplitude);
    return std::isnan(db) || db < -120 ? -120 : db;
}

uint32_t scopeFullScaleHz(const v1::AudioParams* params, const v1::Channel* channel) {
    if (params != nullptr && params->full_scale_deviation_hz() != 0) {
        return params->full_scale_deviation_hz();
    }
    if (channel == nullptr) {
        return 0;
    }
    if (channel->mode() == v1::NFM) {
        const uint32_t bw = channel->bandwidth_hz() == 0 ? 12500 : channel->bandwidth_hz();
        // A fifth of the bandwidth, rounded to nearest: 12500 Hz gives 2500 and 25000 Hz gives
        // 5000, the two ends of the clamp.
        return std::clamp<uint32_t>((bw + 2) / 5, 2500, 5000);
    }
    return channel->mode() == v1::WFM ? 75000 : 0;
}

int scopeRow(int rows, double value, double scale) {
    if (std::isnan(value)) {
        value = 0;
    }
    if (!(scale > 0)) {
        scale = 1;
    }
    const double x = std::clamp(value / scale, -1.0, 1.0);
    // With 8 rows, 0 lands on 3.5 and rounds to row 4, which is where scopeGutter prints its "0".
    const int row = static_cast<int>(units::roundHalfAway((rows - 1) * 0.5 * (1 - x)));
    return std::clamp(row, 0, std::max(rows - 1, 0));
}

std::string scopeGutter(const ChartInks& inks, int width, int row, double scale) {
    std::string label;
    if (row == 0) {
        label = signedScale(scale);
    } else if (row == 4) {
        label = "0";
    } else if (row == 7) {
        label = signedScale(scale, true);
    }
    return chartGutter(inks, width, label, "");
}

std::string scopeToneText(const v1::SubAudible* tone) {
    if (tone == nullptr || tone->kind() != v1::SUB_AUDIBLE_CTCSS) {
        return {};
    }
    const double named = tone->standard_tone_hz() != 0 ? tone->standard_tone_hz() : tone->tone_hz();
    if (std::isnan(named)) {
        return {};
    }
    std::vector<std::string> parts;
    if (!std::isnan(tone->tone_hz())) {
        parts.push_back(strf("measured %.2f Hz", tone->tone_hz()));
    }
    if (!std::isnan(tone->tone_snr_db())) {
        parts.push_back(strf("%.0f dB", tone->tone_snr_db()));
    }
    if (tone->confidence() > 0) {
        parts.push_back(strf("confidence %.1f", tone->confidence()));
    }
    std::string text = strf("%.1f Hz", named);
    if (!parts.empty()) {
        text += " (";
        for (size_t i = 0; i < parts.size(); ++i) {
            text += (i > 0 ? ", " : "") + parts[i];
        }
        text += ")";
    }
    return text;
}

std::string dcsHeader(const v1::SubAudible* tone) {
    if (tone == nullptr || tone->kind() != v1::SUB_AUDIBLE_DCS) {
        return {};
    }
    return strf("%03u", tone->dcs_code()) + (tone->dcs_inverted() ? " inverted" : "");
}

} // namespace corvane::tools::cli
