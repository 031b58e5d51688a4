/*
 * Checks how matches() judges a DecodeRecord against a single FieldTest, a GeoTest and a whole
 * Predicate. Small builders make the values and tests, report() makes a fresh record, and
 * expectAll() runs a table of labelled cases through matches(). The expected results lean on what
 * report() stores, so changing one of its fields can alter cases in several tests. Tests that need
 * another position change their own copy of the report, so no record is shared between tests.
 */
#include "CorvaneServer/Decoders/RecordPredicate.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/tests/EnvironmentLocale.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

v1::FieldValue text(const std::string& t) {
    v1::FieldValue v;
    v.set_text(t);
    return v;
}
v1::FieldValue integer(std::int64_t i) {
    v1::FieldValue v;
    v.set_integer(i);
    return v;
}
v1::FieldValue number(double d) {
    v1::FieldValue v;
    v.set_number(d);
    return v;
}
v1::FieldValue flag(bool b) {
    v1::FieldValue v;
    v.set_flag(b);
    return v;
}
v1::FieldValue data(const std::string& bytes) {
    v1::FieldValue v;
    v.set_data(bytes);
    return v;
}

// Leaving out the values builds a test with none, which the "without values" cases rely on. The
// vector is taken by value so that its elements can be moved into the message.
v1::FieldTest test(const std::string& field, v1::PredicateOp op, std::vector<v1::FieldValue> values = {}) {
    v1::FieldTest t;
    t.set_field(field);
    t.set_op(op);
    for (auto& v : values) {
        *t.add_values() = std::move(v);
    }
    return t;
}

// A station report with one field of every kind.
v1::DecodeRecord report() {
    v1::DecodeRecord r;
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-9");
    r.set_record_id("rec_01");
    r.set_kind("weather");
    r.mutable_position()->set_latitude(47.5);
    r.mutable_position()->set_longitude(-122.25);
    auto& f = *r.mutable_fields();
    // The leading zeros tell the two kinds of comparison apart: as a number this equals 7, as text
    // it differs from "7".
    f["zeros"] = text("007");
    f["three"] = integer(3);
    f["speed_kmh"] = number(12.5);
    f["messaging"] = flag(true);
    // Neither byte is printable text; an equality test sees this field as the hexadecimal digits
    // 0AFF.
    f["frame"] = data(std::string("\x0A\xFF", 2));
    // The key is in the map but its value has no bytes, so EXISTS must fail on it just as it does
    // on an absent key.
    f["empty"] = data("");
    f["comment"] = text("Wind NW-10 kts, gusting");
    f["nan"] = number(std::numeric_limits<double>::quiet_NaN());
    // Differs from the record's own "kind" only by its capital and holds another value. A lookup
    // that ignored case could find "weather" here, and the exact-name case would fail.
    f["Kind"] = text("other");
    return r;
}

struct Case {
    const char* what;
    v1::FieldTest test;
    bool passes;
};

// Uses EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it. The label and
// the printed test identify the row that failed.
void expectAll(const v1::DecodeRecord& record, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(matches(record, c.test), c.passes) << c.what << ": " << c.test.ShortDebugString();
    }
}

TEST(RecordPredicate, RunsInTheLocaleAsked) {
    // The fatal check comes first, so the decimal point is compared only when kLocaleSet holds.
    // localeconv() reports the C locale in force at this moment, which is the one the number cases
    // below run under.
    ASSERT_TRUE(testing::kLocaleSet);
    EXPECT_EQ(std::localeconv()->decimal_point, testing::expectedDecimalPoint());
}

// Whatever the locale, numbers read and print with a point: a comma is no decimal point.
TEST(RecordPredicate, NumberTextsIgnoreTheLocale) {
    // The hexadecimal row works out as 0x1.9 = 1 + 9/16 = 1.5625, times 2^3 = 12.5. In the
    // CONTAINS rows the point must not split a word as the hyphen of "NW-10" does, or "12 5" would
    // match 12.5.
    expectAll(report(),
              {
                  {"12.5 against '12.5'", test("speed_kmh", v1::PRED_EQ, {text("12.5")}), true},
                  {"'12,5' is no number", test("speed_kmh", v1::PRED_EQ, {text("12,5")}), false},
                  {"12.5 < '12.75'", test("speed_kmh", v1::PRED_LT, {text("12.75")}), true},
                  {"no ordering against '12,75'", test("speed_kmh", v1::PRED_LT, {text("12,75")}), false},
                  {"12.5 prints as one word", test("speed_kmh", v1::PRED_CONTAINS, {text("12.5")}), true},
                  {"not as two", test("speed_kmh", v1::PRED_CONTAINS, {text("12 5")}), false},
                  {"a hexadecimal text", test("speed_kmh", v1::PRED_EQ, {text("0x1.9p3")}), true},
                  {"-122.25 within", test("position.longitude", v1::PRED_IN, {text("-122.25")}), true},
              });
}

TEST(RecordPredicate, EqualityComparesNumbersAsNumbersAndTextsTrimmedAndLowerCased) {
    // Two sides that both read as numbers compare by value, so "007" equals 7. Otherwise their
    // texts are compared: the leading space stops " 7.0" from being a number, and "007" differs
    // from "7.0", while " 3 " trims to "3" and equals the integer 3. A flag compares as the text
    // "true". EQ looks at the first value alone, so {4, 3} doesn't match 3 although 3 is in the
    // list.
    expectAll(
        report(),
        {
            {"'007' reads as 7", test("zeros", v1::PRED_EQ, {integer(7)}), true},
            {"'007' against the number 7", test("zeros", v1::PRED_EQ, {number(7.0)}), true},
            {"' 7.0' is no number, so the texts differ", test("zeros", v1::PRED_EQ, {text(" 7.0")}), false},
            {"3 against '3'", test("three", v1::PRED_EQ, {text("3")}), true},
            {"3 against 3.0", test("three", v1::PRED_EQ, {number(3.0)}), true},
            {"3 against 4", test("three", v1::PRED_EQ, {integer(4)}), false},
            {"3 < '10'", test("three", v1::PRED_LT, {text("10")}), true},
            {"3 against ' 3 ' (no number: texts, trimmed)", test("three", v1::PRED_EQ, {text(" 3 ")}), true},
            {"flag against 'TRUE'", test("messaging", v1::PRED_EQ, {text("TRUE")}), true},
            {"flag against ' true '", test("messaging", v1::PRED_EQ, {text(" true ")}), true},
            {"flag against true", test("messaging", v1::PRED_EQ, {flag(true)}), true},
            {"flag against false", test("messaging", v1::PRED_EQ, {flag(false)}), false},
            {"data against '0AFF'", test("frame", v1::PRED_EQ, {text("0AFF")}), true},
            {"NaN never equals", test("nan", v1::PRED_EQ, {number(std::nan(""))}), false},
            {"device id, case folded", test("device_id", v1::PRED_EQ, {text("n0call-9")}), true},
            {"only the first value counts", test("three", v1::PRED_EQ, {integer(4), integer(3)}), false},
            {"EQ without values", test("three", v1::PRED_EQ), false},
            {"empty kind is unresolved", test("kind", v1::PRED_EQ, {text("")}), false},
            {"names are exact: 'Kind' is a field", test("Kind", v1::PRED_EQ, {text("other")}), true},
            {"job_id is not a record name", test("job_id", v1::PRED_EQ, {text("")}), false},
        });
}

TEST(RecordPredicate, OrderingNeedsANumberOnBothSides) {
    // Without a number on both sides an ordering fails whichever way it points, so a failed LT
    // doesn't imply that GTE would pass. The longitude row checks the sign: -122.25 lies below
    // -122.
    expectAll(report(),
              {
                  {"12.5 > 10", test("speed_kmh", v1::PRED_GT, {integer(10)}), true},
                  {"12.5 >= 12.5", test("speed_kmh", v1::PRED_GTE, {text("12.5")}), true},
                  {"12.5 <= 12.4", test("speed_kmh", v1::PRED_LTE, {number(12.4)}), false},
                  {"a flag has no number", test("messaging", v1::PRED_LT, {integer(5)}), false},
                  {"nor a flag value", test("three", v1::PRED_LT, {flag(true)}), false},
                  {"nor a text that is no number", test("three", v1::PRED_LT, {text("ten")}), false},
                  {"device id is no number", test("device_id", v1::PRED_GT, {integer(0)}), false},
                  {"a missing field", test("absent", v1::PRED_LT, {integer(5)}), false},
                  {"no values", test("three", v1::PRED_LT), false},
                  {"latitude", test("position.latitude", v1::PRED_GT, {integer(47)}), true},
                  {"longitude", test("position.longitude", v1::PRED_LT, {integer(-122)}), true},
              });
}

TEST(RecordPredicate, MembershipPresenceAndUnknownOperators) {
    // IN searches the whole list, unlike EQ. NOT_IN is its exact opposite, so it passes on a
    // missing field and on an empty list, whereas NE needs a field that resolves and fails without
    // one. The last two rows offer the value 3 that "three" really holds, so only the operator can
    // make them fail.
    expectAll(
        report(),
        {
            {"IN finds the second value", test("device_id", v1::PRED_IN, {text("W1AW"), text("N0CALL-9")}),
             true},
            {"IN with none equal", test("device_id", v1::PRED_IN, {text("W1AW")}), false},
            {"IN without values", test("device_id", v1::PRED_IN), false},
            {"NOT_IN passes on a missing field", test("absent", v1::PRED_NOT_IN, {text("x")}), true},
            {"NE fails on a missing field", test("absent", v1::PRED_NE, {text("x")}), false},
            {"NE on a different value", test("three", v1::PRED_NE, {integer(4)}), true},
            {"NOT_IN with an equal value", test("three", v1::PRED_NOT_IN, {integer(9), text("3")}), false},
            {"NOT_IN without values", test("three", v1::PRED_NOT_IN), true},
            {"EXISTS on empty data", test("empty", v1::PRED_EXISTS), false},
            {"EXISTS on a number", test("speed_kmh", v1::PRED_EXISTS), true},
            {"EXISTS on a missing field", test("absent", v1::PRED_EXISTS), false},
            {"EXISTS on a position without altitude", test("position.altitude_m", v1::PRED_EXISTS), false},
            {"unspecified operator", test("three", v1::PREDICATE_OP_UNSPECIFIED, {integer(3)}), false},
            {"operator outside the enumeration",
             test("three", static_cast<v1::PredicateOp>(42), {integer(3)}), false},
        });
}

TEST(RecordPredicate, ContainsLooksForTheValuesWordsAsAConsecutiveRun) {
    // The comment field breaks into the words wind, nw, 10, kts, gusting, with case and
    // punctuation gone. "nw 10" is a run of neighbours, while "wind kts" skips two words. A value
    // without words, such as ",", matches nothing rather than everything, but later values still
    // get their turn. Whole words must agree, so "gust" doesn't find "gusting".
    expectAll(
        report(),
        {
            {"'nw 10'", test("comment", v1::PRED_CONTAINS, {text("nw 10")}), true},
            {"'10 nw' is out of order", test("comment", v1::PRED_CONTAINS, {text("10 nw")}), false},
            {"',' has no words", test("comment", v1::PRED_CONTAINS, {text(",")}), false},
            {"'wind kts' is not consecutive", test("comment", v1::PRED_CONTAINS, {text("wind kts")}), false},
            {"'Gusting!' trims its punctuation", test("comment", v1::PRED_CONTAINS, {text("Gusting!")}),
             true},
            {"a word is not a prefix", test("comment", v1::PRED_CONTAINS, {text("gust")}), false},
            {"a later value matches", test("comment", v1::PRED_CONTAINS, {text(","), text("kts")}), true},
            {"an integer value", test("comment", v1::PRED_CONTAINS, {integer(10)}), true},
            {"in the device id", test("device_id", v1::PRED_CONTAINS, {text("9")}), true},
            {"a missing field", test("absent", v1::PRED_CONTAINS, {text("x")}), false},
        });
}

TEST(RecordPredicate, AltitudeResolvesOnlyWhenThePositionHasOne) {
    v1::DecodeRecord high = report();
    high.mutable_position()->set_altitude_m(120.0);
    v1::DecodeRecord nowhere = report();
    // With the position cleared, the protobuf getters would still return 0 for latitude. The two
    // checks on this record show that such a default isn't taken for a real coordinate.
    nowhere.clear_position();
    const v1::FieldTest altitude = test("position.altitude_m", v1::PRED_EQ, {text("120")});
    EXPECT_TRUE(matches(high, altitude));
    EXPECT_FALSE(matches(report(), altitude));
    EXPECT_FALSE(matches(nowhere, test("position.latitude", v1::PRED_EXISTS)));
    // NOT_IN against 0 passes because the field doesn't resolve; if latitude were read as its
    // default 0, this would fail.
    EXPECT_TRUE(matches(nowhere, test("position.latitude", v1::PRED_NOT_IN, {integer(0)})));
}

TEST(RecordPredicate, GeoClauseTestsTheDistanceFromTheCentre) {
    // One degree of latitude is 111,194.93 m on this sphere.
    const auto geo = [](double lat, double lon, double radius) {
        v1::GeoTest g;
        g.mutable_center()->set_latitude(lat);
        g.mutable_center()->set_longitude(lon);
        g.set_radius_m(radius);
        return g;
    };
    v1::DecodeRecord atOrigin = report();
    // One degree north of 0, 0, so the distance to that centre is the figure given above. The
    // radii 111,200 and 111,190 lie about 5 m to either side of it.
    atOrigin.mutable_position()->set_latitude(1.0);
    atOrigin.mutable_position()->set_longitude(0.0);
    v1::DecodeRecord nowhere = report();
    nowhere.clear_position();
    // The centre is left unset on purpose and must behave as 0, 0.
    v1::GeoTest noCentre;
    noCentre.set_radius_m(111'200);
    // Holds the record by reference, so the records have to be declared before the table and
    // outlive it.
    struct GeoCase {
        const char* what;
        const v1::DecodeRecord& record;
        v1::GeoTest test;
        bool passes;
    };
    // A radius has to be above zero: even at distance 0 a radius of 0, a negative one or NaN
    // fails. The row without a position uses 1e9 m, more than any distance on Earth, so the
    // missing position alone decides it.
    const GeoCase cases[] = {
        {"inside", atOrigin, geo(0, 0, 111'200), true},
        {"outside", atOrigin, geo(0, 0, 111'190), false},
        {"radius 0 on the spot", atOrigin, geo(1, 0, 0), false},
        {"negative radius", atOrigin, geo(1, 0, -5), false},
        {"NaN radius", atOrigin, geo(1, 0, std::nan("")), false},
        {"no position", nowhere, geo(0, 0, 1e9), false},
        {"no centre is 0, 0", atOrigin, noCentre, true},
    };
    for (const GeoCase& c : cases) {
        EXPECT_EQ(matches(c.record, c.test), c.passes) << c.what;
    }
}

TEST(RecordPredicate, APredicateNeedsEveryClause) {
    const auto predicate = [](std::vector<v1::FieldTest> tests, bool withEmptyClause) {
        v1::Predicate p;
        if (withEmptyClause) {
            // Adds a clause with neither a field test nor a geo test set, which must count as
            // passed.
            p.add_all();
        }
        for (auto& t : tests) {
            *p.add_all()->mutable_field() = std::move(t);
        }
        return p;
    };
    const v1::DecodeRecord r = report();
    // With no clauses there is nothing to fail, so an empty predicate matches any record.
    EXPECT_TRUE(matches(r, v1::Predicate{}));
    EXPECT_TRUE(matches(r, predicate({}, true)));
    EXPECT_TRUE(matches(r, predicate({test("protocol", v1::PRED_EQ, {text("aprs")}),
                                      test("three", v1::PRED_GTE, {integer(3)})},
                                     true)));
    // Differs from the passing predicate above in GT for GTE: 3 >= 3 holds but 3 > 3 doesn't, and
    // that one failed clause sinks the whole.
    EXPECT_FALSE(matches(r, predicate({test("protocol", v1::PRED_EQ, {text("aprs")}),
                                       test("three", v1::PRED_GT, {integer(3)})},
                                      false)));
    v1::Predicate geoFails = predicate({test("protocol", v1::PRED_EQ, {text("aprs")})}, false);
    // The report has a position, so it is the zero radius that fails this clause while the
    // protocol clause passes.
    geoFails.add_all()->mutable_geo()->set_radius_m(0);
    EXPECT_FALSE(matches(r, geoFails));
}

} // namespace
} // namespace corvane::server
