/*
 * Pins down how a spectrum row becomes output: statistics over its levels, a JSON text line, and a
 * binary record with its reader. Expected values are worked by hand from short rows, so a change
 * in rounding, tie order or byte layout shows as a plain mismatch. The writers append to the
 * caller's string and must leave it as it was when they refuse input, which is why some strings
 * start with a marker.
 */
#include "NonFinite.hpp"
#include "internal/cli/charts/FFTRecords.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace cli = corvane::tools::cli;
namespace v1 = corvane::v1;

namespace {

using corvane::tools::cli::testing::kInf;
using corvane::tools::cli::testing::kNaN;

TEST(RowStatistics, FloorAndPercentile) {
    // With an even count the upper of the two middle values is taken: sorted 1, 2, 3, 4 gives 3,
    // not 2.5.
    EXPECT_EQ(cli::floorOf({4, 1, 3, 2}), 3);
    EXPECT_EQ(cli::floorOf({}), 0);
    EXPECT_EQ(cli::floorOf({-kInf, -kInf, 1}), 0); // a non-finite median prints as 0
    // Non-finite levels drop out before the rank is taken, so 10 percent of the first row is -90
    // and not -inf. Halfway through four levels the upper middle one wins, -70, and a percentage
    // below 0 counts as 0.
    struct Case {
        std::vector<double> row;
        double p, want;
    } cases[] = {
        {{-kInf, -90, -80, -70, -60}, 10, -90},
        {{-60, -70, -80, -90}, 50, -70},
        {{-60, -70, -80, -90}, 100, -60},
        {{-60, kNaN, -70}, 0, -70},
        {{-60, -70}, -20, -70},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::percentileDb(c.row, c.p), c.want) << c.p;
    }
    EXPECT_TRUE(std::isnan(cli::percentileDb({kNaN, kInf}, 50)));
}

TEST(RowStatistics, ColumnLevelsFoldAndRepeatBins) {
    // Each bin's level is its index, so a column's level names the last bin of its share.
    EXPECT_EQ(cli::columnLevels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4), (std::vector<double>{1, 4, 6, 9}));
    // Ten bins in four columns split as 2, 3, 2 and 3; with fewer bins than columns, bins repeat
    // so that no column stays blank.
    EXPECT_EQ(cli::columnLevels({0, 1, 2}, 6), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(cli::columnLevels({5, -3, 7, 1}, 2), (std::vector<double>{5, 7}));
    EXPECT_EQ(cli::columnLevels({}, 3), (std::vector<double>{-kInf, -kInf, -kInf}));
    EXPECT_TRUE(cli::columnLevels({1, 2}, 0).empty());
}

TEST(RowStatistics, LoudestBinsAreDistinctLoudestFirst) {
    // 1024 bins over 2.4 MHz: bins are 2343.75 Hz apart and peaks must be 18.75 kHz apart.
    std::vector<double> row(1024, -100);
    row[100] = -40; // 10 kHz (about 4 bins) from the next
    row[104] = -30;
    row[600] = -30; // as loud as 104, higher in frequency
    row[601] = -30; // a flat top counts once
    row[900] = -50;
    // Bin 104 shuts out bin 100, which is 4 x 2343.75 = 9375 Hz away, under the 18750 Hz spacing.
    // Bin 600 follows because the lower frequency goes first on a tie. The -60 limit drops the
    // -100 background, so three peaks return although five are allowed.
    const auto peaks = cli::loudestBins(row, 100000000, 2400000, 5, -60);
    ASSERT_EQ(peaks.size(), 3u);
    const uint64_t lo = 100000000 - 1200000;
    // The centre lies half a bin above the bin's lower edge: 98800000 + 104.5 x 2343.75 =
    // 99044921.875, rounded to 99044922.
    EXPECT_EQ(peaks[0].CenterHz, static_cast<uint64_t>(std::llround(lo + 104.5 * 2343.75)));
    EXPECT_EQ(peaks[0].Db, -30);
    EXPECT_EQ(peaks[1].CenterHz, static_cast<uint64_t>(std::llround(lo + 600.5 * 2343.75)));
    EXPECT_EQ(peaks[2].Db, -50);

    EXPECT_EQ(cli::loudestBins(row, 100000000, 2400000, 1, -60).size(), 1u);
    EXPECT_TRUE(cli::loudestBins(row, 100000000, 2400000, 5, -20).empty());
    EXPECT_TRUE(cli::loudestBins({}, 100000000, 2400000, 5, -200).empty());
    std::string json;
    ASSERT_TRUE(cli::appendPeaks(json, {}));
    EXPECT_EQ(json, "[]");
    json.clear();
    ASSERT_TRUE(cli::appendPeaks(json, {{446062500, -31.5}, {1, 2}}));
    EXPECT_EQ(json, "[{\"center_hz\":446062500,\"db\":-31.5},{\"center_hz\":1,\"db\":2}]");
}

TEST(RowJSON, NumbersAreShortestWithExponentsOnlyAtTheExtremes) {
    // Plain digits run from 1e-6 to just below 1e21 in size. A float is widened first, so -42.3f
    // prints the digits that identify the widened value.
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {-87.5, "-87.5"},
        {0, "0"},
        {0.1, "0.1"},
        {1e-6, "0.000001"},
        {9.5e-7, "9.5e-07"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {static_cast<double>(-42.3f), "-42.29999923706055"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(cli::appendJSONNumber(out, c.v)) << c.v;
        EXPECT_EQ(out, c.want);
    }
    for (double bad : {kNaN, kInf, -kInf}) {
        std::string out = "keep";
        EXPECT_FALSE(cli::appendJSONNumber(out, bad));
        EXPECT_EQ(out, "keep");
    }
}

TEST(RowJSON, RowLineAndGapLine) {
    v1::Frame frame;
    frame.set_seq(7);
    frame.mutable_time()->set_sample_index(96000);
    v1::StreamDescriptor desc;
    desc.set_center_hz(446100000);
    desc.set_span_hz(960000);
    std::string out;
    ASSERT_TRUE(cli::appendFFTRow(out, frame, desc, {-90, -80.5, -70}, ",\"looks\":4"));
    EXPECT_EQ(out, "{\"seq\":7,\"sample_index\":96000,\"center_hz\":446100000,\"span_hz\":960000,"
                   "\"bins\":[-90,-80.5,-70],\"floor_db\":-80.5,\"looks\":4}\n");

    out = "before";
    v1::Frame untimed;
    const auto bad = cli::appendFFTRow(out, untimed, desc, {-90, kNaN});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("NaN"), std::string::npos);
    EXPECT_EQ(out, "before"); // nothing half-written
    out.clear();
    ASSERT_TRUE(cli::appendFFTRow(out, untimed, desc, {}));
    EXPECT_EQ(out, "{\"seq\":0,\"sample_index\":0,\"center_hz\":446100000,\"span_hz\":960000,\"bins\":[],"
                   "\"floor_db\":0}\n");

    v1::Gap gap;
    gap.set_from_sample(100);
    // The largest 64-bit value must keep its last digit; going through a double would turn the
    // final 615 into 616.
    gap.set_to_sample(18446744073709551615ull);
    EXPECT_EQ(cli::gapLine(gap), "{\"gap\":{\"from_sample\":100,\"to_sample\":18446744073709551615}}\n");
}

TEST(RowRecords, WrittenOnlyWhenThePayloadMatchesTheHeader) {
    // The payload must be 4 bytes per bin for f32 and 1 for u8, so 4 bins need 16 or 4 bytes. Too
    // long is refused like too short, because the reader finds the next record by that size.
    struct Case {
        const char* name;
        uint32_t bins;
        bool u8;
        size_t payload;
        bool written;
    } cases[] = {
        {"f32 exact", 1024, false, 4096, true},     {"u8 exact", 1024, true, 1024, true},
        {"f32 short", 1024, false, 4095, false},    {"f32 long", 4, false, 20, false},
        {"u8 given f32 bytes", 4, true, 16, false}, {"empty row", 0, false, 0, true},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        const std::string payload(c.payload, '\x7f');
        EXPECT_EQ(cli::appendFFTRecord(out, c.bins, 5, payload, c.u8), c.written) << c.name;
        EXPECT_EQ(out.size(), c.written ? 1 + 16 + c.payload : 1) << c.name;
    }
}

TEST(RowRecords, ReadBackKeepsTheFramingOrSaysWhereItBreaks) {
    std::string file;
    const std::string a(8, '\1'), b(8, '\2');
    ASSERT_TRUE(cli::appendFFTRecord(file, 2, 1, a, false));
    ASSERT_TRUE(cli::appendFFTRecord(file, 2, 0x0102030405060708ull, b, false));
    // The explicit length matters: the text holds zero bytes, where a plain C string would end.
    // The bin count is stored lowest byte first.
    EXPECT_EQ(file.substr(0, 8), std::string("CRVF\x02\x00\x00\x00", 8));
    auto records = cli::readFFTRecords(file, false);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[1].seq, 0x0102030405060708ull);
    EXPECT_EQ((*records)[1].bins, 2u);
    EXPECT_EQ((*records)[1].payload, b);

    // Both records take 16 + 8 = 24 bytes, so a cut at 30 leaves 6 header bytes and a cut at 45
    // leaves 45 - 24 - 16 = 5 payload bytes. Read as u8, two bins take 2 bytes, so the next record
    // is sought at byte 18, inside the first payload.
    struct Case {
        const char* name;
        std::string bytes;
        bool u8;
        const char* error;
    } cases[] = {
        {"cut header", file.substr(0, 30), false,
         "record 2 at byte 24 is cut short: 6 of its 16 header bytes"},
        {"cut payload", file.substr(0, 45), false,
         "record 2 at byte 24 is cut short: 5 of its 8 payload bytes"},
        {"bad magic", "CRVG" + file.substr(4), false, "record 1 at byte 0 does not begin with CRVF"},
        {"read as u8", file, true, "record 2 at byte 18 does not begin with CRVF"},
    };
    for (const auto& c : cases) {
        auto got = cli::readFFTRecords(c.bytes, c.u8);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
    EXPECT_TRUE(cli::readFFTRecords("", false));
}

} // namespace
