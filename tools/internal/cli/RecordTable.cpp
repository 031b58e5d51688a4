#include "internal/cli/RecordTable.hpp"

#include "internal/cli/Output.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/corvane/WallTime.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/records/Summary.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <ostream>

namespace corvane::tools::cli {

namespace {

namespace v1 = corvane::v1;

// Tried in this order, so "nm" and "km" win over "m".
constexpr std::pair<std::string_view, double> kDistanceUnits[] = {
    {"km", 1000}, {"nm", 1852}, {"mi", 1609.344}, {"m", 1}};

constexpr auto kClockWithin = std::chrono::hours(20);

std::optional<double> decimal(std::string_view text) {
    text = TrimSpace(text);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // NaN and the infinities are no place and no distance.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string orAbsent(const std::string& text, const ui::Style& style) {
    return text.empty() ? style.glyphs().Absent : text;
}

} // namespace

Result<v1::Position> parseLatLon(std::string_view text) {
    const std::string_view trimmed = TrimSpace(text);
    const auto comma = trimmed.find(',');
    const auto notPlace = [&] {
        return Error::text(Quote(text) + " is not a latitude and longitude; try 37.76,-122.42");
    };
    if (comma == std::string_view::npos) {
        return notPlace();
    }
    const auto lat = decimal(trimmed.substr(0, comma));
    const auto lon = decimal(trimmed.substr(comma + 1));
    if (!lat || !lon) {
        return notPlace();
    }
    if (*lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) {
        return Error::text(Quote(text) +
                           " is off the globe: latitude is -90 to 90 and longitude -180 to 180");
    }
    v1::Position p;
    p.set_latitude(*lat);
    p.set_longitude(*lon);
    return p;
}

Result<double> parseDistance(std::string_view text) {
    std::string lower(TrimSpace(text));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, metres] : kDistanceUnits) {
        if (lower.size() < suffix.size() ||
            lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const auto v = decimal(std::string_view(lower).substr(0, lower.size() - suffix.size()));
        if (!v || !(*v > 0)) {
            return Error::text(Quote(text) + " is not a distance; try 10km, 500m, 5nm or 3mi");
        }
        return *v * metres;
    }
    return Error::text(Quote(text) + " has no unit; a distance needs one: 10km, 500m, 5nm or 3mi");
}

std::string recordTime(const v1::DecodeRecord& record,
                       const google::protobuf::RepeatedPtrField<v1::RecordAnchor>& anchors,
                       std::chrono::system_clock::time_point now) {
    const auto at = RecordWallTime(record, anchors);
    if (!at) {
        return "-";
    }
    const std::time_t t = std::chrono::system_clock::to_time_t(*at);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    const bool recent = *at >= now - kClockWithin;
    std::strftime(buf, sizeof buf, recent ? "%H:%M:%S" : "%b %d %H:%M", &local);
    return buf;
}

std::string clipCell(const v1::DecodeRecord& record) {
    const auto uri = ParseRecordingURI(record.clip_uri());
    if (!uri || uri->Part == 0) {
        return "";
    }
    return std::to_string(uri->Part) + "/" + std::to_string(record.over());
}

MaybeError printRecordTable(const App& app, const v1::RecordPage* page) {
    const v1::RecordPage empty;
    const v1::RecordPage& p = page != nullptr ? *page : empty;
    ui::Style style = app.Style;
    if (!(app.IsTTY && app.IsTTY())) {
        style.width = 0;
    }
    const bool over = std::any_of(p.records().begin(), p.records().end(),
                                  [](const v1::DecodeRecord& r) { return !r.clip_uri().empty(); });
    std::vector<column> cols{makeColumn("TIME"), makeColumn("PROTOCOL", 0, 2),
                             makeColumn("DEVICE", 8, over ? 3 : 0), makeColumn("KIND", 0, 1)};
    if (over) {
        cols.push_back(makeColumn("OVER"));
    }
    cols.push_back(makeColumn("SUMMARY", 16));
    const auto now = std::chrono::system_clock::now();
    for (const v1::DecodeRecord& r : p.records()) {
        size_t i = 0;
        cols[i++].cells.push_back(recordTime(r, p.anchors(), now));
        cols[i++].cells.push_back(orAbsent(r.protocol(), style));
        cols[i++].cells.push_back(orAbsent(r.device_id(), style));
        cols[i++].cells.push_back(orAbsent(r.kind(), style));
        if (over) {
            cols[i++].cells.push_back(orAbsent(clipCell(r), style));
        }
        cols[i].cells.push_back(orAbsent(records::Summary(r), style));
    }
    if (auto printed = printColumns(*app.Stdout, style, std::move(cols)); !printed.ok()) {
        return printed.error();
    }
    if (p.records_size() == 0) {
        *app.Stdout << style.Muted("(no records; corv decode <name> --job keeps what it hears)") << "\n";
    } else if (p.truncated()) {
        *app.Stderr << app.ErrStyle.Muted("more records matched than were returned; --limit asks for more")
                    << "\n";
    }
    return std::nullopt;
}

} // namespace corvane::tools::cli
