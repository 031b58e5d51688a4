/*
 * Number reading, unit trimming and rounding shared by the frequency and level parsers, so that
 * both accept the same number forms.
 */
#include "pkg/units/Number.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <charconv>
#include <cmath>

namespace corvane::tools::units {

std::optional<double> parseNumber(std::string_view text) {
    std::string_view s = TrimSpace(text);
    // from_chars takes no leading "+"; a second sign after it stays refused.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            return std::nullopt;
        }
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The end pointer must reach the end of the text, or "12abc" would read as 12. from_chars also
    // accepts "inf" and "nan", which isfinite turns away.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string trimUnit(std::string_view text, std::initializer_list<std::string_view> units) {
    std::string_view t = TrimSpace(text);
    const std::string low = LowerASCII(t);
    // Only one unit is dropped, the first match in list order, and the rest keeps its letter case.
    for (auto unit : units) {
        if (low.size() >= unit.size() && std::string_view(low).substr(low.size() - unit.size()) == unit) {
            return std::string(TrimSpace(t.substr(0, t.size() - unit.size())));
        }
    }
    return std::string(t);
}

double roundHalfAway(double v) {
    return std::round(v);
}

} // namespace corvane::tools::units
