/*
 * Checks the one-line text that Summary makes of a decoded record, along with RawText,
 * FormatPosition, Integer, Number and Text. Small builders wrap plain values in a FieldValue and
 * put them into a DecodeRecord; table-driven tests then compare the results with literal strings.
 * The figures test instead builds its expectations with snprintf, so number formatting is held to
 * printf's rounding, not to a copied table. The tests share no state, and their order does not
 * matter.
 */
#include "pkg/records/Summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane::tools::records {
namespace {

// These three builders each set a different variant of FieldValue. The choice matters in the cases
// below: integer(5) and num(5) hold the same figure but not the same variant, and text("5") is no
// number at all.
v1::FieldValue text(const std::string& s) {
    v1::FieldValue v;
    v.set_text(s);
    return v;
}
v1::FieldValue num(double d) {
    v1::FieldValue v;
    v.set_number(d);
    return v;
}
v1::FieldValue integer(int64_t i) {
    v1::FieldValue v;
    v.set_integer(i);
    return v;
}

// Takes no position, since presence of one changes the summary: a case that needs it calls
// mutable_position() on the result. Fields are assigned by name, so a name given twice keeps its
// last value.
v1::DecodeRecord record(const std::string& kind, std::vector<std::pair<std::string, v1::FieldValue>> fields,
                        const std::string& raw = "") {
    v1::DecodeRecord r;
    r.set_kind(kind);
    for (auto& [k, v] : fields) {
        (*r.mutable_fields())[k] = v;
    }
    r.set_raw(raw);
    return r;
}

// The record comes from a function, not a ready value, so that a case can add a position in its
// lambda before handing the record over.
struct SummaryCase {
    const char* name;
    std::function<v1::DecodeRecord()> make;
    std::string want;
};

TEST(Summary, ByKind) {
    const std::vector<SummaryCase> cases = {
        {"position with everything",
         [] {
             auto r = record("position",
                             {{"symbol", text("/>")}, {"course_deg", integer(90)}, {"speed_kmh", num(20)}});
             // Latitude and longitude print with four decimals and a hemisphere letter in place of
             // the sign, so -122.3321 becomes 122.3321W. The altitude rounds to whole metres, 56.4
             // to 56.
             r.mutable_position()->set_latitude(47.6062);
             r.mutable_position()->set_longitude(-122.3321);
             r.mutable_position()->set_altitude_m(56.4);
             return r;
         },
         "47.6062N 122.3321W 56 m /> 20 km/h @ 90°"},
        {"course without speed",
         [] {
             // A course stands without a speed and rounds to whole degrees, 270.4 to 270.
             return record("object", {{"object_name", text("LEADER")}, {"course_deg", num(270.4)}});
         },
         "LEADER @ 270°"},
        {"speed without course is not shown",
         [] {
             // The speed is dropped without a course, which leaves the comment as the whole
             // summary.
             return record("item", {{"speed_kmh", num(30)}, {"comment", text("hi")}});
         },
         "hi"},
        {"position at negative zero is north and east",
         [] {
             auto r = record("position", {});
             // Negative zero has its sign bit set but is not less than zero, so the letters must
             // come from a comparison and not from the sign bit.
             r.mutable_position()->set_latitude(-0.0);
             r.mutable_position()->set_longitude(-0.0);
             return r;
         },
         "0.0000N 0.0000E"},
        {"weather temperature alone",
         [] {
             return record("weather", {{"temp_c", num(21.26)}});
         },
         "21.3 °C"},
        {"weather in full",
         [] {
             // 1.25 and 1013.25 are exact in binary, so at one decimal they are true ties and go
             // to the even digit: 1.2 and 1013.2. Rounding halves up would give 1.3 and 1013.3.
             return record("weather", {{"temp_c", num(-3)},
                                       {"wind_kmh", num(12)},
                                       {"wind_dir_deg", num(180)},
                                       {"gust_kmh", num(30)},
                                       {"rain_mm_1h", num(1.25)},
                                       {"humidity_pct", integer(80)},
                                       {"pressure_hpa", num(1013.25)}});
         },
         "-3.0 °C wind 12 km/h @ 180° gust 30 km/h rain 1.2 mm/h humidity 80% 1013.2 hPa"},
        {"weather direction without wind",
         [] {
             // A wind direction means nothing without a wind speed here, so only the humidity is
             // left.
             return record("weather", {{"wind_dir_deg", num(90)}, {"humidity_pct", num(50)}});
         },
         "humidity 50%"},
        {"weather with no field falls to raw",
         [] { return record("weather", {}, "  _10090556c220s004g005t077  "); }, "_10090556c220s004g005t077"},
        {"message with id",
         [] {
             // The arrow and colon belong to the addressee and the braces to the id; the next case
             // has neither and prints the bare text.
             return record("message",
                           {{"addressee", text("N0CALL")}, {"text", text("hello")}, {"msg_id", text("12")}});
         },
         "→ N0CALL: hello {12}"},
        {"message without addressee",
         [] {
             return record("message", {{"text", text("to all")}});
         },
         "to all"},
        {"ack falls to the general rule",
         [] {
             // An ack's addressee and msg_id do not make a summary of their own, so the raw text
             // is shown.
             return record("ack", {{"addressee", text("N0CALL")}, {"msg_id", text("12")}},
                           ":N0CALL   :ack12");
         },
         ":N0CALL   :ack12"},
        {"telemetry",
         [] {
             // The sequence number is padded to three digits, 5 to 005. The values take no fixed
             // decimals: 0 stays 0 and 25.5 stays 25.5.
             return record("telemetry",
                           {{"seq", integer(5)}, {"a1", integer(199)}, {"a2", num(0)}, {"a3", num(25.5)}});
         },
         "T#005 199 0 25.5"},
        {"telemetry seq as text",
         [] {
             // A seq held as text is not read as a number, even when it looks like one; its place
             // after T# stays empty.
             return record("telemetry", {{"seq", text("5")}, {"a1", num(1)}});
         },
         "T# 1"},
        {"telemetry whole number seq and digital bits",
         [] {
             // A double with no fraction serves as seq. Padding sets a least width only, so 1234
             // keeps its four digits.
             return record("telemetry", {{"seq", num(1234)}, {"digital", text("10101010")}});
         },
         "T#1234 10101010"},
        {"telemetry nothing",
         [] {
             // 1.5 is not a whole number, so it is treated as no seq and not rounded to 2.
             return record("telemetry", {{"seq", num(1.5)}});
         },
         "T#"},
        {"telemetry huge value",
         [] {
             // A telemetry value this large goes to exponent form, unlike the figures in the last
             // tests, which print in full.
             return record("telemetry", {{"a1", num(1e21)}});
         },
         "T# 1e+21"},
        {"status prefers text",
         [] {
             return record("status", {{"comment", text("c")}, {"status", text("s")}});
         },
         "s"},
        {"unlisted kind with a position",
         [] {
             // A kind without a rule of its own still leads with its position, then the comment.
             auto r = record("other", {{"comment", text("mobile")}});
             r.mutable_position()->set_latitude(-33.5);
             r.mutable_position()->set_longitude(151.25);
             return r;
         },
         "33.5000S 151.2500E mobile"},
        {"empty kind",
         [] {
             // The comment wins over the raw text, which is the last resort.
             return record("", {{"comment", text("c")}}, "raw");
         },
         "c"},
        {"field of the wrong variant is absent",
         [] {
             // The field named text holds an integer, so it counts as missing and the raw text is
             // used.
             return record("status", {{"text", integer(3)}}, "fallback");
         },
         "fallback"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Summary(c.make()), c.want) << c.name;
    }
    // A null record gives an empty string and must not be dereferenced.
    EXPECT_EQ(Summary(nullptr), "");
}

TEST(Summary, RawTextDropsWhatCannotPrint) {
    // Bytes that cannot print are removed first and blanks trimmed after: dropping \xff\xfe from
    // the fourth case leaves " ok ", which then becomes "ok". For an escape sequence only the ESC
    // byte goes, so "[31m" stays as ordinary text. A tab inside the text is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {"a\tb", "a\tb"},
        {"\xff\xfe ok \xc3", "ok"},
        {"x\xef\xbf\xbdy", "xy"},             // U+FFFD
        {"\xc2\x85mid\xc2\x9f", "mid"},       // C1 controls
        {"\xe3\x80\x80wide\xc2\xa0", "wide"}, // ideographic space and no-break space trimmed
        {"\xed\xa0\x80s", "s"},               // a surrogate is not UTF-8
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(RawText(in), want) << in;
    }
}

std::string printed(const char* format, double v) {
    // The longest figure is -max with four decimals: a sign, 309 digits, a point and 4 more, 315
    // characters. 512 therefore holds it without cutting.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Figures round exactly as printf rounds them: halves on both sides of an even digit, negative zero,
// values that round up to a new digit, the extremes and the non-numbers; huge values in full.
TEST(Summary, FiguresAreWhatPrintfWouldPrint) {
    // With no decimals 0.5 gives 0, while 1.5 and 2.5 both give 2. 179.99999 carries over to
    // 180.0000 at four decimals, and -0.04 keeps its sign as -0.0 at one.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             -0.5,
                             0.00005,
                             0.00015,
                             89.99995,
                             179.99999,
                             -0.04,
                             1e300,
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::nan(""),
                             -std::nan(""),
                             std::numeric_limits<double>::infinity()};
    for (const double v : values) {
        v1::Position position;
        position.set_latitude(v);
        // The longitude gets the opposite sign, so one value tests both hemispheres: -0.5 must
        // give 0.5000S 0.5000E.
        position.set_longitude(-v);
        // fabs also clears the sign of negative zero and of a NaN. A comparison with NaN is false,
        // so a NaN is expected with N and E.
        const std::string lat = printed("%.4f", std::fabs(v)) + (v < 0 ? "S" : "N");
        const std::string lon = printed("%.4f", std::fabs(v)) + (-v < 0 ? "W" : "E");
        EXPECT_EQ(FormatPosition(&position), lat + " " + lon) << v;

        auto moving = record("position", {{"course_deg", num(v)}, {"speed_kmh", num(v)}});
        *moving.mutable_position() = position;
        // Only the copy gets an altitude; the FormatPosition check above ran on a position without
        // one.
        moving.mutable_position()->set_altitude_m(v);
        EXPECT_EQ(Summary(moving), lat + " " + lon + " " + printed("%.0f", v) + " m " + printed("%.0f", v) +
                                       " km/h @ " + printed("%.0f", v) + "°")
            << v;

        const auto weather = record("weather", {{"temp_c", num(v)}, {"humidity_pct", num(v)}});
        EXPECT_EQ(Summary(weather), printed("%.1f", v) + " °C humidity " + printed("%.0f", v) + "%") << v;
    }
}

TEST(Summary, NumberAndIntegerReadOnlyWhatFits) {
    EXPECT_EQ(Integer(nullptr), std::nullopt);
    // This is 2^63, one above the largest int64_t, so converting it would overflow. Its negative
    // is exactly the smallest int64_t and must still be accepted.
    v1::FieldValue v = num(9223372036854775808.0);
    EXPECT_EQ(Integer(&v), std::nullopt);
    v = num(-9223372036854775808.0);
    EXPECT_EQ(Integer(&v), std::numeric_limits<int64_t>::min());
    v = num(std::nan(""));
    EXPECT_EQ(Integer(&v), std::nullopt);
    v = num(-7);
    EXPECT_EQ(Integer(&v), -7);
    // Setting the flag replaces the -7, so neither Number nor Text may find a value.
    v.set_flag(true);
    EXPECT_EQ(Number(&v), std::nullopt);
    EXPECT_EQ(Text(&v), "");
    v = integer(3);
    EXPECT_EQ(Number(&v), 3.0);
    EXPECT_EQ(FormatPosition(nullptr), "");
}

} // namespace
} // namespace corvane::tools::records
