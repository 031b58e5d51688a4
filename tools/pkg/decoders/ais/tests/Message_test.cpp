/*
 * Packs AIS messages field by field, parses them, and checks both the Message and the record made
 * from it. The packed widths must add up to the offsets that parse() reads, so the zero fields
 * between the interesting ones matter as much as the values. The cases cover position reports,
 * static reports, a type without fields of its own, and a frame that is too short.
 */
#include "pkg/decoders/ais/Message.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "AisPacker.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::tools::ais {
namespace {

// A class A position report (168 bits).
std::string positionReport(int type, double lon, double lat, int sog, int cog, int heading) {
    // Longitude and latitude are given in degrees and scaled here; speed, course and heading are
    // the raw field values, so a speed of 123 means 12.3 knots. The fields before the longitude
    // add up to 61 bits, where parse() expects it.
    return AisPacker()
        .u(type, 6)
        .u(0, 2)
        .u(244123456, 30)
        .u(5, 4)
        .u(0, 8)
        .u(sog, 10)
        .u(1, 1)
        .i(static_cast<std::int64_t>(lon * 600000), 28)
        .i(static_cast<std::int64_t>(lat * 600000), 27)
        .u(cog, 12)
        .u(heading, 9)
        .u(0, 6)
        .u(0, 4)
        .u(0, 1)
        .u(0, 1)
        .u(0, 19)
        .bytes();
}

// The expectation does not stop the test, so a failed parse returns an empty Message; std::get on
// the error text would throw instead.
Message parsed(const std::string& bytes) {
    const auto p = parse(bytes);
    EXPECT_TRUE(std::holds_alternative<Message>(p));
    return std::holds_alternative<Message>(p) ? std::get<Message>(p) : Message{};
}

TEST(AisMessageTest, ClassAPositionReports) {
    const auto m = parsed(positionReport(1, 4.5, 51.25, 123, 2345, 90));
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.mmsi, 244123456u);
    // The status is fixed at 5 in positionReport().
    EXPECT_EQ(m.navStatus, 5);
    EXPECT_NEAR(*m.lon, 4.5, 1e-6);
    EXPECT_NEAR(*m.lat, 51.25, 1e-6);
    EXPECT_NEAR(*m.sog, 12.3, 1e-9);
    EXPECT_NEAR(*m.cog, 234.5, 1e-9);
    EXPECT_EQ(m.heading, 90);
    // The "not available" values leave their fields out, and the record the rest.
    const auto none = parsed(positionReport(3, 181, 91, 1023, 3600, 511));
    // 181 and 91 degrees fail the range check; the other three are the reserved raw values.
    EXPECT_FALSE(none.lat || none.lon || none.sog || none.cog || none.heading);
    const auto r = none.record();
    EXPECT_FALSE(r.has_position());
    EXPECT_EQ(r.kind(), "position");
    EXPECT_EQ(r.fields().count("sog_kn") + r.fields().count("cog_deg") + r.fields().count("heading_deg"), 0u);
    // The navigational status has no reserved value in parse(), so it stays when the rest is left
    // out.
    EXPECT_EQ(r.fields().at("nav_status").number(), 5);
    EXPECT_EQ(r.device_id(), "244123456");
    // An mmsi has 30 bits, which a double holds exactly.
    EXPECT_EQ(r.fields().at("mmsi").number(), 244123456);
}

TEST(AisMessageTest, StaticReportsNamesAndTypes) {
    const auto type5 = AisPacker()
                           .u(5, 6)
                           .u(0, 2)
                           .u(1234567, 30)
                           .u(0, 2)
                           .u(9000001, 30)
                           .text("PD1234", 7)
                           .text("NORDIC STAR  ", 20)
                           .u(70, 8)
                           .u(0, 30)
                           .u(0, 4)
                           .u(0, 20)
                           .u(0, 8)
                           .text("ROTTERDAM", 20)
                           .u(0, 1)
                           .u(0, 1)
                           .bytes();
    // The callsign starts at bit 70, the name at 112, the ship type at 232 and the destination at
    // 302; the zero fields between the ship type and the destination make up the 62 bits from 240.
    const auto m5 = parsed(type5);
    // Six characters in a field of seven: the "@" that fills it ends the text.
    EXPECT_EQ(m5.callsign, "PD1234");
    // The two spaces come before the "@" fill and must be trimmed as well.
    EXPECT_EQ(m5.name, "NORDIC STAR");
    EXPECT_EQ(m5.shipType, 70);
    EXPECT_EQ(m5.dest, "ROTTERDAM");
    EXPECT_EQ(m5.record().kind(), "static");
    // The id is the plain number, without leading zeros.
    EXPECT_EQ(m5.record().device_id(), "1234567");

    // Part number 0 and exactly 160 bits, which is where a 20-character name starting at bit 40
    // ends.
    const auto partA =
        parsed(AisPacker().u(24, 6).u(0, 2).u(338000001, 30).u(0, 2).text("SEA BREEZE", 20).bytes());
    EXPECT_EQ(partA.name, "SEA BREEZE");
    // Part number 1 leads to the ship type at bit 40 and, after 42 bits of filler, the callsign at
    // bit 90.
    const auto partB = parsed(AisPacker()
                                  .u(24, 6)
                                  .u(0, 2)
                                  .u(338000001, 30)
                                  .u(1, 2)
                                  .u(37, 8)
                                  .u(0, 42)
                                  .text("WDA1234", 7)
                                  .u(0, 30)
                                  .u(0, 6)
                                  .bytes());
    EXPECT_EQ(partB.shipType, 37);
    EXPECT_EQ(partB.callsign, "WDA1234");
    // What a part B carries must not be read as a name.
    EXPECT_TRUE(partB.name.empty());
}

TEST(AisMessageTest, ClassBAndOtherTypes) {
    const auto type18 = AisPacker()
                            .u(18, 6)
                            .u(0, 2)
                            .u(367000002, 30)
                            .u(0, 8)
                            .u(55, 10)
                            .u(0, 1)
                            .i(-70 * 600000, 28)
                            .i(41 * 600000, 27)
                            .u(900, 12)
                            .u(511, 9)
                            .u(0, 39)
                            .bytes();
    const auto m18 = parsed(type18);
    EXPECT_NEAR(*m18.sog, 5.5, 1e-9);
    // A western longitude has its top bit set, so this covers the sign extension.
    EXPECT_NEAR(*m18.lon, -70, 1e-9);
    EXPECT_NEAR(*m18.cog, 90, 1e-9);
    // 511 again, now through the class B offsets.
    EXPECT_FALSE(m18.heading);
    // The layout matches type 18 up to the heading; 10 more bits bring the name to bit 143.
    const auto type19 = AisPacker()
                            .u(19, 6)
                            .u(0, 2)
                            .u(367000003, 30)
                            .u(0, 8)
                            .u(10, 10)
                            .u(0, 1)
                            .i(-70 * 600000, 28)
                            .i(41 * 600000, 27)
                            .u(0, 12)
                            .u(0, 9)
                            .u(0, 10)
                            .text("FISHER", 20)
                            .u(0, 50)
                            .bytes();
    EXPECT_EQ(parsed(type19).name, "FISHER");
    // Type 4 has no case in parse(), so just the mmsi and msg_type fields are written.
    const auto base = parsed(AisPacker().u(4, 6).u(0, 2).u(2442000, 30).u(0, 130).bytes()).record();
    EXPECT_EQ(base.kind(), "other");
    EXPECT_EQ(base.fields().size(), 2u);
    // Four bytes are 32 bits, the longest frame that is still refused.
    EXPECT_EQ(std::get<std::string>(parse("abcd")), "ais: frame shorter than a header");
}

} // namespace
} // namespace corvane::tools::ais
