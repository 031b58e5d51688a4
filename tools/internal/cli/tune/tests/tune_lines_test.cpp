/*
 * Pins the exact text and state transitions behind the tune command: the live meter, gain advice,
 * squelch estimates, charts, frequency hints, flag parsing and the sentences about changes made by
 * other clients. Small builders at the top turn literals into styles and protobuf messages, and
 * each test feeds these to the functions and compares whole strings or prefixes. Most cases are
 * independent one-shot calls. The meter sink, level history, sub-audible tracker and clip hold
 * carry state between calls, so the statements in those tests depend on their order. Time comes
 * from injected clock values or sample indexes, so no test has to sleep.
 */
#include "NonFinite.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/ChangeLines.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/shell/tuning/GainStaging.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"
#include "internal/cli/shell/tuning/SquelchMeasure.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/bandplan/Presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;
namespace v1 = corvane::v1;

namespace {

using corvane::tools::cli::testing::kNaN;

// Colour is left at the style's default here. Tests that need ink take a copy and set both color
// and profile on it.
ui::Style plain(int width = 80) {
    ui::Style s;
    s.width = width;
    return s;
}

// Omitted readings are stored as NaN because a protobuf double left unset reads back as 0, which
// is also a possible dBFS value.
v1::Meter meter(double power, bool open, double audio = kNaN, double peak = kNaN, double snr = kNaN) {
    v1::Meter m;
    m.set_power_dbfs(power);
    m.set_squelch_open(open);
    m.set_audio_dbfs(audio);
    m.set_audio_peak_dbfs(peak);
    m.set_snr_db(snr);
    return m;
}

// Elements with fixed settings list them in valid and pass a step of 0, as the AMP element does
// with {0, 11}.
v1::GainElement element(const std::string& name, double min, double max, double step,
                        std::vector<double> valid = {}) {
    v1::GainElement e;
    e.set_name(name);
    e.set_min_db(min);
    e.set_max_db(max);
    e.set_step_db(step);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

// The setter ends in an underscore because auto is a C++ keyword and protobuf renames such fields.
v1::GainState state(const std::string& name, double db, bool automatic = false) {
    v1::GainState g;
    g.set_element(name);
    g.set_db(db);
    g.set_auto_(automatic);
    return g;
}

// Order is kept, and it shows in the output: gain advice names elements in the order given here.
cli::GainElements elements(std::vector<v1::GainElement> list) {
    cli::GainElements out;
    for (auto& e : list) {
        *out.Add() = e;
    }
    return out;
}

cli::GainStates states(std::vector<v1::GainState> list) {
    cli::GainStates out;
    for (auto& g : list) {
        *out.Add() = g;
    }
    return out;
}

// An index has meaning only together with its capture id. Several tests below rely on times from
// two captures not being comparable.
v1::SampleTime at(const std::string& capture, uint64_t index) {
    v1::SampleTime t;
    t.set_capture_id(capture);
    t.set_sample_index(index);
    return t;
}

} // namespace

TEST(MeterLines, GateAndLevelTexts) {
    const v1::Meter muted = meter(-60, false);
    const v1::Meter open = meter(-60, true);
    // A closed squelch wins over the on-air flag and its 12 seconds, and a null meter reads the
    // same as a closed one.
    EXPECT_EQ(cli::meterGate(&muted, true, 12), "muted, waiting for a signal");
    EXPECT_EQ(cli::meterGate(nullptr, false, 0), "muted, waiting for a signal");
    EXPECT_EQ(cli::meterGate(&open, false, 0), "audio");
    EXPECT_EQ(cli::meterGate(&open, true, 12), "on air 12 s");
    EXPECT_EQ(cli::meterLine(146'520'000, v1::NFM, &open, true, 12),
              "146.520 MHz NFM  signal -60 dBFS  on air 12 s");

    // NaN means no reading and prints a dash, while negative infinity is a real but silent level
    // and prints quiet. The quiet limit includes -90 itself.
    struct Case {
        double db;
        const char* want;
    } cases[] = {
        {kNaN, "     -"}, {-95, "  quiet"}, {-90, "  quiet"}, {-INFINITY, "  quiet"}, {-42.4, " -42 dBFS"}};
    for (const auto& c : cases) {
        EXPECT_EQ(cli::fmtMeterDb(c.db), c.want) << c.db;
    }
}

TEST(MeterLines, BarCellsAndMarker) {
    const ui::Style s = plain();
    // ASCII glyphs: # full, . empty, ^ marker.
    EXPECT_EQ(cli::meterBar(s, false, 16, -95, kNaN), "................");
    // On a scale from -90 to 0, a level of -40 is 50/90 of the way up. Over 16 cells that is 8.9,
    // drawn as nine full cells, and the marker at the same level replaces the ninth.
    EXPECT_EQ(cli::meterBar(s, false, 16, -40, -40),
              std::string(9, '#').replace(8, 1, "^") + std::string(7, '.'));
    // A marker at the very top must fall in the last cell, index 15, not one past it. Above 0 it
    // is off the scale and left out.
    EXPECT_EQ(cli::meterBar(s, false, 16, -90, 0).find('^'), 15u);
    EXPECT_EQ(cli::meterBar(s, false, 16, -90, 5).find('^'), std::string::npos);
    EXPECT_EQ(cli::meterBar(s, true, 0, -10, -40), "");
    // With colour the full run is inked only while the squelch is open.
    ui::Style c = plain();
    c.color = true;
    c.profile = 1;
    // Level 0 fills all eight cells, so the only thing that can differ from a plain run of # is
    // the colour sequence.
    EXPECT_NE(cli::meterBar(c, true, 8, 0, kNaN), std::string(8, '#'));
    EXPECT_EQ(cli::meterBar(c, false, 8, 0, kNaN), std::string(8, '#'));
}

TEST(MeterLines, RowsByWidth) {
    const v1::Meter withAudio = meter(-50, true, -20, -10, 12);
    // 59 columns: one row; the bar only when it gets at least 8 cells.
    const std::string narrow =
        cli::meterRenderHistory(plain(59), 146'520'000, v1::NFM, &withAudio, {}, false, 0, -40);
    EXPECT_EQ(narrow.find('\n'), std::string::npos);
    const std::string line = cli::meterLine(146'520'000, v1::NFM, &withAudio, false, 0);
    // The bar gets what the text and a two-column gap leave over. The text here is 39 columns, so
    // 59 - 39 - 2 = 18, which is then capped at 16 cells.
    const int room = 59 - ui::Visible(line) - 2;
    EXPECT_EQ(narrow,
              room >= 8 ? cli::meterBar(plain(59), true, std::min(room, 16), -50, -40) + "  " + line : line);
    // 60 columns with audio levels: three rows, no bar before the line.
    const std::string wide =
        cli::meterRenderHistory(plain(60), 146'520'000, v1::NFM, &withAudio, {}, false, 0, -40);
    // Rows are separated, not terminated, by newlines, so three rows hold two of them.
    EXPECT_EQ(std::count(wide.begin(), wide.end(), '\n'), 2);
    EXPECT_EQ(wide.substr(0, wide.find('\n')), line);
    EXPECT_NE(wide.find("  signal  "), std::string::npos);
    EXPECT_NE(wide.find("snr 12 dB"), std::string::npos);
    EXPECT_NE(wide.find("peak -10 dBFS"), std::string::npos);
    // Audio levels of exactly 0 mean none were measured.
    const v1::Meter zeros = meter(-50, true, 0, 0);
    // At 100 columns the width would allow the detail rows, so a single row here can only come
    // from the missing audio levels.
    const std::string noDetail = cli::meterRenderHistory(plain(100), 1, v1::NFM, &zeros, {}, false, 0, -40);
    EXPECT_EQ(noDetail.find('\n'), std::string::npos);
}

TEST(MeterLines, RedrawInPlaceLeavesNoStaleRows) {
    std::ostringstream out;
    cli::MeterSink sink;
    sink.w = &out;
    sink.tty = true;
    sink.write("aaaa\nbbbbbb\ncc");
    // Nothing was drawn before, so there is no cursor movement or padding. Each row still starts
    // with a carriage return.
    EXPECT_EQ(out.str(), "\raaaa\n\rbbbbbb\n\rcc");
    // Emptying the stream before each step leaves just the bytes of the next call to compare.
    out.str("");
    sink.write("x");
    // Up two rows, the new row padded over the old, the two rows below blanked, back to the first row.
    EXPECT_EQ(out.str(), "\33[2A\rx   \n\r      \n\r  \33[2A\r");
    // The count covers the rows of the new frame, not the three rows touched while erasing. The
    // next redraw would otherwise move up too far.
    EXPECT_EQ(sink.lastRows, 1);
    out.str("");
    sink.clear();
    // Just one column is blanked, since the remaining row was the single character x.
    EXPECT_EQ(out.str(), "\r \r");
    EXPECT_EQ(sink.lastRows, 0);
    out.str("");
    // With no rows on screen a second clear writes nothing, so calling it twice is harmless to
    // other output.
    sink.clear();
    EXPECT_EQ(out.str(), "");
}

TEST(MeterLines, OffTerminalAtMostOneLineASecond) {
    std::ostringstream out;
    cli::MeterSink sink;
    sink.w = &out;
    // Starting an hour after the epoch keeps the first write well over a second away from a
    // default time_point.
    auto now = cli::WallClock::time_point{} + std::chrono::hours(1);
    // The lambda captures now by reference, so advancing the variable advances the sink's clock.
    sink.now = [&] { return now; };
    sink.write("first\nsecond");
    // At 999 ms the write is dropped; one more millisecond makes exactly a second and passes. This
    // also shows that a dropped write does not restart the interval. Off a terminal just the first
    // row of a frame is printed, so "second" is missing below.
    now += std::chrono::milliseconds(999);
    sink.write("dropped");
    now += std::chrono::milliseconds(1);
    sink.write("third");
    EXPECT_EQ(out.str(), "first\nthird\n");
}

TEST(MeterLines, HistoryBuckets) {
    cli::MeterHistory h;
    const auto t0 = cli::WallClock::time_point{} + std::chrono::hours(1);
    // An empty history gives no buckets at all rather than eight zeros, so callers can tell no
    // data from silence.
    EXPECT_TRUE(h.fracs(t0).empty());
    h.add(t0 - std::chrono::seconds(9), 0);
    h.add(t0 - std::chrono::milliseconds(7500), -45);
    h.add(t0 - std::chrono::milliseconds(7200), -90);
    h.add(t0, 0);
    EXPECT_EQ(h.db.size(), 3u); // the pair 9 s old is dropped
    const auto f = h.fracs(t0);
    // The eight buckets cover one second each, oldest first. The samples 7.5 s and 7.2 s old share
    // bucket 0, where the louder one wins: (-45 + 90) / 90 = 0.5. An average would have given
    // 0.25. A bucket without samples, such as 3, reads 0.
    ASSERT_EQ(f.size(), 8u);
    EXPECT_DOUBLE_EQ(f[0], 0.5);
    EXPECT_DOUBLE_EQ(f[7], 1.0);
    EXPECT_DOUBLE_EQ(f[3], 0.0);
}

TEST(MeterLines, DurationsAndTransmissions) {
    // The format is chosen from the unrounded value: 59.96 is still under a minute and prints as
    // 60.0 s, while exactly 60 switches to minutes. Negative and non-finite durations print a
    // dash.
    struct Case {
        double s;
        const char* want;
    } cases[] = {{59.96, "60.0 s"}, {60, "1:00.0"},    {-1, "-"},       {kNaN, "-"},
                 {75.3, "1:15.3"},  {61.04, "1:01.0"}, {INFINITY, "-"}, {0.4, "0.4 s"}};
    for (const auto& c : cases) {
        EXPECT_EQ(cli::fmtDuration(c.s), c.want) << c.s;
    }
    // An unknown duration keeps its place as a dash, but a peak that is not finite is left out
    // altogether, as in the next case.
    cli::Transmission unknown{kNaN, 18.4, -3.6, {}, false};
    EXPECT_EQ(unknown.render(plain()), "transmission  -  peak snr 18 dB  peak -4 dBFS");
    cli::Transmission noPeaks{2.5, kNaN, -INFINITY, {}, false};
    EXPECT_EQ(noPeaks.render(plain()), "transmission  2.5 s");

    // The start is printed in local time, so the zone is fixed to make 01:00:10 hold on any
    // machine. tzset makes the C library read the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    v1::CaptureAnchor anchor;
    anchor.set_capture_id("cap_1");
    anchor.set_host_time_ns(3'600'000'000'000LL); // 01:00:00 UTC
    anchor.set_sample_rate(1000);
    v1::SquelchTransition tr;
    tr.set_duration_samples(2000);
    const v1::SampleTime now = at("cap_1", 12000);
    // The transition ends at sample 12000 and lasted 2000, so it began at 10000. At 1000 samples
    // per second that is 10 s after the anchor's 01:00:00.
    const auto start = cli::transmissionStart(&tr, &now, &anchor);
    ASSERT_TRUE(start.known);
    cli::Transmission timed{2, kNaN, kNaN, start.at, true};
    EXPECT_EQ(timed.render(plain()), "01:00:10  transmission  2.0 s");
    // The anchor ties host time to cap_1 only, so an index from another capture cannot be
    // converted.
    const v1::SampleTime other = at("cap_2", 12000);
    EXPECT_FALSE(cli::transmissionStart(&tr, &other, &anchor).known);
    // A 2000-sample transmission ending at index 1000 would begin before sample 0. The indexes are
    // unsigned, so the subtraction would wrap instead of going negative.
    const v1::SampleTime early = at("cap_1", 1000);
    EXPECT_FALSE(cli::transmissionStart(&tr, &early, &anchor).known);
}

TEST(MeterLines, OnAirSince) {
    const v1::SampleTime open = at("cap_1", 1000);
    // One sample short of 13 seconds: elapsed time is cut to whole seconds, not rounded.
    const v1::SampleTime later = at("cap_1", 1000 + 12 * 48000 + 47999);
    // The index is later than the opening one, so only the differing capture id can make this pair
    // unknown.
    const v1::SampleTime elsewhere = at("cap_2", 900000);
    EXPECT_EQ(cli::onAirSince(&open, &later, 48000).seconds, 12u);
    EXPECT_TRUE(cli::onAirSince(&open, &later, 48000).known);
    EXPECT_FALSE(cli::onAirSince(&open, &later, 0).known);
    EXPECT_FALSE(cli::onAirSince(&open, &elsewhere, 48000).known);
    EXPECT_FALSE(cli::onAirSince(&later, &open, 48000).known);
    EXPECT_FALSE(cli::onAirSince(nullptr, &open, 48000).known);
}

TEST(MeterLines, SubAudibleTrackerReportsChanges) {
    cli::SubAudibleTracker t;
    v1::SubAudible dcs;
    dcs.set_kind(v1::SUB_AUDIBLE_DCS);
    // Codes are padded to three digits, so 23 prints as 023. The NaN deviation and tone level
    // below are dropped from the line.
    dcs.set_dcs_code(23);
    dcs.set_dcs_inverted(true);
    dcs.set_deviation_hz(kNaN);
    dcs.set_tone_snr_db(kNaN);
    EXPECT_EQ(t.line(&dcs, plain()).text, "DCS  023 inverted");
    // The tracker remembers what it last reported, so the same code seen again stays silent.
    EXPECT_FALSE(t.line(&dcs, plain()).reported);
    EXPECT_FALSE(t.line(nullptr, plain()).reported);

    v1::SubAudible pl;
    pl.set_kind(v1::SUB_AUDIBLE_CTCSS);
    // The line shows the matched standard tone, 100.0, and not the measured 100.2. Deviation and
    // tone level are rounded to whole numbers, 21.5 becoming 22.
    pl.set_standard_tone_hz(100);
    pl.set_tone_hz(100.2);
    pl.set_deviation_hz(612.4);
    pl.set_tone_snr_db(21.5);
    EXPECT_EQ(t.line(&pl, plain()).text, "PL  100.0 Hz  dev 612 Hz  tone/band 22 dB");
    v1::SubAudible none;
    // The absence of a tone is not announced, but it clears the remembered one. That is why the
    // same tone is reported again afterwards.
    none.set_kind(v1::SUB_AUDIBLE_NONE);
    EXPECT_FALSE(t.line(&none, plain()).reported);
    // Back after a gap: reported again.
    EXPECT_TRUE(t.line(&pl, plain()).reported);

    v1::SubAudible off = pl;
    // A standard tone of 0 means none matched, so the measured frequency is printed instead. A
    // deviation of 0 is omitted just as NaN is.
    off.set_standard_tone_hz(0);
    off.set_tone_hz(104.3);
    off.set_deviation_hz(0);
    off.set_tone_snr_db(kNaN);
    EXPECT_EQ(t.line(&off, plain()).text, "PL  104.3 Hz  between two standard tones");
    v1::SubAudible off2 = off;
    off2.set_tone_hz(112.0);
    EXPECT_FALSE(t.line(&off2, plain()).reported); // both off-standard: the same key
}

TEST(MeterLines, ClipHoldHysteresis) {
    const uint64_t rate = 1'000'000;
    v1::CaptureLevel level;
    // At the rate above, each level of 100,000 samples stands for 0.1 s, so the loops count time
    // in tenths of a second.
    level.set_total_samples(100'000);
    level.set_clipped_samples(20); // 0.02 %
    cli::ClipHold h;
    bool onset = false;
    uint64_t index = 0;
    for (int i = 0; i < 9; ++i) { // 0.9 s of samples
        index += 100'000;
        const auto t = at("cap_1", index);
        onset = onset || h.fold(&level, &t, rate);
    }
    EXPECT_FALSE(onset);
    EXPECT_FALSE(h.shown);
    // The tenth level completes a full second of clipping. fold returns true at this onset and
    // false on later calls, so the caller warns once while shown stays set.
    index += 100'000;
    auto t = at("cap_1", index);
    EXPECT_TRUE(h.fold(&level, &t, rate));
    EXPECT_TRUE(h.shown);
    index += 100'000;
    t = at("cap_1", index);
    EXPECT_FALSE(h.fold(&level, &t, rate)); // reported once
    // Below 0.005 % for two seconds withdraws it silently; 0.006 % keeps it.
    level.set_clipped_samples(6);
    index += 100'000;
    t = at("cap_1", index);
    EXPECT_FALSE(h.fold(&level, &t, rate));
    EXPECT_FALSE(h.running);
    // 4 of 100,000 is 0.004 %, and twenty levels make the two seconds needed. The return value
    // marks onsets only, so the withdrawal has to be read from shown.
    level.set_clipped_samples(4);
    for (int i = 0; i < 20; ++i) {
        index += 100'000;
        t = at("cap_1", index);
        EXPECT_FALSE(h.fold(&level, &t, rate));
    }
    EXPECT_FALSE(h.shown);
    // Unknown rate or no samples: nothing changes.
    EXPECT_FALSE(h.fold(&level, &t, 0));
    EXPECT_FALSE(h.fold(nullptr, &t, rate));
    // A new capture starts afresh.
    h.shown = true;
    const auto other = at("cap_2", 5);
    EXPECT_FALSE(h.fold(&level, &other, rate));
    EXPECT_FALSE(h.shown);
    EXPECT_EQ(h.captureID, "cap_2");
}

TEST(GainStaging, ClippingAndFullScaleSentences) {
    const auto two = elements({element("LNA", 0, 40, 8), element("VGA", 0, 62, 2)});
    v1::CaptureLevel level;
    level.set_total_samples(100'000);
    level.set_clipped_samples(30);
    // VGA already sits at its minimum of 0, so LNA is the only element worth naming.
    EXPECT_EQ(cli::clippingWords(&level, states({state("LNA", 16), state("VGA", 0)}), two),
              "The radio is clipping: 30 of 100000 samples (0.03 %) hit the converter's rails. Lower the LNA "
              "gain.");
    // With every element at its minimum there is no gain left to lower, so the advice turns to the
    // antenna.
    EXPECT_EQ(
        cli::clippingWords(&level, states({state("LNA", 0), state("VGA", 0)}), two),
        "The radio is clipping: 30 of 100000 samples (0.03 %) hit the converter's rails at the lowest gain. "
        "Move the antenna away from the transmitter, or add attenuation.");
    EXPECT_NE(cli::clippingWords(&level, states({state("LNA", 0, true)}), two).find("with the gain on auto."),
              std::string::npos);
    // 5 of 100,000 is 0.005 %, too few to be called clipping. An empty string means there is
    // nothing to say.
    level.set_clipped_samples(5);
    EXPECT_EQ(cli::clippingWords(&level, {}, two), "");
    EXPECT_EQ(cli::clippingWords(nullptr, {}, two), "");

    // One loud bin among 2048 does not move the median, so the floor stays at -100 throughout.
    std::vector<double> bins(2048, -100);
    bins[7] = -2;
    const auto one = elements({element("TUNER", 0, 49.6, 0)});
    const auto s = states({state("TUNER", 30)});
    EXPECT_EQ(cli::bandWords(bins, false, s, one), "A signal is within 3 dB of full scale: the loudest bin "
                                                   "reads -2 dBFS. Lower the gain before the radio "
                                                   "clips.");
    // The same loud bins give no words once the second argument is true.
    EXPECT_EQ(cli::bandWords(bins, true, s, one), "");
    bins[7] = -86; // 14 dB above the median
    EXPECT_EQ(
        cli::bandWords(bins, false, s, one),
        "Nothing is above the noise: no bin is 15 dB above the floor (-100 dBFS). Check the antenna; FM "
        "broadcast is the band most antennas hear.");
    // Exactly 15 dB above the median counts as a signal, so the limit is inclusive.
    bins[7] = -85;
    EXPECT_EQ(cli::bandWords(bins, false, s, one), "");
    EXPECT_EQ(cli::bandWords({}, false, s, one), "");
    // Neither check has words here: level still holds 5 clipped samples, and the loudest bin is at
    // the 15 dB limit.
    EXPECT_EQ(cli::failureWords(bins, &level, s, one), "");
}

TEST(GainStaging, LowerGainAndMinimum) {
    const auto two = elements({element("LNA", 0, 40, 8), element("VGA", 0, 62, 2)});
    EXPECT_EQ(cli::lowerGainWords(states({state("LNA", 16), state("VGA", 0)}), two), "Lower the LNA gain");
    EXPECT_EQ(cli::lowerGainWords(states({state("LNA", 16), state("VGA", 20)}), two),
              "Lower the LNA or VGA gain");
    const auto three =
        elements({element("LNA", 0, 40, 8), element("MIX", 0, 15, 1), element("VGA", 0, 62, 2)});
    EXPECT_EQ(cli::lowerGainWords(states({state("LNA", 16), state("MIX", 3), state("VGA", 20)}), three),
              "Lower the LNA, MIX or VGA gain");
    // The name is dropped when the device has a single element. It is the device's element count
    // that decides, since the first case above names LNA although it is the only one raised.
    EXPECT_EQ(cli::lowerGainWords(states({state("TUNER", 30)}), elements({element("TUNER", 0, 49.6, 0)})),
              "Lower the gain");

    // An on/off amplifier is left out of the minimum test.
    const auto amp = elements({element("AMP", 0, 11, 0, {0, 11}), element("LNA", 0, 40, 8)});
    EXPECT_TRUE(cli::gainAtMinimum(states({state("AMP", 11), state("LNA", 0)}), amp));
    // The amplifier being off does not help: LNA at 8 dB can still come down.
    EXPECT_FALSE(cli::gainAtMinimum(states({state("AMP", 0), state("LNA", 8)}), amp));
    EXPECT_FALSE(cli::gainAtMinimum(states({state("AMP", 0)}), amp)); // LNA reports no state
    // No elements means the question cannot be answered, and the result is false, so no
    // lowest-gain advice follows from missing data.
    EXPECT_FALSE(cli::gainAtMinimum({}, {}));
    EXPECT_DOUBLE_EQ(cli::lowestDb(&amp[0]), 0);
    // The argument is a fraction, not a percentage, so 0.0005 becomes 0.05 %.
    EXPECT_EQ(cli::percentWords(0.0005), "0.05 %");
    EXPECT_EQ(cli::percentWords(0.013), "1.3 %");
}

TEST(SquelchMeasure, FloorAndThreshold) {
    // A bin is 2,400,000 / 2048 = 1171.875 Hz wide, so a 12.5 kHz channel gathers the noise of
    // about 10.7 bins. That adds 10.3 dB to the per-bin floor of -110.
    const double floor = cli::channelFloor(-110, 12500, 2'400'000, 2048);
    EXPECT_NEAR(floor, -110 + 10 * std::log10(12500 / 1171.875), 1e-9);
    EXPECT_NEAR(floor, -99.7, 0.05);
    // The threshold is the floor plus 10 dB, rounded: -99.7 gives -89.7 and so -90. In the next
    // case -90.5 goes to -91.
    EXPECT_EQ(cli::squelchThreshold(floor), -90);
    EXPECT_EQ(cli::squelchThreshold(-100.5), -91); // halves away from zero
}

TEST(SquelchMeasure, BinFormats) {
    const std::string u8(2048, static_cast<char>(20));
    const auto bins = cli::fftBins(u8, v1::DB_U8);
    ASSERT_EQ(bins.size(), 2048u);
    EXPECT_DOUBLE_EQ(bins[0], -110);
    float f = -42.5f;
    // The float's own bytes are copied, so the test uses the host's byte order. -42.5 is exact in
    // binary, which allows an equality check after widening to double.
    std::string f32(reinterpret_cast<const char*>(&f), 4);
    f32 += "xy"; // trailing bytes are ignored
    const auto fb = cli::fftBins(f32, v1::DB_F32);
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_DOUBLE_EQ(fb[0], -42.5);
}

TEST(Charts, MedianSparklineAndPhrase) {
    // With an even count the upper of the two middle values is taken, not their mean: 1, 2, 3, 4
    // gives 3.
    EXPECT_EQ(cli::medianDb({4, 1, 3, 2}), 3);
    EXPECT_TRUE(std::isnan(cli::medianDb({})));
    // NaN sorts below negative infinity, which puts the latter in the middle. It needs a defined
    // place because plain less-than on NaN is not a valid sort order.
    EXPECT_EQ(cli::medianDb({kNaN, -INFINITY, 5}), -INFINITY);
    // Zero is blank, but a level as small as 0.01 still gets a dot. Values above 1 are held at the
    // top glyph.
    EXPECT_EQ(cli::levelSparkline(plain(), {0, 0.01, 0.125, 0.5, 1, 2}), " ..=%%");
    ui::Style c = plain();
    c.color = true;
    c.profile = 3;
    EXPECT_EQ(cli::levelSparkline(c, {0, 0}), "  ");
    // Rounding to whole seconds comes first here, so 59.5 already reads as a minute, unlike in
    // fmtDuration. Zero seconds are left out.
    struct Case {
        double s;
        const char* want;
    } cases[] = {{59.4, "59 s"}, {59.5, "1 min"}, {60, "1 min"}, {61, "1 min 1 s"}, {125, "2 min 5 s"}};
    for (const auto& k : cases) {
        EXPECT_EQ(cli::forPhrase(std::chrono::duration<double>(k.s)), k.want) << k.s;
    }
}

TEST(FrequencyTargets, HintsAndRanges) {
    corvane::tools::units::FrequencyRanges rtl;
    auto* r = rtl.Add();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    // A bare number is read as MHz, which puts 7040 far above the range. Read as kHz it falls in a
    // known band, so that suggestion replaces the out-of-range message. 3G names its unit and gets
    // the range message.
    EXPECT_EQ(cli::frequencyHint("7040", 7'040'000'000, rtl),
              "did you mean 7.040 MHz (40 m amateur)? write 7040k");
    EXPECT_EQ(
        cli::frequencyHint("100k", 100'000, rtl),
        "this device cannot tune below 24.000 MHz; HF needs an upconverter or a device with direct sampling");
    EXPECT_EQ(cli::frequencyHint("3G", 3'000'000'000, rtl), "this device cannot tune above 1.766 GHz");
    EXPECT_EQ(cli::frequencyHint("146.52", 146'520'000, rtl), "");
    // With no ranges reported there is nothing to compare against, so the hint stays empty.
    EXPECT_EQ(cli::frequencyHint("146.52", 146'520'000, {}), "");

    auto ok = cli::parseRange(" 144M..148M ");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->low, 144'000'000u);
    EXPECT_EQ(ok->high, 148'000'000u);
    struct Case {
        const char* in;
        const char* want;
    } bad[] = {{"148M..144M", "148.000 MHz is not below 144.000 MHz; a range runs low..high"},
               {"144M..144M", "144.000 MHz is not below 144.000 MHz; a range runs low..high"},
               {"2m", "\"2m\" is a band, not a range; say --band 2m"},
               {"144M", "\"144M\" is not a range; two frequencies with .. between them, as in 144M..148M"}};
    for (const auto& c : bad) {
        auto res = cli::parseRange(c.in);
        ASSERT_FALSE(res.ok()) << c.in;
        EXPECT_EQ(res.error().message(), c.want);
    }
    auto lowBad = cli::parseRange("x..148M");
    ASSERT_FALSE(lowBad.ok());
    // rfind with position 0 tests for a prefix. The rest of the message belongs to the frequency
    // parser and is left open.
    EXPECT_EQ(lowBad.error().message().rfind("the low end of \"x..148M\": ", 0), 0u);

    // The result has two layers: an empty flag is a success that holds no band, whereas an unknown
    // name is an error.
    EXPECT_FALSE(cli::bandFlag("").value().has_value());
    EXPECT_EQ(cli::bandFlag("marine").value()->Name.empty(), false);
    auto none = cli::bandFlag("nosuchband");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(corvane::tools::findExit(none.error())->code, 2);
    EXPECT_EQ(none.error().message().rfind("--band ", 0), 0u);
}

TEST(TuneFlags, ParseChoosesModeWidthAndSquelch) {
    cli::TuneFlags f;
    auto noaa = cli::resolveTuneTarget(std::string("noaa"), "");
    ASSERT_TRUE(noaa.ok());
    // With no flags set, the mode, reason and width that came with the preset pass through
    // unchanged.
    auto o = f.parse("noaa", noaa->hz, noaa->mode, noaa->reason, noaa->width);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->mode, v1::NFM);
    EXPECT_EQ(o->bw, noaa->width);
    const auto preset = corvane::tools::bandplan::ResolvePreset("noaa");
    ASSERT_TRUE(preset.ok());
    EXPECT_EQ(o->modeReason, "preset " + preset->Name + ": " + preset->Description);
    EXPECT_TRUE(o->squelchAuto);

    f.mode = "am";
    // An explicit mode overrides the preset's, and the preset's width goes with it: the width is
    // looked up again for AM at this frequency.
    o = f.parse("noaa", noaa->hz, noaa->mode, noaa->reason, noaa->width);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->mode, v1::AM);
    EXPECT_EQ(o->bw, corvane::tools::bandplan::BandwidthFor(noaa->hz, v1::AM));

    cli::TuneFlags plainFlags;
    // Unspecified mode, empty reason and width 0 mean the target brought nothing along, so the
    // band at 7.1 MHz decides. LSB gets no automatic squelch, and NaN marks the level as unset.
    o = plainFlags.parse("7.1", 7'100'000, v1::DEMOD_MODE_UNSPECIFIED, "", 0);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->mode, v1::LSB);
    EXPECT_EQ(o->modeReason, "40 m amateur band default");
    EXPECT_FALSE(o->squelchAuto);
    EXPECT_TRUE(std::isnan(o->squelch));
    // 1 THz lies in no known band, which forces the fallback mode.
    o = plainFlags.parse("1", 1'000'000'000'000, v1::DEMOD_MODE_UNSPECIFIED, "", 0);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->mode, v1::NFM);
    EXPECT_EQ(o->modeReason, "no band recognised, using NFM");

    // A pointer to member lets one loop put a bad value into a different flag each time.
    struct Bad {
        std::string cli::TuneFlags::*field;
        const char* value;
        const char* prefix;
    } bad[] = {{&cli::TuneFlags::volume, "150", "--volume "},    {&cli::TuneFlags::volume, "-1", "--volume "},
               {&cli::TuneFlags::squelch, "loud", "--squelch "}, {&cli::TuneFlags::bw, "wide", "--bw "},
               {&cli::TuneFlags::mode, "fax", "--mode "},        {&cli::TuneFlags::gain, "LNA=x", "--gain "}};
    for (const auto& b : bad) {
        // Fresh flags per case keep the earlier bad value from causing the error.
        cli::TuneFlags g;
        g.*(b.field) = b.value;
        auto res = g.parse("146.52", 146'520'000, v1::DEMOD_MODE_UNSPECIFIED, "", 0);
        ASSERT_FALSE(res.ok()) << b.value;
        EXPECT_EQ(res.error().message().rfind(b.prefix, 0), 0u) << res.error().message();
        EXPECT_EQ(corvane::tools::findExit(res.error())->code, 2);
    }
    cli::TuneFlags vol;
    vol.volume = "50%";
    EXPECT_DOUBLE_EQ(vol.parse("146.52", 146'520'000, v1::DEMOD_MODE_UNSPECIFIED, "", 0)->volume, 0.5);
}

TEST(TuneFlags, ExampleCommentsStandInOneColumn) {
    // The longest command has 24 characters, so comments start two columns after it; the
    // 16-character first one gets 10 spaces. A command without a comment gets no padding, and the
    // last line has no newline.
    EXPECT_EQ(cli::exampleLines({{"corv tune 146.52", "calling"}, {"corv tune noaa --mode am", "weather"},
                                 {"corv tune 7.040", ""}}),
              "  corv tune 146.52          # calling\n"
              "  corv tune noaa --mode am  # weather\n"
              "  corv tune 7.040");
}

TEST(TuneFlags, BandWarningAndLeadWord) {
    // 1010 is taken as MHz, where no band is known, but as kHz it would fit one. Writing 1010k
    // removes the doubt and the warning.
    const std::string w = cli::bandWarning("1010", 1'010'000'000);
    EXPECT_NE(w.find("1010 MHz is not a band I know; for 1010 kHz "), std::string::npos) << w;
    EXPECT_NE(w.find(" type 1010k"), std::string::npos);
    EXPECT_EQ(cli::bandWarning("1010k", 1'010'000), "");
    EXPECT_EQ(cli::bandWarning("146.52", 146'520'000), "");
    EXPECT_EQ(cli::leadWord(plain(), "Squelch off."), "Squelch off.");
    ui::Style c = plain();
    c.color = true;
    c.profile = 1;
    // Just the first word is inked. A text of one word, as below, is inked whole.
    EXPECT_EQ(cli::leadWord(c, "Squelch off."), c.Label("Squelch") + " off.");
    EXPECT_EQ(cli::leadWord(c, "Single"), c.Label("Single"));
}

TEST(ChangeLines, SentencesAndSubjects) {
    EXPECT_EQ(cli::andList({}), "");
    EXPECT_EQ(cli::andList({"a"}), "a");
    EXPECT_EQ(cli::andList({"a", "b"}), "a and b");
    EXPECT_EQ(cli::andList({"a", "b", "c"}), "a, b and c");
    // Neighbouring changes with the same verb share it, so "set" appears once before the list of
    // objects.
    EXPECT_EQ(cli::sentence({{"set", "A"}, {"set", "B"}, {"set", "C"}}), "set A, B and C");
    EXPECT_EQ(cli::sentence({{"moved", "A"}, {"set", "B"}, {"set", "C"}}), "moved A and set B and C");

    struct Case {
        bool has;
        const char* kind;
        const char* label;
        const char* want;
    } cases[] = {{false, "", "", "something"},
                 {true, "mcp", "assistant", "the assistant"},
                 {true, "mcp", "claude", "an agent"},
                 {true, "job", "", "a job"},
                 {true, "app", "Corvane", "the app"},
                 {true, "cli", "corv", "another terminal"},
                 {true, "daemon", "corvaned", "the daemon"},
                 {true, "scanner", "scanner", "scanner"},
                 {true, "unknown", "", "another client"}};
    for (const auto& c : cases) {
        v1::Event e;
        // Merely calling mutable_caused_by creates the submessage, so the case without a cause
        // must not touch it.
        if (c.has) {
            e.mutable_caused_by()->set_kind(c.kind);
            e.mutable_caused_by()->set_label(c.label);
        }
        EXPECT_EQ(cli::causeSubject(e), c.want) << c.kind;
    }
}

TEST(ChangeLines, CaptureSinkDeviceAndOtherChannels) {
    const ui::Style s = plain();
    v1::Capture ours;
    ours.set_capture_id("cap_1");
    ours.set_center_hz(146'000'000);
    ours.set_sample_rate(2'400'000);
    ours.set_state(v1::CAPTURE_ACTIVE);
    *ours.add_gains() = state("LNA", 16);
    *ours.add_gains() = state("VGA", 20);
    const auto els = elements({element("LNA", 0, 40, 8), element("VGA", 0, 62, 2)});
    // Each variant is a copy, so ours keeps its original values for the later comparisons.
    v1::Capture now = ours;
    now.set_center_hz(147'000'000);
    now.mutable_gains(1)->set_db(30);
    // The arguments are the state before, the state after, and our own capture. LNA did not change
    // and is therefore not mentioned.
    const auto ch = cli::captureChanges(&ours, now, &ours, els, s);
    EXPECT_EQ(cli::sentence(ch), "retuned the radio to 147.000 MHz and set the gain to VGA 30 dB");
    v1::Capture other = now;
    // The centre frequency and gain still differ from ours, so only the foreign id can silence the
    // report.
    other.set_capture_id("cap_9");
    EXPECT_TRUE(cli::captureChanges(&ours, other, &ours, els, s).empty());
    v1::Capture gone = ours;
    gone.set_state(v1::CAPTURE_STATE_UNSPECIFIED);
    EXPECT_EQ(cli::sentence(cli::captureChanges(&ours, gone, &ours, els, s)), "stopped this radio");

    v1::Sink sink;
    sink.set_sink_id("snk_1");
    sink.set_state(v1::SINK_ACTIVE);
    sink.mutable_system_audio()->set_volume(1);
    v1::Sink muted = sink;
    // Volume 0 is worded as muting, not as a volume of 0.00.
    muted.mutable_system_audio()->set_volume(0);
    EXPECT_EQ(cli::sentence(cli::sinkChanges(&sink, muted, &sink, s)), "muted the audio");
    v1::Sink half = sink;
    half.mutable_system_audio()->set_volume(0.5);
    EXPECT_EQ(cli::sentence(cli::sinkChanges(&sink, half, &sink, s)), "set the volume to 0.50");
    v1::Sink moved = sink;
    // A change of output device alone produces no sentence.
    moved.mutable_system_audio()->set_audio_device_uid("hdmi");
    EXPECT_TRUE(cli::sinkChanges(&sink, moved, &sink, s).empty());
    v1::Sink off = sink;
    off.set_state(v1::SINK_STATE_UNSPECIFIED);
    EXPECT_EQ(cli::sentence(cli::sinkChanges(&sink, off, &sink, s)),
              "stopped the audio (corv tune again to get it back)");

    v1::DeviceDescriptor dev;
    dev.set_device_id("dev_1");
    dev.set_state(v1::IN_USE);
    v1::DeviceDescriptor unplugged = dev;
    unplugged.set_state(v1::DISCONNECTED);
    EXPECT_EQ(cli::sentence(cli::deviceChanges(&dev, unplugged, &dev, s)),
              "unplugged the radio (corv devices lists what is left)");
    // Swapping before and after turns the same pair into a reconnection.
    EXPECT_EQ(cli::sentence(cli::deviceChanges(&unplugged, dev, &dev, s)), "plugged the radio back in");
    EXPECT_TRUE(cli::deviceChanges(&dev, dev, &dev, s).empty());

    v1::GetStateResponse st;
    *st.add_captures() = ours;
    v1::Channel theirs;
    theirs.set_channel_id("chn_9");
    theirs.set_capture_id("cap_1");
    // A channel stores just its offset, so its capture must be found in the state to name a
    // frequency: 146,000,000 + 520,000 gives 146.520 MHz.
    theirs.set_offset_hz(520'000);
    theirs.set_mode(v1::NFM);
    theirs.set_state(v1::CHANNEL_ACTIVE);
    EXPECT_EQ(cli::sentence(cli::otherChannelChanges(st, nullptr, theirs, false)),
              "opened a channel at 146.520 MHz (NFM)");
    EXPECT_TRUE(cli::otherChannelChanges(st, &theirs, theirs, false).empty());
    EXPECT_EQ(cli::sentence(cli::otherChannelChanges(st, &theirs, theirs, true)),
              "closed the channel at 146.520 MHz");
    // Closing a channel that was not known before is not reported, since its opening was not seen
    // either.
    EXPECT_TRUE(cli::otherChannelChanges(st, nullptr, theirs, true).empty());
}
