/*
 * Turns typed frequencies into whole hertz and hertz back into text, and tests a frequency against
 * a list of ranges. ParseFrequency uses BareNumber to decide whether a number without a unit means
 * megahertz or hertz, then hands text to ParseHz, which does the scaling, the range check and the
 * rounding. Nothing here keeps state; a failed parse comes back as an Error inside the Result.
 */
#include "pkg/units/Frequency.hpp"

#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Number.hpp"

#include <charconv>

namespace corvane::tools::units {

namespace {

constexpr double kMaxHz = 9223372036854775808.0; // 2^63

} // namespace

Result<uint64_t> ParseHz(std::string_view text) {
    std::string s;
    for (char c : LowerASCII(TrimSpace(text))) {
        if (c != ' ') {
            s += c;
        }
    }
    if (s.empty()) {
        return Error::text("no frequency given");
    }
    if (s.find_first_of(",_") != std::string::npos) {
        return Error::text("cannot read " + Quote(text) +
                           " as a frequency; digit separators are not accepted");
    }
    // Hz is cut first so that the prefix letter becomes the last character: "7040 kHz" is
    // "7040khz" by now, turns into "7040k", then into "7040" times 1e3.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "hz") == 0) {
        s.resize(s.size() - 2);
    }
    double multiplier = 1;
    if (!s.empty()) {
        switch (s.back()) {
        case 'g':
            multiplier = 1e9;
            break;
        case 'm':
            multiplier = 1e6;
            break;
        case 'k':
            multiplier = 1e3;
            break;
        default:
            break;
        }
        if (multiplier != 1) {
            s.pop_back();
        }
    }
    const auto v = parseNumber(s);
    if (!v || s.empty()) {
        return Error::text("cannot read " + Quote(text) + " as a frequency");
    }
    const double product = *v * multiplier;
    // Tested before the cast, because converting a double outside the range of uint64_t is
    // undefined. A product that overflows to infinity is refused here too, while exactly 2^63
    // still passes.
    if (product < 0 || product > kMaxHz) {
        return Error::text(Quote(text) + " is out of the range a frequency can be");
    }
    return static_cast<uint64_t>(roundHalfAway(product));
}

Result<uint64_t> ParseFrequency(std::string_view text) {
    const std::string_view t = TrimSpace(text);
    if (t.empty()) {
        return Error::text("no frequency given; try 146.52 (MHz) or 146.52M");
    }
    if (t.find(',') != std::string_view::npos) {
        return Error::text(
            Quote(text) +
            " is not a frequency; use a dot for decimals (146.52) or a unit (146520k), not a comma");
    }
    // "1e3" and "146 520" hold characters that BareNumber refuses, so they skip the megahertz rule
    // and read as 1000 and 146520 hertz.
    if (const auto bare = BareNumber(t)) {
        if (*bare < 100000) {
            // Fixed notation writes out the zeros of a tiny value, which can take over 300
            // characters.
            char buf[400];
            const auto r = std::to_chars(buf, buf + sizeof buf, *bare, std::chars_format::fixed);
            return ParseHz(std::string(buf, r.ptr) + "M");
        }
        return ParseHz(t);
    }
    auto hz = ParseHz(t);
    if (!hz.ok()) {
        return Error::text("cannot read " + Quote(text) +
                           " as a frequency; try 146.52 (MHz), 7040k or 146520000");
    }
    return hz;
}

std::string FormatFrequency(uint64_t hz) {
    // From 999,999,500 Hz on, three decimals of MHz would round to 1000.000, so GHz takes over 500
    // Hz early.
    if (hz >= 999'999'500) {
        return FormatFixed(static_cast<double>(hz) / 1e9, 3) + " GHz";
    }
    if (hz >= 1'000'000) {
        // A remainder of exactly 500 Hz gets a fourth decimal: 7040500 gives 7.0405, while
        // 446006250 gives 446.006.
        return FormatFixed(static_cast<double>(hz) / 1e6, hz % 1000 == 500 ? 4 : 3) + " MHz";
    }
    if (hz >= 1000) {
        return FormatFixed(static_cast<double>(hz) / 1e3, 3) + " kHz";
    }
    return std::to_string(hz) + " Hz";
}

std::optional<double> BareNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Keeps out exponents and inner spaces; parseNumber then judges where the signs and points
    // stand.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
            return std::nullopt;
        }
    }
    const auto v = parseNumber(text);
    if (!v || *v < 0) {
        return std::nullopt;
    }
    return v;
}

std::string FormatRanges(const FrequencyRanges& ranges) {
    std::string out;
    for (const auto& r : ranges) {
        if (!out.empty()) {
            out += ", ";
        }
        out += FormatFrequency(r.min_hz()) + " \u2013 " + FormatFrequency(r.max_hz());
    }
    return out.empty() ? "unknown" : out;
}

bool InRanges(uint64_t hz, const FrequencyRanges& ranges) {
    for (const auto& r : ranges) {
        if (r.min_hz() <= hz && hz <= r.max_hz()) {
            return true;
        }
    }
    return false;
}

} // namespace corvane::tools::units
