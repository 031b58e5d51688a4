/*
 * Feeds made-up telemetry to ListenSummary and checks the segments, meter statistics, tone and
 * sentences that come out. The helpers build one message each, and run() sets the sample rate and
 * squelch, applies the messages in order and then calls finish(). The order of the messages
 * matters: an opening followed by a closing makes a transmission, and the readings between them
 * give its mean. summaryText() and toneLine() then turn the finished summary into text.
 */
#include "internal/cli/mcp/McpListen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;

v1::TelemetryMsg meter(double dbfs, bool open) {
    v1::TelemetryMsg m;
    m.mutable_meter()->set_power_dbfs(dbfs);
    m.mutable_meter()->set_squelch_open(open);
    return m;
}

v1::TelemetryMsg opening() {
    v1::TelemetryMsg m;
    m.mutable_squelch()->set_open(true);
    return m;
}

// at is the sample index where the squelch closed and samples is how long it had been open, so the
// start is at minus samples.
v1::TelemetryMsg closing(uint64_t at, uint64_t samples, double peak) {
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id("cap_A");
    m.mutable_time()->set_sample_index(at);
    m.mutable_squelch()->set_open(false);
    m.mutable_squelch()->set_duration_samples(samples);
    m.mutable_squelch()->set_peak_audio_dbfs(peak);
    return m;
}

v1::TelemetryMsg tone(v1::SubAudibleKind kind, double hz = 0, uint32_t code = 0) {
    v1::TelemetryMsg m;
    m.mutable_sub_audible()->set_kind(kind);
    m.mutable_sub_audible()->set_standard_tone_hz(hz);
    m.mutable_sub_audible()->set_tone_hz(hz);
    m.mutable_sub_audible()->set_dcs_code(code);
    return m;
}

// With the default rate of 1000 a sample is one millisecond. Rate and squelch are set before the
// first message because counting depends on both, and finish() comes after the last one.
ListenSummary run(const std::vector<v1::TelemetryMsg>& msgs, double squelch = -40, uint64_t rate = 1000) {
    ListenSummary s;
    s.rate = rate;
    s.meter.SquelchDb = squelch;
    for (const auto& m : msgs) {
        s.apply(m);
    }
    s.finish();
    return s;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ListenSummary, CountsOnlyClosingsOfAQuarterSecondOrMore) {
    struct Case {
        const char* name;
        uint64_t rate;
        uint64_t samples;
        // At 1000 samples a second, 200 samples are 0.2 s and too short, while 250 are exactly the
        // quarter second and count. A length of 0 is not counted. With rate 0 the length cannot be
        // turned into seconds, so even 10 samples count.
        int counted;
    } cases[] = {
        {"0.2 s", 1000, 200, 0},
        {"0.25 s", 1000, 250, 1},
        {"no length", 1000, 0, 0},
        {"rate unknown", 0, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListenSummary s =
            run({opening(), meter(-30, true), closing(5000, c.samples, -28)}, -40, c.rate);
        EXPECT_EQ(s.transcript.segments_size(), c.counted);
    }
}

TEST(ListenSummary, ASegmentSpansTheOpeningWithItsPeakAndMean) {
    const ListenSummary s = run({meter(-90, false), opening(), meter(-30, true), meter(-20, true),
                                 closing(5000, 800, -18), meter(-90, false)});
    ASSERT_EQ(s.transcript.segments_size(), 1);
    const v1::ActivitySegment& seg = s.transcript.segments(0);
    EXPECT_EQ(seg.start().capture_id(), "cap_A");
    // The closing at 5000 less its 800 samples gives 4200.
    EXPECT_EQ(seg.start().sample_index(), 4200u);
    EXPECT_EQ(seg.end().sample_index(), 5000u);
    // The peak comes from the closing message, not from the meter, whose highest reading was -20.
    // The mean is that of the two readings while open, -30 and -20.
    EXPECT_DOUBLE_EQ(seg.peak_dbfs(), -18);
    EXPECT_DOUBLE_EQ(seg.mean_dbfs(), -25);
    EXPECT_EQ(s.meter.Samples, 4);
    EXPECT_DOUBLE_EQ(s.meter.MinPowerDbfs, -90);
    EXPECT_DOUBLE_EQ(s.meter.MaxPowerDbfs, -20);
    // A plain average of the dB values: (-90 - 30 - 20 - 90) / 4 = -57.5. Two of the four readings
    // were open, hence the fraction of 0.5 below.
    EXPECT_DOUBLE_EQ(s.meter.MeanPowerDbfs, -57.5);
    EXPECT_DOUBLE_EQ(s.meter.SquelchOpenFraction, 0.5);
    // A closing longer than the samples so far starts at sample 0.
    const ListenSummary early = run({opening(), closing(100, 800, -18)}, -40, 0);
    EXPECT_EQ(early.transcript.segments(0).start().sample_index(), 0u);
    EXPECT_TRUE(std::isnan(early.transcript.segments(0).mean_dbfs()));

    const std::string text = summaryText(s, "146.520 MHz NFM", 10s);
    EXPECT_TRUE(
        has(text, "146.520 MHz NFM for 10.0 s: 1 transmission (longest 0.8 s, loudest peak -18 dBFS)."))
        << text;
    EXPECT_TRUE(has(text, "signal -90 to -20 dBFS (mean -58), squelch -40.0 dB, open 50% of the time."))
        << text;
}

TEST(ListenSummary, OpenAtTheEdgesOfTheWindow) {
    // A closing with no opening before it means the squelch was open when listening began. That
    // transmission was heard only in part and is not counted as a segment.
    const ListenSummary before = run({closing(5000, 800, -18), meter(-80, false)});
    EXPECT_TRUE(before.meter.OpenAtStart);
    EXPECT_EQ(before.transcript.segments_size(), 0);
    EXPECT_TRUE(has(summaryText(before, "x", 5s), "already open when listening began"));

    // The opposite case: an opening that is never closed sets OpenAtEnd.
    const ListenSummary after = run({meter(-80, false), opening(), meter(-30, true)});
    EXPECT_TRUE(after.meter.OpenAtEnd);
    EXPECT_FALSE(after.meter.OpenAtStart);
    EXPECT_TRUE(has(summaryText(after, "x", 5s), "still in progress when the window ended"));
}

TEST(ListenSummary, SquelchOffCountsNothingAndWritesNulls) {
    const ListenSummary s =
        run({opening(), meter(-30, true), closing(5000, 800, -18), opening()}, MeterStats::kUnset);
    EXPECT_TRUE(std::isnan(s.meter.SquelchOpenFraction));
    EXPECT_FALSE(s.meter.OpenAtEnd);
    EXPECT_FALSE(s.meter.OpenAtStart);
    const auto j = s.meter.toJSON();
    EXPECT_TRUE(j["squelch_open_fraction"].is_null());
    EXPECT_TRUE(j["squelch_db"].is_null());
    const std::string text = summaryText(s, "162.550 MHz NFM", 10s);
    EXPECT_TRUE(
        has(text, "162.550 MHz NFM for 10.0 s, squelch off: transmissions are not counted; level -30 to -30 "
                  "dBFS (mean -30)."))
        << text;
    EXPECT_TRUE(has(summaryText(run({}, MeterStats::kUnset), "x", 1s), ", and no meter readings arrived."));
}

TEST(ListenSummary, NoReadingsLeaveTheStatisticsUnset) {
    const ListenSummary s = run({});
    const std::string dumped = s.meter.toJSON().dump();
    // With no readings the levels are null, yet the open fraction is 0.0 because a squelch is set.
    // The exact string also fixes the order of the keys.
    EXPECT_EQ(dumped,
              "{\"samples\":0,\"min_power_dbfs\":null,\"max_power_dbfs\":null,\"mean_power_dbfs\":null,"
              "\"squelch_open_fraction\":0.0,\"squelch_db\":-40.0,\"open_at_end\":false,"
              "\"open_at_start\":false}");
    EXPECT_TRUE(has(summaryText(s, "x", 1s), "\nno meter readings arrived."));
    // Readings that are no number are not counted.
    EXPECT_EQ(run({meter(std::nan(""), true)}).meter.Samples, 0);
}

TEST(ListenSummary, TheStrongestKindOfToneIsKept) {
    // DCS outranks CTCSS and CTCSS outranks none, whichever comes first, so a later "none" does
    // not erase a tone already heard. The DCS code 23 is printed with three digits, as 023.
    struct Case {
        const char* name;
        std::vector<v1::TelemetryMsg> msgs;
        v1::SubAudibleKind kept;
        const char* line;
    } cases[] = {
        {"ctcss then none",
         {tone(v1::SUB_AUDIBLE_CTCSS, 100.0), tone(v1::SUB_AUDIBLE_NONE)},
         v1::SUB_AUDIBLE_CTCSS,
         "\nPL  100.0 Hz"},
        {"ctcss then dcs",
         {tone(v1::SUB_AUDIBLE_CTCSS, 100.0), tone(v1::SUB_AUDIBLE_DCS, 0, 23)},
         v1::SUB_AUDIBLE_DCS,
         "\nDCS  023"},
        {"dcs then ctcss",
         {tone(v1::SUB_AUDIBLE_DCS, 0, 23), tone(v1::SUB_AUDIBLE_CTCSS, 100.0)},
         v1::SUB_AUDIBLE_DCS,
         "\nDCS  023"},
        {"none only", {tone(v1::SUB_AUDIBLE_NONE)}, v1::SUB_AUDIBLE_NONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ListenSummary s = run(c.msgs);
        ASSERT_TRUE(s.tone.has_value());
        EXPECT_EQ(s.tone->kind(), c.kept);
        EXPECT_EQ(toneLine(s).substr(0, std::string(c.line).size()), c.line);
    }
    // Without a tone message the line is empty.
    EXPECT_EQ(toneLine(run({})), "");
}

TEST(ListenSummary, ASteadySignalUnderTheThresholdIsNamed) {
    // The squelch is at -40, so the hint covers levels up to 3 dB below it: -43 is still named and
    // -44 is not.
    struct Case {
        double level;
        bool named;
    } cases[] = {{-42, true}, {-43, true}, {-44, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string text = summaryText(run({meter(c.level, false), meter(c.level, false)}), "x", 5s);
        EXPECT_EQ(has(text, "The squelch never opened, but the level reached"), c.named) << text;
    }
}

} // namespace
} // namespace corvane::tools::cli
