/*
 * Turns places and distances typed by the user into numbers, with errors that quote the text as
 * given. Both parsers go through number(), which accepts a value only when it fills its whole
 * piece of text, so trailing characters are refused rather than ignored.
 */
#include "internal/cli/shell/Places.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace corvane::tools::cli {

namespace {

// Tried in this order, so that "km" and "nm" are not read as "m".
constexpr std::array<std::pair<std::string_view, double>, 4> kDistanceUnits = {{
    {"km", 1000},
    {"nm", 1852},
    {"mi", 1609.344},
    {"m", 1},
}};

// A finite decimal number filling the whole text ("inf" and "nan" read, so they are refused here).
std::optional<double> number(std::string_view s) {
    s = TrimSpace(s);
    // std::from_chars takes a minus sign but no plus, so a leading plus is removed first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

Result<corvane::v1::Position> parseLatLon(std::string_view text) {
    const Error notPlace = Error::text(Quote(text) + " is not a latitude and longitude; try 37.76,-122.42");
    const std::string_view s = TrimSpace(text);
    // The split is at the first comma. "1,2,3" leaves "2,3" for the longitude, which number()
    // refuses because parsing stops at the second comma.
    const size_t comma = s.find(',');
    if (comma == std::string_view::npos) {
        return notPlace;
    }
    const auto lat = number(s.substr(0, comma));
    const auto lon = number(s.substr(comma + 1));
    if (!lat || !lon) {
        return notPlace;
    }
    if (*lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) {
        return Error::text(Quote(text) +
                           " is off the globe: latitude is -90 to 90 and longitude -180 to 180");
    }
    corvane::v1::Position p;
    p.set_latitude(*lat);
    p.set_longitude(*lon);
    return p;
}

Result<double> parseDistance(std::string_view text) {
    const std::string lowered = LowerASCII(TrimSpace(text));
    const std::string_view s = lowered;
    // The first unit that matches decides, and a bad number before it is an error. "5 NM" is
    // lowered to "5 nm", passes over "km", matches "nm" and gives 5 * 1852 = 9260 metres.
    for (const auto& [suffix, metres] : kDistanceUnits) {
        if (s.size() < suffix.size() || s.substr(s.size() - suffix.size()) != suffix) {
            continue;
        }
        const auto v = number(s.substr(0, s.size() - suffix.size()));
        // The product is checked as well as the number, since a huge finite value in km can
        // overflow to infinity. A bare "km" fails here too, as no number is left.
        if (!v || *v <= 0 || !std::isfinite(*v * metres)) {
            return Error::text(Quote(text) + " is not a distance; try 10km, 500m, 5nm or 3mi");
        }
        return *v * metres;
    }
    return Error::text(Quote(text) + " has no unit; a distance needs one: 10km, 500m, 5nm or 3mi");
}

} // namespace corvane::tools::cli
