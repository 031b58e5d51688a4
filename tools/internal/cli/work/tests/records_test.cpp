/*
 * Checks the records verb and the place parsing behind it: coordinates and distances are read,
 * flags are refused before anything is dialled, the query is built, and the answer is printed as a
 * table. A record's time here is just a capture id that recordTime looks up among the page's
 * anchors, so anchor() and record() must name the same capture for a clock to appear. Expected
 * times hold for the fixed kRecordsNow, and tests that print clocks use the UTC fixture to be
 * independent of the machine's zone.
 */
#include "TestApp.hpp"
#include "internal/cli/shell/Places.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "internal/cli/work/RecordsCommand.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
using testing::runCorv;

// 2027-01-15 10:00:00 UTC.
const WallTime kRecordsNow = WallTime(std::chrono::seconds(1'800'007'200));

// TZ belongs to the whole process, so a test that changes it has to put it back, or later tests
// would read local times in UTC.
class UTC : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The text is copied because the pointer from getenv may no longer hold once setenv has
        // replaced the variable. No value stands for an unset TZ, which is not the same as an
        // empty one.
        saved_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> saved_;
};

TEST(Places, LatLonReadsAPointOnTheGlobe) {
    struct Case {
        std::string text;
        double lat, lon;
        std::string error; // empty: accepted
    };
    // The limits themselves are accepted. Numbers beyond them and text that is not two finite
    // numbers get different messages; nan lands in the second group, since its comparisons with
    // both limits are false and a bare range test could let it through.
    const std::vector<Case> cases = {
        {"37.76,-122.42", 37.76, -122.42, ""},
        {" 51.5 , -0.125 ", 51.5, -0.125, ""},
        {"90,180", 90, 180, ""},
        {"-90,-180", -90, -180, ""},
        {"90.1,0", 0, 0, "\"90.1,0\" is off the globe: latitude is -90 to 90 and longitude -180 to 180"},
        {"0,180.5", 0, 0, "\"0,180.5\" is off the globe: latitude is -90 to 90 and longitude -180 to 180"},
        {"37.76", 0, 0, "\"37.76\" is not a latitude and longitude; try 37.76,-122.42"},
        {"a,b", 0, 0, "\"a,b\" is not a latitude and longitude; try 37.76,-122.42"},
        {"nan,0", 0, 0, "\"nan,0\" is not a latitude and longitude; try 37.76,-122.42"},
        {"1,2,3", 0, 0, "\"1,2,3\" is not a latitude and longitude; try 37.76,-122.42"},
        {",", 0, 0, "\",\" is not a latitude and longitude; try 37.76,-122.42"},
    };
    for (const Case& c : cases) {
        auto p = parseLatLon(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(p.ok()) << c.text;
            EXPECT_EQ(p.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(p.ok()) << c.text << ": " << p.error().message();
        EXPECT_DOUBLE_EQ(p->latitude(), c.lat);
        EXPECT_DOUBLE_EQ(p->longitude(), c.lon);
        EXPECT_FALSE(p->has_altitude_m());
    }
}

TEST(Places, DistanceNeedsAUnitAndAPositiveNumber) {
    // Units ignore case and spaces. 5 nautical miles of 1852 m are 9260 m, and 3 miles of 1609.344
    // m are 4828.032 m. Since km and nm also end in m, the longer unit has to win, or 10km would
    // leave 10k as the number.
    const std::vector<std::pair<std::string, double>> good = {
        {"10km", 10000}, {"10 km", 10000}, {"5NM", 9260}, {"3mi", 4828.032}, {"500m", 500}, {" 0.5 Km ", 500},
    };
    for (const auto& [text, metres] : good) {
        auto d = parseDistance(text);
        ASSERT_TRUE(d.ok()) << text << ": " << d.error().message();
        EXPECT_DOUBLE_EQ(*d, metres) << text;
    }
    // A missing unit and a bad number have separate messages. 1e308 is still a finite double, but
    // times 1000 it overflows to infinity, so the result has to be checked after scaling as well.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"5", "\"5\" has no unit; a distance needs one: 10km, 500m, 5nm or 3mi"},
        {"", "\"\" has no unit; a distance needs one: 10km, 500m, 5nm or 3mi"},
        {"0km", "\"0km\" is not a distance; try 10km, 500m, 5nm or 3mi"},
        {"-3mi", "\"-3mi\" is not a distance; try 10km, 500m, 5nm or 3mi"},
        {"km", "\"km\" is not a distance; try 10km, 500m, 5nm or 3mi"},
        {"infm", "\"infm\" is not a distance; try 10km, 500m, 5nm or 3mi"},
        {"1e308km", "\"1e308km\" is not a distance; try 10km, 500m, 5nm or 3mi"},
        {"3 feet", "\"3 feet\" has no unit; a distance needs one: 10km, 500m, 5nm or 3mi"},
    };
    for (const auto& [text, message] : bad) {
        auto d = parseDistance(text);
        ASSERT_FALSE(d.ok()) << text;
        EXPECT_EQ(d.error().message(), message);
    }
}

TEST(Records, FlagPairsAreCheckedBeforeDialling) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"records", "--near", "51.5,-0.125"}, "--near needs --radius"},
        {{"records", "--radius", "1km"}, "--radius needs --near"},
        {{"records", "--since", "2days"}, "--since \"2days\" is not a duration"},
        {{"records", "--near", "91,0", "--radius", "1km"}, "--near \"91,0\" is off the globe"},
        {{"records", "--near", "1,0", "--radius", "1"}, "--radius \"1\" has no unit"},
        {{"records", "--limit", "-1"}, "--limit"},
        {{"records", "extra"}, ""},
    };
    for (const Case& c : cases) {
        // A socket that does not exist: a dial would end in status 3.
        auto r = runCorv(c.args, {{"CORVANE_SOCKET", "/nonexistent/corvaned.sock"}});
        EXPECT_EQ(r.status, kExitUsage) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(Records, QueryCarriesTheFilters) {
    RecordsOptions o;
    // A since of 0 asks for no lower bound: the query carries 0, not the present moment.
    ASSERT_FALSE(checkRecordFlags("0", "", "", o));
    EXPECT_EQ(recordQuery(o, kRecordsNow).since_ns(), 0);
    ASSERT_FALSE(checkRecordFlags("1.5d", "51.5,-0.125", "1km", o));
    o.protocol = "aprs";
    o.limit = 5;
    const auto q = recordQuery(o, kRecordsNow);
    // 1.5 days are 36 hours, or 129,600 s before kRecordsNow. The LL suffix keeps the product,
    // about 1.8e18, in 64 bits.
    EXPECT_EQ(q.since_ns(), (1'800'007'200LL - 36 * 3600) * 1'000'000'000LL);
    EXPECT_EQ(q.protocol(), "aprs");
    EXPECT_DOUBLE_EQ(q.near().latitude(), 51.5);
    EXPECT_DOUBLE_EQ(q.radius_m(), 1000);
    EXPECT_EQ(q.limit(), 5u);
    EXPECT_EQ(q.until_ns(), 0);
}

v1::RecordAnchor anchor(const std::string& capture, WallTime at) {
    v1::RecordAnchor a;
    a.mutable_anchor()->set_capture_id(capture);
    a.mutable_anchor()->set_sample_rate(1000);
    a.mutable_anchor()->set_host_time_ns(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
    return a;
}

// The time has nothing but a capture id, so the record falls on the moment of its anchor.
v1::DecodeRecord record(const std::string& capture) {
    v1::DecodeRecord r;
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-9");
    r.set_kind("position");
    r.mutable_time()->set_capture_id(capture);
    r.mutable_position()->set_latitude(51.5);
    r.mutable_position()->set_longitude(-0.125);
    return r;
}

TEST_F(UTC, RecordTimeIsAClockWithinTwentyHours) {
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> anchors;
    struct Case {
        std::chrono::nanoseconds ago;
        std::string want;
    };
    // Exactly 20 hours back is still a clock, 14:00:00 on the day before; one nanosecond more
    // switches to a date, with the minute cut off and not rounded, hence 13:59. The -90 s case
    // lies in the future and stays a clock.
    const std::vector<Case> cases = {
        {0ns, "10:00:00"},           {-90s, "10:01:30"},         {20h, "14:00:00"},
        {20h + 1ns, "Jan 14 13:59"}, {20h + 1s, "Jan 14 13:59"}, {40 * 24h, "Dec 06 10:00"},
    };
    for (const Case& c : cases) {
        anchors.Clear();
        *anchors.Add() = anchor("cap_a", kRecordsNow - std::chrono::duration_cast<WallTime::duration>(c.ago));
        EXPECT_EQ(recordTime(record("cap_a"), anchors, kRecordsNow), c.want) << c.ago.count();
    }
    EXPECT_EQ(recordTime(record("cap_other"), anchors, kRecordsNow), "-");
}

TEST(Records, ClipCellAndOverLine) {
    struct Case {
        std::string uri;
        uint32_t over;
        std::string cell;
    };
    // The cell is part and over, so 3/2 is part 3 from the end of the URI and over 2. Without a
    // part number it stays empty, even with an over set.
    for (const Case& c : std::vector<Case>{{"corv://recordings/job_A/3", 2, "3/2"},
                                           {"corv://recordings/job_A", 2, ""},
                                           {"corv://clips/x", 1, ""},
                                           {"", 0, ""}}) {
        v1::DecodeRecord r;
        r.set_clip_uri(c.uri);
        r.set_over(c.over);
        EXPECT_EQ(clipCell(r), c.cell) << c.uri;
    }
    v1::DecodeRecord speech;
    speech.set_clip_uri("corv://recordings/job_A/3");
    speech.set_over(2);
    (*speech.mutable_fields())["text"].set_text("net control \x1b[2Jcheck in");
    // The escape byte becomes U+FFFD, written here as its three UTF-8 bytes, and the rest of the
    // sequence is left as plain text, so a terminal does not clear its screen.
    EXPECT_EQ(overLine(ui::plainStyle(), "10:00:00", speech),
              "10:00:00 part 3 over 2  net control \xef\xbf\xbd[2Jcheck in");
    (*speech.mutable_fields())["callsigns"].set_text("K1ABC,W2XYZ");
    (*speech.mutable_fields())["text"].set_text("");
    EXPECT_EQ(overLine(ui::plainStyle(), "-", speech), "- part 3 over 2   (K1ABC, W2XYZ)");
}

// A null page stands for an answer without records. tty and width vary apart because the width
// counts for a terminal alone: piped output keeps its columns at 40.
std::pair<std::string, std::string> recordsTable(const v1::RecordPage* page, bool tty, int width) {
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.IsTTY = [tty] { return tty; };
    app.Style = ui::plainStyle();
    app.Style.width = width;
    app.ErrStyle = ui::plainStyle();
    printRecordTable(app, page, kRecordsNow);
    return {out.str(), err.str()};
}

TEST_F(UTC, RecordTableColumnsAndNotes) {
    const auto [empty, emptyErr] = recordsTable(nullptr, false, 80);
    EXPECT_EQ(empty, "TIME  PROTOCOL  DEVICE  KIND  SUMMARY\n(no records; corv decode <name> --job keeps "
                     "what it hears)\n");
    EXPECT_EQ(emptyErr, "");

    v1::RecordPage page;
    *page.add_anchors() = anchor("cap_a", kRecordsNow - 1h);
    *page.add_records() = record("cap_a");
    // This record has what the table must cope with: a capture without an anchor, a device id that
    // tries to set the terminal's title, and no kind.
    v1::DecodeRecord evil = record("cap_gone");
    evil.set_device_id("EV\x1b]0;x\x07IL");
    evil.set_kind("");
    *page.add_records() = evil;
    auto [plain, plainErr] = recordsTable(&page, false, 40);
    EXPECT_EQ(plain.find("OVER"), std::string::npos) << plain;
    EXPECT_NE(plain.find("09:00:00"), std::string::npos) << plain;
    EXPECT_NE(plain.find("51.5000N 0.1250W"), std::string::npos) << plain; // piped: never narrowed
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x07'), std::string::npos) << plain;
    EXPECT_EQ(plainErr, "");

    page.set_truncated(true);
    v1::DecodeRecord speech = record("cap_a");
    // This URI has no part number, for which clipCell gives an empty cell, yet the OVER column
    // appears.
    speech.set_clip_uri("corv://recordings/job_A");
    *page.add_records() = speech;
    auto [withOver, truncatedErr] = recordsTable(&page, false, 80);
    EXPECT_NE(withOver.find("KIND      OVER"), std::string::npos) << withOver;
    EXPECT_EQ(truncatedErr, "more records matched than were returned; --limit asks for more\n");
    // On a narrow terminal DEVICE goes before KIND once OVER is shown.
    auto [narrow, narrowErr] = recordsTable(&page, true, 40);
    EXPECT_EQ(narrow.find("DEVICE"), std::string::npos) << narrow;
}

} // namespace
} // namespace corvane::tools::cli
