/*
 * Reads the frequency, range and band words a user types and builds the advice shown when they do
 * not fit. bandFlag and parseRange turn text into values or errors, and frequencyHint explains a
 * frequency the radio cannot tune, with an empty string when it has nothing useful to say.
 */
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <charconv>
#include <cmath>

namespace corvane::tools::cli {

std::string shortestDecimal(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    // to_chars writes no closing zero, so the end of the text has to come from r.ptr.
    return std::string(buf, r.ptr);
}

Result<std::optional<bandplan::Band>> bandFlag(const std::string& value) {
    if (value.empty()) {
        return std::optional<bandplan::Band>();
    }
    auto band = bandplan::ResolveBand(value);
    if (!band.ok()) {
        return usageError(Error::wrap("--band %w", band.error()));
    }
    return std::optional<bandplan::Band>(std::move(band.value()));
}

std::string frequencyHint(const std::string& input, uint64_t hz, const units::FrequencyRanges& ranges) {
    if (auto v = units::BareNumber(TrimSpace(input)); v && *v > 0) {
        // Reads the bare number as kHz: "7200" gives k = 7,200,000 Hz. It is suggested only if it
        // differs from hz and lies in the device's ranges or in a known band, and the advice is
        // then to write "7200k".
        const auto k = static_cast<uint64_t>(std::llround(*v * 1000));
        const auto band = bandplan::BandFor(k);
        if (k != hz && (units::InRanges(k, ranges) || band)) {
            std::string text = "did you mean " + units::FormatFrequency(k);
            if (band) {
                text += " (" + band->Name + ")";
            }
            return text + "? write " + shortestDecimal(*v) + "k";
        }
    }
    if (ranges.empty()) {
        return "";
    }
    // Finds the outer edges over all ranges, which need not be sorted. A frequency in a gap
    // between two ranges is neither below low nor above high and gets no hint.
    uint64_t low = ranges[0].min_hz();
    uint64_t high = ranges[0].max_hz();
    for (const auto& r : ranges) {
        low = std::min(low, r.min_hz());
        high = std::max(high, r.max_hz());
    }
    if (hz < low) {
        std::string text = "this device cannot tune below " + units::FormatFrequency(low);
        if (hz < 30'000'000) {
            text += "; HF needs an upconverter or a device with direct sampling";
        }
        return text;
    }
    if (hz > high) {
        return "this device cannot tune above " + units::FormatFrequency(high);
    }
    return "";
}

Result<FrequencyRange> parseRange(const std::string& text) {
    const std::string s(TrimSpace(text));
    const size_t dots = s.find("..");
    if (dots == std::string::npos) {
        // A band name is a likely slip here, so it gets an error that points to the flag which
        // takes it.
        if (bandplan::ResolveBand(s).ok()) {
            return Error::text(Quote(s) + " is a band, not a range; say --band " + s);
        }
        return Error::text(Quote(s) +
                           " is not a range; two frequencies with .. between them, as in 144M..148M");
    }
    auto low = units::ParseFrequency(TrimSpace(std::string_view(s).substr(0, dots)));
    if (!low.ok()) {
        return wrapWith("the low end of " + Quote(s) + ": ", low.error());
    }
    // Skips both dots: in "144M..148M" they start at index 4, so the high end is read from index
    // 6.
    auto high = units::ParseFrequency(TrimSpace(std::string_view(s).substr(dots + 2)));
    if (!high.ok()) {
        return wrapWith("the high end of " + Quote(s) + ": ", high.error());
    }
    // Equal ends are refused too, so a returned range has low below high.
    if (*low >= *high) {
        return Error::text(units::FormatFrequency(*low) + " is not below " + units::FormatFrequency(*high) +
                           "; a range runs low..high");
    }
    return FrequencyRange{*low, *high};
}

} // namespace corvane::tools::cli
