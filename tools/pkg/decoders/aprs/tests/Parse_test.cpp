/*
 * Checks parse on hand-built frames, with no audio or bit decoding involved. uiFrame wraps an
 * information field in a frame that parse accepts, a Case pairs such a field with the record it
 * must give, and the parameterized test hands each case to expectRecord. That helper also counts
 * the fields, so a surplus one fails the case just as a missing one does. A separate test varies
 * control, PID and path to check which frames are taken and how the path is printed.
 */
#include "pkg/decoders/aprs/Parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ax25/Frame.hpp"

namespace corvane::tools::aprs {
namespace {

// Makes a frame with the control and PID that parse asks for. SSID 7 leads to the device id
// N0CALL-7, and the "raw:" prefix keeps raw different from info, so a record filled from the wrong
// one is caught. The destination can be changed because Mic-E carries its latitude there.
ax25::Frame uiFrame(const std::string& info, const std::string& dest = "APRS") {
    ax25::Frame f;
    f.dest.call = dest;
    f.source.call = "N0CALL";
    f.source.ssid = 7;
    f.control = 0x03;
    f.pid = 0xf0;
    f.info = info;
    f.raw = "raw:" + info;
    return f;
}

using Value = std::variant<std::string, double, bool>;

// One row of the table. An empty position or altitude is itself an expectation: the record must
// then have none.
struct Case {
    const char* what;
    std::string info;
    std::string kind;
    // Numbers have to be written as doubles, since an int converts to none of the alternatives of
    // Value; a string literal picks std::string and not bool.
    std::map<std::string, Value> fields; // besides destination
    std::optional<std::pair<double, double>> position = std::nullopt;
    std::optional<double> altitude = std::nullopt;
    std::string dest = "APRS";
};

// Returns void because a failing ASSERT leaves the function it stands in with a bare return. It
// ends this helper, not the test that called it.
void expectRecord(const Case& c) {
    const auto record = parse(uiFrame(c.info, c.dest));
    ASSERT_TRUE(record.has_value()) << c.what;
    EXPECT_EQ(record->kind(), c.kind) << c.what;
    EXPECT_EQ(record->device_id(), "N0CALL-7");
    EXPECT_EQ(record->raw(), "raw:" + c.info);
    // The one extra field is destination. Together with the lookups below, the count rejects a
    // record with fields beyond those listed.
    EXPECT_EQ(record->fields().size(), c.fields.size() + 1) << c.what;
    for (const auto& [name, expected] : c.fields) {
        const auto it = record->fields().find(name);
        ASSERT_NE(it, record->fields().end()) << c.what << ": no " << name;
        if (const auto* text = std::get_if<std::string>(&expected)) {
            EXPECT_EQ(it->second.text(), *text) << c.what << ": " << name;
        } else if (const auto* number = std::get_if<double>(&expected)) {
            EXPECT_NEAR(it->second.number(), *number, 1e-9) << c.what << ": " << name;
        } else {
            EXPECT_EQ(it->second.flag(), std::get<bool>(expected)) << c.what << ": " << name;
        }
    }
    EXPECT_EQ(record->has_position(), c.position.has_value()) << c.what;
    if (c.position) {
        // 1e-5 degrees is about 1.1 m of latitude.
        EXPECT_NEAR(record->position().latitude(), c.position->first, 1e-5) << c.what;
        EXPECT_NEAR(record->position().longitude(), c.position->second, 1e-5) << c.what;
    }
    // Without a position the getter returns protobuf's default instance, so this line also holds
    // for reports that have none.
    EXPECT_EQ(record->position().has_altitude_m(), c.altitude.has_value()) << c.what;
    if (c.altitude) {
        EXPECT_NEAR(record->position().altitude_m(), *c.altitude, 1e-9) << c.what;
    }
}

// Carries the Case parameter and no state. Tests are named by index, since gtest takes only
// letters, digits and underscores in names and what holds spaces; a row added in the middle
// renumbers those after it.
class AprsParseTest : public ::testing::TestWithParam<Case> {};

TEST_P(AprsParseTest, ReadsTheReport) {
    expectRecord(GetParam());
}

// 4903.50N is 49 degrees and 3.50 minutes, about 49.05833.
const auto kLat = 49 + 3.5 / 60;
// West is negative: 07201.75W is about -72.02917.
const auto kLon = -(72 + 1.75 / 60);

// Expected values follow from the text: t077 is (77 - 32) * 5 / 9 = 25 degrees, g010 is 10 mph or
// 16.09344 km/h, h00 means 100 percent, and /A=001234 is 1234 feet or 376.1232 m. The blanked
// digit in 03.5 covers 3.50 to 3.60 minutes, so the middle, 3.55, is expected. In the compressed
// report '7' gives (55 - 33) * 4 = 88 degrees and 'P' the exponent 80 - 33 = 47. In Mic-E the
// bytes n, " and O less 28 are 82, 6 and 51: 820 - 800 = 20 knots and 651 - 400 = 251 degrees.
INSTANTIATE_TEST_SUITE_P(
    Reports, AprsParseTest,
    ::testing::Values(
        Case{"plain position",
             "!4903.50N/07201.75W-Test",
             "position",
             {{"symbol", "/-"}, {"comment", "Test"}},
             std::pair{kLat, kLon}},
        Case{"weather station position",
             "!4903.50N/07201.75W_090/005g010t077",
             "weather",
             {{"symbol", "/_"},
              {"wind_dir_deg", 90.0},
              {"wind_kmh", 8.04672},
              {"gust_kmh", 16.09344},
              {"temp_c", 25.0}},
             std::pair{kLat, kLon}},
        Case{"time stamp skipped",
             "@092345z4903.50N/07201.75W>",
             "position",
             {{"symbol", "/>"}},
             std::pair{kLat, kLon}},
        Case{"unknown stamp read from the start",
             "@092345x4903.50N/07201.75W>",
             "other",
             {{"comment", "092345x4903.50N/07201.75W>"}}},
        Case{"compressed with course and speed",
             "!/5L!!<*e7>7P[",
             "position",
             {{"symbol", "/>"}, {"course_deg", 88.0}, {"speed_kmh", (std::pow(1.08, 47) - 1) * 1.852}},
             std::pair{49.5, -72.75}},
        Case{"course, speed and altitude",
             "!4903.50N/07201.75W>088/036hi /A=001234",
             "position",
             {{"symbol", "/>"}, {"course_deg", 88.0}, {"speed_kmh", 36 * 1.852}, {"comment", "hi"}},
             std::pair{kLat, kLon},
             376.1232},
        Case{"negative altitude stays in the comment",
             "!4903.50N/07201.75W>/A=-00120",
             "position",
             {{"symbol", "/>"}, {"comment", "/A=-00120"}},
             std::pair{kLat, kLon}},
        Case{"ambiguous position",
             "!4903.5 N/07201.75W-",
             "position",
             {{"symbol", "/-"}},
             std::pair{49 + 3.55 / 60, kLon}},
        Case{"message",
             ":N0CALL   :hello{042",
             "message",
             {{"addressee", "N0CALL"}, {"text", "hello"}, {"msg_id", "042"}}},
        Case{"ack", ":N0CALL   :ack042", "ack", {{"addressee", "N0CALL"}, {"msg_id", "042"}}},
        Case{"reject", ":N0CALL   :rej7", "reject", {{"addressee", "N0CALL"}, {"msg_id", "7"}}},
        Case{"message without its colon", ":N0CALL hello", "other", {{"comment", ":N0CALL hello"}}},
        Case{"telemetry",
             "T#005,199,000,255,073,123,01101001",
             "telemetry",
             {{"seq", "005"},
              {"a1", 199.0},
              {"a2", 0.0},
              {"a3", 255.0},
              {"a4", 73.0},
              {"a5", 123.0},
              {"digital", "01101001"}}},
        Case{"weather fields edge values",
             "_10090556c...s   h00b10132l123t-05",
             "weather",
             {{"humidity_pct", 100.0},
              {"pressure_hpa", 1013.2},
              {"luminosity_wm2", 1123.0},
              {"temp_c", 5 * (-5.0 - 32) / 9}}},
        Case{"weather comment words are not fields",
             "_10090556c220s004t077 station at the school",
             "weather",
             {{"wind_dir_deg", 220.0},
              {"wind_kmh", 4 * 1.609344},
              {"temp_c", 25.0},
              {"comment", " station at the school"}}},
        Case{"positionless weather with wind",
             "_10090556220/004g005t077",
             "weather",
             {{"wind_dir_deg", 220.0},
              {"wind_kmh", 4 * 1.609344},
              {"gust_kmh", 5 * 1.609344},
              {"temp_c", 25.0}}},
        Case{"object",
             ";LEADER   *092345z4903.50N/07201.75W>088/036",
             "object",
             {{"object_name", "LEADER"},
              {"alive", true},
              {"symbol", "/>"},
              {"course_deg", 88.0},
              {"speed_kmh", 36 * 1.852}},
             std::pair{kLat, kLon}},
        Case{"killed item",
             ")AID #2_4903.50N/07201.75WA",
             "item",
             {{"object_name", "AID #2"}, {"alive", false}, {"symbol", "/A"}},
             std::pair{kLat, kLon}},
        Case{"item with a two-letter name",
             ")AB!4903.50N/07201.75WA",
             "other",
             {{"comment", "AB!4903.50N/07201.75WA"}}},
        Case{"status after its stamp", ">123456zNet at 8", "status", {{"comment", "Net at 8"}}},
        Case{"Latin-1 text arrives as UTF-8", ">caf\xe9", "status", {{"comment", "caf\xc3\xa9"}}},
        Case{"empty information field", "", "other", {}},
        Case{"unknown type", "{x", "other", {{"comment", "{x"}}},
        // S32UVT: latitude 33 25.64 N, message bits 1 0 0 "returning"; V adds 100 to the
        // longitude degrees, T makes it west.
        Case{"Mic-E",
             "`(_fn\"Oj/",
             "position",
             {{"symbol", "/j"},
              {"mic_e_message", "returning"},
              {"speed_kmh", 20 * 1.852},
              {"course_deg", 251.0}},
             std::pair{33 + 25.64 / 60, -(112 + 7.74 / 60)},
             std::nullopt,
             "S32UVT"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// The frame is built afresh before each change, so a rejection can only come from the one value
// changed.
TEST(AprsParseFrameTest, OnlyUiFramesWithTheNoLayerThreePidAreReports) {
    auto frame = uiFrame("!4903.50N/07201.75W-");
    frame.pid = 0xcf;
    EXPECT_FALSE(parse(frame));
    frame = uiFrame("!4903.50N/07201.75W-");
    frame.control = 0x00; // an I frame
    EXPECT_FALSE(parse(frame));
    frame = uiFrame("!4903.50N/07201.75W-");
    // Only the hop marked as repeated gets an asterisk, here WIDE1.
    frame.path = {{"WIDE1", 1, true}, {"WIDE2", 1, false}};
    EXPECT_EQ(parse(frame)->fields().at("path").text(), "WIDE1-1*,WIDE2-1");
}

} // namespace
} // namespace corvane::tools::aprs
