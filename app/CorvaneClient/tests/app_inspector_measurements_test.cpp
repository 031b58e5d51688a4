/*
 * Checks the words shown for measured levels and for the share of clipped samples, then the six
 * labelled rows that combine them. The rows draw on three separate optional inputs, a meter, a
 * noise floor and a capture level, and the cases leave out or spoil each to show that a gap in one
 * turns into a dash without disturbing the others. Two small builders make the protobuf messages
 * for the tables.
 */
#include "CorvaneClient/Readings/MeasurementWords.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace inspector_measurements {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const std::string minus = "\u2212";
const std::string dash = "\u2014";

using Row = MeasurementWords::Row;

corvane::v1::Meter measuredMeter(double power, double audio, double peak) {
    corvane::v1::Meter m;
    m.set_power_dbfs(power);
    m.set_audio_dbfs(audio);
    m.set_audio_peak_dbfs(peak);
    return m;
}

// The default peak serves the clipped-share cases, which compare no peak text.
corvane::v1::CaptureLevel captureLevel(uint64_t clipped, uint64_t total, double peak = -3) {
    corvane::v1::CaptureLevel l;
    l.set_clipped_samples(clipped);
    l.set_total_samples(total);
    l.set_peak_dbfs(peak);
    return l;
}

TEST(app_inspector_measurements, TheProgramRunsInTheLocaleItWasGiven) {
    EXPECT_TRUE(testing::kLocaleSet);
}

// Ties go to the even number, so 12.5 reads 12 and -0.5 reads 0 without a sign. A missing value
// and one that is not finite both end as the dash.
TEST(app_inspector_measurements, LevelsRoundToWholeDecibelsWithoutANegativeZero) {
    const struct {
        std::optional<double> dbfs;
        std::string text;
    } cases[] = {
        {-41.6, minus + "42 dBFS"},
        {-0.4, "0 dBFS"},
        {0.6, "1 dBFS"},
        {-0.5, "0 dBFS"},
        {-200, minus + "200 dBFS"},
        {12.5, "12 dBFS"},
        {std::nullopt, dash},
        {nan, dash},
        {inf, dash},
        {-inf, dash},
    };
    for (const auto& c : cases) {
        // An optional has no stream output of its own, so -1 stands in for an absent level, in the
        // failure message only.
        EXPECT_EQ(MeasurementWords::level(c.dbfs), c.text) << (c.dbfs ? *c.dbfs : -1.0);
    }
}

// 1 of 800 is exactly 0.125 %, a tie that goes to the even digit and reads 0.12. A total of 0
// gives the dash even when 7 clipped samples are reported, as there is nothing to divide by. The
// counts of 2^40 and 2^41 would be lost in 32-bit arithmetic.
TEST(app_inspector_measurements, ClippedIsAShareOfTheNewestCountsWithTwoDecimals) {
    const struct {
        const char* what;
        std::optional<corvane::v1::CaptureLevel> level;
        std::string text;
    } cases[] = {
        {"a few of two million", captureLevel(5, 2'000'000), "0.00 %"},
        {"1,234 of 100,000", captureLevel(1'234, 100'000), "1.23 %"},
        {"the example", captureLevel(37, 10'000), "0.37 %"},
        {"a tie rounds as printf does", captureLevel(1, 800), "0.12 %"},
        {"every sample", captureLevel(4'096, 4'096), "100.00 %"},
        {"none clipped", captureLevel(0, 4'096), "0.00 %"},
        {"counts past 32 bits", captureLevel(1ull << 40, 1ull << 41), "50.00 %"},
        {"an empty count", captureLevel(0, 0), dash},
        {"clipped reported without a total", captureLevel(7, 0), dash},
        {"no level yet", std::nullopt, dash},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeasurementWords::clippedWords(c.level), c.text) << c.what;
    }
}

// Power, audio and peak come from the meter, radio peak and clipped from the capture level, and
// floor stands alone, so it can show before a meter arrives. In the last case the level counted no
// samples: clipped is a dash, yet the radio peak still reads 200 below zero. A floor of -97.5 is a
// tie and goes to the even 98.
TEST(app_inspector_measurements, SixRowsInOrderWhateverTheFeedsHold) {
    const struct {
        const char* what;
        std::optional<corvane::v1::Meter> meter;
        std::optional<double> floor;
        std::optional<corvane::v1::CaptureLevel> level;
        std::vector<Row> rows;
    } cases[] = {
        {"nothing yet",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"power", dash},
          {"floor", dash},
          {"audio", dash},
          {"peak", dash},
          {"radio peak", dash},
          {"clipped", dash}}},
        {"a floor before the first meter",
         std::nullopt,
         -98.2,
         std::nullopt,
         {{"power", dash},
          {"floor", minus + "98 dBFS"},
          {"audio", dash},
          {"peak", dash},
          {"radio peak", dash},
          {"clipped", dash}}},
        {"everything",
         measuredMeter(-41.6, -18.4, -0.4),
         -97.5,
         captureLevel(1'234, 100'000, -6.2),
         {{"power", minus + "42 dBFS"},
          {"floor", minus + "98 dBFS"},
          {"audio", minus + "18 dBFS"},
          {"peak", "0 dBFS"},
          {"radio peak", minus + "6 dBFS"},
          {"clipped", "1.23 %"}}},
        {"a meter of silence and a level that counted nothing",
         measuredMeter(-200, nan, -inf),
         nan,
         captureLevel(0, 0, -200),
         {{"power", minus + "200 dBFS"},
          {"floor", dash},
          {"audio", dash},
          {"peak", dash},
          {"radio peak", minus + "200 dBFS"},
          {"clipped", dash}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = MeasurementWords::rows(c.meter, c.floor, c.level);
        // A wrong row count ends the test here, before the loop could index past the end of the
        // shorter list.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].label, c.rows[i].label) << i;
            EXPECT_EQ(rows[i].value, c.rows[i].value) << c.rows[i].label;
        }
    }
}

} // namespace
} // namespace inspector_measurements
} // namespace corvane::app
