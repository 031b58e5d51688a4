/*
 * Reads squelch, gain, bandwidth and volume settings from text, and fits gains and rates to what a
 * device lists. The parsers share one path: trim and lower the text, refuse an empty one, settle
 * special words or units, read the number, then check its range. ParseGains splits a stage list
 * and leaves the values to parseGain, while ParseBandwidth builds on BareNumber and ParseHz.
 * CheckGain, SnapGain and GainTolerance work on a gain element that may be null. No function keeps
 * state between calls.
 */
#include "pkg/units/Levels.hpp"

#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Number.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace corvane::tools::units {

// Off is carried as NaN, and auto as a flag beside DBFS 0. Since 0 is also a valid level, Auto has
// to be read before DBFS. The word "nan" is matched here because parseNumber refuses anything that
// is not finite.
Result<SquelchSetting> ParseSquelch(std::string_view text) {
    const std::string s = LowerASCII(TrimSpace(text));
    if (s.empty()) {
        return Error::text("empty; try -40, auto or off");
    }
    if (s == "off" || s == "none" || s == "nan") {
        return SquelchSetting{std::numeric_limits<double>::quiet_NaN(), false};
    }
    if (s == "auto") {
        return SquelchSetting{0, true};
    }
    const auto v = parseNumber(trimUnit(s, {"dbfs", "db"}));
    if (!v) {
        return Error::text("cannot read " + Quote(text) + "; use a dBFS level such as -40, or auto, or off");
    }
    if (*v > 0) {
        return Error::text(Quote(text) +
                           " is above full scale; levels are dBFS, 0 is loudest; try -40 or auto");
    }
    if (*v < -200) {
        return Error::text(Quote(text) +
                           " is below -200 dBFS, the quietest level the daemon accepts; try -40 or auto");
    }
    return SquelchSetting{*v, false};
}

// NaN is unequal even to itself, so a plain comparison could not find the off level.
bool SquelchOff(double level) {
    return std::isnan(level);
}

Result<GainValue> parseGain(std::string_view text) {
    const std::string s = LowerASCII(TrimSpace(text));
    if (s.empty()) {
        return Error::text("empty; try auto or a dB value such as 30");
    }
    if (s == "auto" || s == "agc") {
        return GainValue{0, true};
    }
    const auto v = parseNumber(trimUnit(s, {"db"}));
    if (!v) {
        return Error::text("cannot read " + Quote(text) + "; use auto or a dB value such as 30");
    }
    if (*v < 0) {
        return Error::text(Quote(text) +
                           " is negative; gain is amplification in dB from 0 upwards; try auto or 30");
    }
    return GainValue{*v, false};
}

// Without any "=" the whole text is one gain with an empty Element, so "30,20" fails as a number
// instead of becoming a list. With an "=" somewhere, every piece between commas must be
// name=value. The first bad piece ends the parse and no partial list is returned.
Result<std::vector<GainSetting>> ParseGains(std::string_view text) {
    if (text.find('=') == std::string_view::npos) {
        auto g = parseGain(text);
        if (!g.ok()) {
            return g.error();
        }
        return std::vector<GainSetting>{GainSetting{"", g->DB, g->Auto}};
    }
    std::vector<GainSetting> out;
    std::set<std::string> seen;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // After a trailing comma, start equals the text size; substr allows that and gives an
        // empty piece, which the name check below refuses.
        const std::string_view piece = TrimSpace(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const size_t eq = piece.find('=');
        const std::string_view name =
            eq == std::string_view::npos ? std::string_view() : TrimSpace(piece.substr(0, eq));
        if (eq == std::string_view::npos || name.empty()) {
            return Error::text("cannot read " + Quote(piece) +
                               "; name each stage in a list, e.g. LNA=0,VGA=0");
        }
        // Names are compared in lower case, so "LNA=0,lna=5" counts as a repeat, but the stored
        // Element keeps its typed spelling.
        if (!seen.insert(LowerASCII(name)).second) {
            return Error::text("names " + std::string(name) +
                               " twice; give each stage once, e.g. LNA=0,VGA=0");
        }
        auto g = parseGain(piece.substr(eq + 1));
        if (!g.ok()) {
            return Error::wrap(std::string(name) + ": %w", g.error());
        }
        out.push_back(GainSetting{std::string(name), g->DB, g->Auto});
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

// Both ends of the range are allowed. This judges the value as given and does not round it: with a
// range of 0 to 49.6, 49.6 passes and 50 is refused.
Status CheckGain(const v1::GainElement* element, double db) {
    if (element == nullptr || (db >= element->min_db() && db <= element->max_db())) {
        return {};
    }
    return Error::text(FormatG(db) + " dB is outside " + element->name() + "'s range " +
                       FormatG(element->min_db()) + " to " + FormatG(element->max_db()) + " dB" +
                       (element->supports_auto() ? ", or auto" : ""));
}

// Picks by what the element describes: a list of valid values first, then a range with steps, then
// the bare range. A listed element ignores its range and step, and on equal distance the earlier
// entry stays because the comparison is strict.
double SnapGain(const v1::GainElement* element, double db) {
    if (element == nullptr) {
        return db;
    }
    if (element->valid_db_size() > 0) {
        double best = element->valid_db(0);
        for (double v : element->valid_db()) {
            if (std::fabs(v - db) < std::fabs(best - db)) {
                best = v;
            }
        }
        return best;
    }
    // std::clamp is undefined when the upper bound is below the lower one, so the upper bound is
    // raised to at least min_db.
    const double clamped = std::clamp(db, element->min_db(), std::max(element->min_db(), element->max_db()));
    if (element->step_db() <= 0) {
        return clamped;
    }
    // Steps are counted from min_db, not from 0. The result may pass max_db when the range is not
    // a whole number of steps: 0 to 49.6 in steps of 1 takes 49.6 to 50.
    return element->min_db() +
           element->step_db() * roundHalfAway((clamped - element->min_db()) / element->step_db());
}

// Follows the same order as SnapGain. Rounding to a step moves a value inside the range by at most
// half a step, hence 0.5 * step plus a margin of 0.05: a step of 0.5 gives 0.3.
double GainTolerance(const v1::GainElement* element) {
    if (element == nullptr) {
        return 1;
    }
    if (element->valid_db_size() > 0) {
        return 0.05;
    }
    if (element->step_db() > 0) {
        return 0.5 * element->step_db() + 0.05;
    }
    return 1;
}

Result<uint32_t> ParseBandwidth(std::string_view text) {
    const std::string s = LowerASCII(TrimSpace(text));
    if (s.empty()) {
        return Error::text("empty; try 12.5 (kHz) or 12500");
    }
    if (s.find(',') != std::string::npos) {
        return Error::text(Quote(text) +
                           " contains a comma; use a dot for decimals (12.5) or a unit (12500)");
    }
    double hz = 0;
    // The cut is at 1000, unlike the 100,000 in ParseFrequency: "999" becomes 999000 Hz and "1000"
    // stays 1000 Hz. Text with a unit or an exponent goes to ParseHz and is never scaled as
    // kilohertz.
    if (const auto bare = BareNumber(s)) {
        hz = *bare < 1000 ? *bare * 1000 : *bare;
    } else {
        auto parsed = ParseHz(s);
        if (!parsed.ok()) {
            return Error::text("cannot read " + Quote(text) + "; try 12.5 (kHz), 12.5k or 12500");
        }
        hz = static_cast<double>(*parsed);
    }
    // A width that rounds to 0 Hz is as unusable as 0 itself.
    const double rounded = roundHalfAway(hz);
    // 4294967295 is the largest uint32_t, so a width that passes fits the cast. "0.0001" means 0.1
    // Hz, rounds to 0 and is refused.
    if (hz <= 0 || hz > 4294967295.0 || rounded <= 0) {
        return Error::text(Quote(text) + " is out of range; try 12.5 (kHz) or 200k");
    }
    return static_cast<uint32_t>(std::min(rounded, 4294967295.0));
}

Result<double> ParseVolume(std::string_view text) {
    std::string s = LowerASCII(TrimSpace(text));
    if (s.empty()) {
        return Error::text("empty; try 50% or 0.5");
    }
    const bool percent = s.back() == '%';
    if (percent) {
        s.pop_back();
    }
    const auto v = parseNumber(s);
    if (!v) {
        return Error::text("cannot read " + Quote(text) + "; try 50%, 0.5 or 100");
    }
    // Without a percent sign, 1 is full volume but anything above it is read as a percentage: "1"
    // gives 1, "1.5" gives 0.015 and "1%" gives 0.01.
    const double fraction = (percent || *v > 1) ? *v / 100 : *v;
    if (fraction < 0 || fraction > 1) {
        return Error::text(Quote(text) + " is out of range; use 0 to 1, 0% to 100%, or 1 to 100");
    }
    return fraction;
}

uint64_t NearestRate(const std::vector<uint64_t>& rates, uint64_t wanted) {
    if (rates.empty()) {
        return wanted;
    }
    // The smaller value is taken from the larger, since an unsigned difference below zero would
    // wrap to a huge distance.
    auto distance = [wanted](uint64_t r) { return r > wanted ? r - wanted : wanted - r; };
    uint64_t best = rates.front();
    for (uint64_t r : rates) {
        // The second half makes the result independent of list order: 2224000 is 176000 away from
        // both 2048000 and 2400000, and 2400000 wins either way.
        if (distance(r) < distance(best) || (distance(r) == distance(best) && r > best)) {
            best = r;
        }
    }
    return best;
}

} // namespace corvane::tools::units
