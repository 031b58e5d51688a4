/*
 * Turns a decoded record into one line of text. Summary() picks a builder by the record's kind;
 * the builders read fields through textOf() and numberOf(), which treat a missing field and one of
 * the wrong variant alike, and join parts mostly with add(). Several fall back to RawText(), which
 * reduces arbitrary bytes to valid UTF-8.
 */
#include "pkg/records/Summary.hpp"

#include <utf8proc.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace corvane::tools::records {

namespace {

// A double in fixed notation with `digits` after the point, as "%.*f" prints it, without printf's
// cost: a summary is built for every record a table folds.
void appendFixed(std::string& out, double v, int digits) {
    // The longest: a sign, 309 integer digits, the point and the decimals.
    char buf[330];
    // With 4 decimals the largest double needs 1 + 309 + 1 + 4 = 315 characters. Past 19 decimals
    // the largest values would no longer fit, so buf has to grow with digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

std::string fixed(double v, int digits) {
    std::string out;
    appendFixed(out, v, digits);
    return out;
}

// The shortest decimal that reads back to the same value.
std::string shortest(double v) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

// The text of the field; empty for an absent one or another variant.
std::string_view textOf(const v1::DecodeRecord& r, std::string_view key) {
    // The returned view points into the record's own string, so it must not outlive the record or
    // a change to that field.
    const v1::FieldValue* value = Field(r, key);
    if (value == nullptr || value->value_case() != v1::FieldValue::kText) {
        return {};
    }
    return value->text();
}

std::optional<double> numberOf(const v1::DecodeRecord& r, std::string_view key) {
    return Number(Field(r, key));
}

// An empty part adds no separator, so callers can pass optional texts unchecked.
void add(std::string& out, std::string_view part) {
    if (part.empty()) {
        return;
    }
    if (!out.empty()) {
        out += ' ';
    }
    out += part;
}

std::string rawText(const v1::DecodeRecord& r) {
    return RawText(r.raw());
}

// The first of the fields' texts that is not empty, else the raw text (only worked out then).
std::string firstTextOrRaw(const v1::DecodeRecord& r, std::initializer_list<std::string_view> keys) {
    // The order of the keys is the order of preference; a field that is present but empty is
    // passed over like a missing one.
    for (const auto key : keys) {
        if (const std::string_view t = textOf(r, key); !t.empty()) {
            return std::string(t);
        }
    }
    return rawText(r);
}

// Each part is optional and there is no fallback to the raw text, so a record with none of them
// gives an empty line.
std::string positionSummary(const v1::DecodeRecord& r) {
    std::string out;
    out.reserve(96);
    if (r.has_position()) {
        add(out, FormatPosition(&r.position()));
        if (r.position().has_altitude_m()) {
            add(out, fixed(r.position().altitude_m(), 0) + " m");
        }
    }
    add(out, textOf(r, "object_name"));
    add(out, textOf(r, "symbol"));
    // The course decides whether this part appears: 36 and 88 give "36 km/h @ 88°", a course alone
    // "@ 88°", and a speed alone nothing.
    if (auto course = numberOf(r, "course_deg")) {
        std::string part;
        if (auto speed = numberOf(r, "speed_kmh")) {
            appendFixed(part, *speed, 0);
            part += " km/h @ ";
        } else {
            part += "@ ";
        }
        appendFixed(part, *course, 0);
        part += "°";
        add(out, part);
    }
    add(out, textOf(r, "comment"));
    return out;
}

// Parts come in a fixed order: a temperature of 21.46 and a wind of 12 with direction 270 read
// "21.5 °C wind 12 km/h @ 270°".
std::string weatherSummary(const v1::DecodeRecord& r) {
    std::string out;
    if (auto t = numberOf(r, "temp_c")) {
        add(out, fixed(*t, 1) + " °C");
    }
    if (auto w = numberOf(r, "wind_kmh")) {
        std::string part = "wind " + fixed(*w, 0) + " km/h";
        // The direction is read only inside the wind part, so it is not shown without a wind
        // speed.
        if (auto dir = numberOf(r, "wind_dir_deg")) {
            part += " @ " + fixed(*dir, 0) + "°";
        }
        add(out, part);
    }
    if (auto g = numberOf(r, "gust_kmh")) {
        add(out, "gust " + fixed(*g, 0) + " km/h");
    }
    if (auto rain = numberOf(r, "rain_mm_1h")) {
        add(out, "rain " + fixed(*rain, 1) + " mm/h");
    }
    if (auto h = numberOf(r, "humidity_pct")) {
        add(out, "humidity " + fixed(*h, 0) + "%");
    }
    if (auto p = numberOf(r, "pressure_hpa")) {
        add(out, fixed(*p, 1) + " hPa");
    }
    return out.empty() ? rawText(r) : out;
}

// With addressee N0CALL, text hello and msg_id 12 the line is "→ N0CALL: hello {12}". Without an
// addressee the id is not shown.
std::string messageSummary(const v1::DecodeRecord& r) {
    const std::string_view to = textOf(r, "addressee");
    if (to.empty()) {
        return firstTextOrRaw(r, {"text"});
    }
    std::string out = "→ ";
    out += to;
    if (const std::string_view text = textOf(r, "text"); !text.empty()) {
        out += ": ";
        out += text;
    }
    if (const std::string_view id = textOf(r, "msg_id"); !id.empty()) {
        out += " {";
        out += id;
        out += "}";
    }
    return out;
}

std::string telemetrySummary(const v1::DecodeRecord& r) {
    std::string head = "T#";
    // A sequence of 7 gives "T#007" and 1234 gives "T#1234"; without a usable one the head is the
    // bare "T#".
    if (auto seq = Integer(Field(r, "seq"))) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(*seq));
        head += buf;
    }
    std::string values;
    // A missing value leaves no gap: a1 = 10 and a3 = 2.5 give "10 2.5", so the place in the line
    // does not tell the key.
    for (const char* key : {"a1", "a2", "a3", "a4", "a5"}) {
        if (auto v = numberOf(r, key)) {
            add(values, shortest(*v));
        }
    }
    add(values, textOf(r, "digital"));
    return values.empty() ? head : head + " " + values;
}

} // namespace

const v1::FieldValue* Field(const v1::DecodeRecord& record, std::string_view key) {
    const auto it = record.fields().find(std::string(key));
    return it == record.fields().end() ? nullptr : &it->second;
}

std::string Text(const v1::FieldValue* value) {
    if (value == nullptr || value->value_case() != v1::FieldValue::kText) {
        return "";
    }
    return value->text();
}

std::optional<double> Number(const v1::FieldValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->value_case()) {
    case v1::FieldValue::kInteger:
        // Integers beyond 2^53 may be rounded here; Integer() keeps them exact.
        return static_cast<double>(value->integer());
    case v1::FieldValue::kNumber:
        return value->number();
    default:
        return std::nullopt;
    }
}

std::optional<int64_t> Integer(const v1::FieldValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->value_case() == v1::FieldValue::kInteger) {
        return value->integer();
    }
    if (value->value_case() != v1::FieldValue::kNumber) {
        return std::nullopt;
    }
    const double n = value->number();
    // 2^63 itself is outside int64; -2^63 is inside.
    constexpr double kLimit = 9223372036854775808.0;
    // The range has to be checked before the cast, since converting a double outside int64 is
    // undefined. 12.0 passes as 12, while 12.5, NaN and the infinities give none.
    if (!std::isfinite(n) || n != std::trunc(n) || n >= kLimit || n < -kLimit) {
        return std::nullopt;
    }
    return static_cast<int64_t>(n);
}

std::string FormatPosition(const v1::Position* position) {
    if (position == nullptr) {
        return "";
    }
    // The sign becomes the letter and the digits come from the magnitude, so -122.3321 prints as
    // "122.3321W". Zero counts as north and east.
    const double lat = position->latitude();
    const double lon = position->longitude();
    std::string out;
    appendFixed(out, std::fabs(lat), 4);
    out += lat < 0 ? "S " : "N ";
    appendFixed(out, std::fabs(lon), 4);
    out += lon < 0 ? "W" : "E";
    return out;
}

// Works in two passes: filter into code points, then trim both ends and encode again. Trimming has
// to come second, as a blank next to a dropped byte would otherwise be left at the edge.
std::string RawText(std::string_view raw) {
    std::vector<utf8proc_int32_t> kept;
    kept.reserve(raw.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(raw.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(raw.size());
    while (left > 0) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // utf8proc_iterate returns a negative error code for an invalid sequence, and adding that
        // to p would step backwards.
        if (n <= 0) {
            n = 1; // an invalid byte is dropped on its own and the scan goes on after it
            cp = -1;
        }
        p += n;
        left -= n;
        // Line breaks go without a replacement, so a CR LF between two words joins them; a tab
        // inside the text stays.
        const bool control = (cp >= 0 && cp <= 0x1f && cp != '\t') || (cp >= 0x7f && cp <= 0x9f);
        if (cp < 0 || cp == 0xfffd || control) {
            continue;
        }
        kept.push_back(cp);
    }
    auto blank = [](utf8proc_int32_t cp) {
        if (cp == '\t' || cp == ' ' || cp == 0x85 || cp == 0xa0) {
            return true;
        }
        // The separator categories cover blanks beyond ASCII, such as U+3000.
        const utf8proc_category_t c = utf8proc_category(cp);
        return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
    };
    size_t begin = 0;
    size_t end = kept.size();
    while (begin < end && blank(kept[begin])) {
        ++begin;
    }
    while (end > begin && blank(kept[end - 1])) {
        --end;
    }
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t n = utf8proc_encode_char(kept[i], buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

std::string Summary(const v1::DecodeRecord* record) {
    if (record == nullptr) {
        return "";
    }
    const v1::DecodeRecord& r = *record;
    const std::string& kind = r.kind();
    if (kind == "position" || kind == "object" || kind == "item") {
        return positionSummary(r);
    }
    if (kind == "status") {
        return firstTextOrRaw(r, {"text", "status", "comment"});
    }
    if (kind == "message") {
        return messageSummary(r);
    }
    if (kind == "weather") {
        return weatherSummary(r);
    }
    if (kind == "telemetry") {
        return telemetrySummary(r);
    }
    // An unlisted kind, or one spelled in another case, is judged by its content instead.
    if (r.has_position()) {
        return positionSummary(r);
    }
    return firstTextOrRaw(r, {"text", "comment"});
}

} // namespace corvane::tools::records
