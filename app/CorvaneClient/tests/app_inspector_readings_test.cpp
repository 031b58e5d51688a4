/*
 * Checks the lines of a channel's readings section: signal, tuning, deviation and on-air state,
 * each with its number, word, ink, meter and help sentence. The cases build a channel, a meter
 * message and a reading by hand, pass them to the text functions and compare the results field by
 * field. The nominal deviation ties the parts together, since it scales the deviation meter and
 * decides whether tuning and deviation are shown at all. The last test runs the whole section from
 * one state object, where the earlier ones call each line on its own.
 */
#include "CorvaneClient/Readings/ReadingTexts.hpp"
#include "EnvironmentLocale.hpp"
#include "ZoneScope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace corvane::app {
namespace inspector_readings {
namespace {

// Stands for a number that was not measured, and in a meter spec for a part that is not drawn.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string minus = "\u2212";
const std::string dash = "\u2014";
// Help shared by the tuning and deviation lines while they have no measurement to describe.
const std::string nothingHeard =
    "Measured while the squelch is open. Nothing has been heard on this channel yet.";

// The id is the same one that the hand-made readings carry, so a channel and a reading in one case
// belong together.
v1::Channel readingsChannel(v1::DemodMode mode, uint32_t width) {
    v1::Channel c;
    c.set_channel_id("chan_1");
    c.set_mode(mode);
    c.set_bandwidth_hz(width);
    return c;
}

// Sets just the two fields that the signal help depends on: the power goes into its last sentence,
// and the squelch flag chooses between "heard" and "muted".
v1::Meter readingMeter(double power, bool open) {
    v1::Meter m;
    m.set_power_dbfs(power);
    m.set_squelch_open(open);
    return m;
}

// A reading as the fold leaves it; only the fields the lines read.
ChannelReading reading(double overNoise, std::optional<SignalWord> signal, double freqError,
                       std::optional<TuningWord> tuning, double deviation, std::optional<DeviationWord> dev,
                       bool live) {
    // Numbers and words are set independently, so a case can hold a level with no word for it, or
    // a word kept from a transmission that is no longer live.
    ChannelReading r;
    r.channelID = "chan_1";
    r.overNoiseDB = overNoise;
    r.signalWord = signal;
    r.freqErrorHz = freqError;
    r.tuningWord = tuning;
    r.deviationHz = deviation;
    r.deviationWord = dev;
    r.isLive = live;
    return r;
}

// A NaN compares unequal to itself; the specs here compare NaN as "not drawn".
void expectSpec(const MeterSpec& got, const MeterSpec& want) {
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_EQ(got.lower, want.lower);
    EXPECT_EQ(got.upper, want.upper);
    EXPECT_EQ(got.fill, want.fill);
    EXPECT_PRED2(same, got.level, want.level);
    // Ends this helper only, not the test that called it: on a size mismatch the tick loop, which
    // would index past the shorter list, and the needle check are skipped, and the caller goes on.
    ASSERT_EQ(got.ticks.size(), want.ticks.size());
    for (size_t i = 0; i < got.ticks.size(); ++i) {
        EXPECT_PRED2(same, got.ticks[i], want.ticks[i]);
    }
    EXPECT_PRED2(same, got.needle, want.needle);
}

// Texts such as "2.1 kHz" and "12.4 s" below are wanted with a decimal point in whatever locale
// was set.
TEST(app_inspector_readings, TheProgramRunsInTheLocaleItWasGiven) {
    EXPECT_TRUE(testing::kLocaleSet);
}

// NFM takes a fifth of the channel width: 12,500 / 5 = 2,500 Hz. WFM is a fixed 75 kHz, even at
// width 0. An NFM width of 0 gives no nominal rather than 0, which would leave the deviation meter
// a range from 0 to 0. The other modes have none, and that includes an enum value outside the
// known set.
TEST(app_inspector_readings, NominalDeviationFollowsTheModeAndWidth) {
    const struct {
        const char* name;
        std::optional<v1::Channel> channel;
        std::optional<double> nominal;
    } cases[] = {
        {"none held", std::nullopt, std::nullopt},
        {"NFM 12.5 kHz", readingsChannel(v1::NFM, 12'500), 2500},
        {"NFM 25 kHz", readingsChannel(v1::NFM, 25'000), 5000},
        {"NFM width 0", readingsChannel(v1::NFM, 0), std::nullopt},
        {"WFM 200 kHz", readingsChannel(v1::WFM, 200'000), 75'000},
        {"WFM width 0", readingsChannel(v1::WFM, 0), 75'000},
        {"AM", readingsChannel(v1::AM, 10'000), std::nullopt},
        {"USB", readingsChannel(v1::USB, 2'800), std::nullopt},
        {"LSB", readingsChannel(v1::LSB, 2'800), std::nullopt},
        {"CW", readingsChannel(v1::CW, 500), std::nullopt},
        {"raw IQ", readingsChannel(v1::RAW_IQ, 48'000), std::nullopt},
        {"unspecified", readingsChannel(v1::DEMOD_MODE_UNSPECIFIED, 12'500), std::nullopt},
        {"unrecognised", readingsChannel(static_cast<v1::DemodMode>(42), 12'500), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadingTexts::nominalHz(c.channel), c.nominal) << c.name;
    }
}

// The number follows the level and the ink follows the word: 5.6 dB without a word still reads "6
// dB", but with a dash beside it in the faint ink. A held reading looks the same as a live one
// here.
TEST(app_inspector_readings, SignalLineWithAndWithoutAReading) {
    const struct {
        const char* name;
        std::optional<ChannelReading> reading;
        std::string number;
        std::string word;
        ReadingInk ink;
    } cases[] = {
        {"no reading", std::nullopt, dash, dash, ReadingInk::faint},
        {"nothing measured", reading(nan, std::nullopt, nan, {}, nan, {}, false), dash, dash,
         ReadingInk::faint},
        {"fair", reading(23.4, SignalWord::fair, nan, {}, nan, {}, true), "23 dB", "Fair",
         ReadingInk::secondary},
        {"held strong", reading(30, SignalWord::strong, nan, {}, nan, {}, false), "30 dB", "Strong",
         ReadingInk::secondary},
        {"below the floor", reading(-2.4, SignalWord::notAudible, nan, {}, nan, {}, true), minus + "2 dB",
         "Not audible", ReadingInk::secondary},
        {"a level without a word", reading(5.6, std::nullopt, nan, {}, nan, {}, true), "6 dB", dash,
         ReadingInk::faint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 10 is the squelch in dB over the floor and comes back as the meter's one tick.
        const ReadingLine line = ReadingTexts::signal(c.reading, 10, std::nullopt, std::nullopt);
        EXPECT_EQ(line.label, "Signal");
        EXPECT_EQ(line.number, c.number);
        EXPECT_EQ(line.word, c.word);
        EXPECT_EQ(line.wordInk, c.ink);
        // Never dimmed, held or not.
        EXPECT_FALSE(line.held);
        EXPECT_EQ(line.needleInk, ReadingInk::secondary);
        // The level reaches the spec as measured, so -2.4 stays below the range of 0 to 40.
        // Keeping the fill inside the track is left to the meter geometry.
        expectSpec(line.meter,
                   {0, 40, MeterFill::ramp(), c.reading ? c.reading->overNoiseDB : nan, {10}, nan});
    }
    // The squelch off leaves the tick that is not finite, which the track skips.
    expectSpec(ReadingTexts::signal(std::nullopt, nan, std::nullopt, std::nullopt).meter,
               {0, 40, MeterFill::ramp(), nan, {nan}, nan});
}

// The help is built from up to three parts. A level that is not finite replaces all of them with
// the no-signal sentence. A squelch that is not finite reads as off, and the meter's squelch flag
// is then ignored. The power sentence needs both a meter and a floor to be present; if they are
// present but not finite, it is kept with dashes.
TEST(app_inspector_readings, SignalHelpSaysLevelSquelchAndPower) {
    // Opening shared by the cases at 23 dB. The 12 dB in it is fixed wording and does not change
    // with the level or the squelch.
    const std::string level = "23 dB above the noise floor. Voice is fully readable above about 12 dB.";
    // Keep the full example first: the check after the loop takes its help by index. Without a
    // meter message the channel counts as muted, and a squelch of -0.4 reads as 0 dB with no
    // minus.
    const struct {
        const char* name;
        double overNoise;
        double squelch;
        std::optional<v1::Meter> meter;
        std::optional<double> floor;
        std::string help;
    } cases[] = {
        {"the full example", 23, 10, readingMeter(-62, true), -85,
         "23 dB above the noise floor. Voice is fully readable above about 12 dB. The tick is the squelch, "
         "10 dB over "
         "the floor; the channel is above it and heard. " +
             minus + "62 dBFS against a floor of " + minus + "85 dBFS."},
        {"nothing measured", nan, 10, readingMeter(-62, true), -85,
         "No signal measured yet: the floor is read from the first spectrum row, and the level from the "
         "channel's "
         "meter."},
        {"infinite level", INFINITY, 10, std::nullopt, std::nullopt,
         "No signal measured yet: the floor is read from the first spectrum row, and the level from the "
         "channel's "
         "meter."},
        {"squelch off", 23, nan, readingMeter(-62, false), -85,
         level + " The squelch is off. " + minus + "62 dBFS against a floor of " + minus + "85 dBFS."},
        {"muted", 23, 10, readingMeter(-62, false), std::nullopt,
         level + " The tick is the squelch, 10 dB over the floor; the channel is below it and muted."},
        {"no meter message yet", 23, 10, std::nullopt, -85,
         level + " The tick is the squelch, 10 dB over the floor; the channel is below it and muted."},
        {"power and floor not finite", 23, nan, readingMeter(nan, true), nan,
         level + " The squelch is off. " + dash + " against a floor of " + dash + "."},
        {"a negative level and squelch", -2.4, -0.4, std::nullopt, std::nullopt,
         minus + "2 dB above the noise floor. Voice is fully readable above about 12 dB. The tick is the "
                 "squelch, 0 dB "
                 "over the floor; the channel is below it and muted."},
    };
    for (const auto& c : cases) {
        // This call gets the bare numbers, while the signal line further down takes its level from
        // a reading; both must end in the same sentence.
        EXPECT_EQ(ReadingTexts::signalHelp(c.overNoise, c.squelch, c.meter, c.floor), c.help) << c.name;
    }
    // The line carries the same help for its own level.
    EXPECT_EQ(ReadingTexts::signal(reading(23, SignalWord::strong, nan, {}, nan, {}, true), 10,
                                   readingMeter(-62, true), -85)
                  .help,
              cases[0].help);
}

// The needle is the frequency error as a share of the channel width with its sign turned round:
// +600 Hz in 12,500 Hz gives -0.048, and -1500 Hz gives +0.12. A tenth of that width is 1,250 Hz,
// so 600 is centred and 1,500 is off tune. The help opens with "The transmitter sits" while live
// and "The last transmission sat" when held.
TEST(app_inspector_readings, TuningLineLiveHeldAndAbsent) {
    // Closes the help whenever there is an offset to describe; the lines with nothing heard leave
    // it out.
    const std::string needleText =
        " The needle is where the tuning sits against the signal, as on the waterfall.";
    // The checks after the loop pick the third and fourth rows by index, so a row put in before
    // them would change what they test.
    const struct {
        const char* name;
        std::optional<ChannelReading> reading;
        uint32_t width;
        std::string number;
        std::string word;
        ReadingInk ink;
        bool held;
        double needle;
        std::string help;
    } cases[] = {
        {"no reading", std::nullopt, 12'500, dash, dash, ReadingInk::faint, true, nan, nothingHeard},
        {"not heard yet", reading(5, SignalWord::weak, nan, std::nullopt, nan, {}, false), 12'500, dash, dash,
         ReadingInk::faint, true, nan, nothingHeard},
        {"held and centred", reading(20, SignalWord::fair, 600, TuningWord::centred, 2000, {}, false), 12'500,
         "+600 Hz", "Centred", ReadingInk::secondary, true, -600.0 / 12'500,
         "The last transmission sat 600 Hz above the channel's centre, within a tenth of its 12.5 kHz "
         "width." +
             needleText},
        {"live and low", reading(20, SignalWord::fair, -1500, TuningWord::offTuneLow, 2000, {}, true), 12'500,
         minus + "1.5 kHz", "Off tune", ReadingInk::caution, false, 1500.0 / 12'500,
         "The transmitter sits 1.5 kHz below the channel's centre, past a tenth of its 12.5 kHz width." +
             needleText},
        {"held and high", reading(20, SignalWord::fair, 1500, TuningWord::offTuneHigh, 2000, {}, false),
         12'500, "+1.5 kHz", "Off tune", ReadingInk::caution, true, -1500.0 / 12'500,
         "The last transmission sat 1.5 kHz above the channel's centre, past a tenth of its 12.5 kHz width." +
             needleText},
        {"exactly on", reading(20, SignalWord::fair, 0, TuningWord::centred, 2000, {}, true), 12'500, "0 Hz",
         "Centred", ReadingInk::secondary, false, 0,
         "The transmitter sits 0 Hz above the channel's centre, within a tenth of its 12.5 kHz width." +
             needleText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadingLine line = ReadingTexts::tuning(c.reading, readingsChannel(v1::NFM, c.width));
        EXPECT_EQ(line.label, "Tuning");
        EXPECT_EQ(line.number, c.number);
        EXPECT_EQ(line.word, c.word);
        EXPECT_EQ(line.wordInk, c.ink);
        // The needle takes on the caution ink together with the word, but not the faint ink: with
        // a dash for the word it stays secondary.
        EXPECT_EQ(line.needleInk, c.ink == ReadingInk::caution ? ReadingInk::caution : ReadingInk::secondary);
        EXPECT_EQ(line.held, c.held);
        EXPECT_EQ(line.help, c.help);
        // The range of half a width to either side puts the tick at 0 in the middle of the track.
        // On 72 pt a needle at 0.12 maps to 0.62 of the width, about 44.6, before it is centred on
        // that point.
        expectSpec(line.meter, {-0.5, 0.5, MeterFill::none(), nan, {0}, c.needle});
    }
    // A signal above the centre stands left of the tick, one below it right.
    EXPECT_LT(ReadingTexts::tuning(cases[2].reading, readingsChannel(v1::NFM, 12'500)).meter.needle, 0);
    // This row is 1,500 Hz below the centre.
    EXPECT_GT(ReadingTexts::tuning(cases[3].reading, readingsChannel(v1::NFM, 12'500)).meter.needle, 0);
    // A WFM channel of width 0 has no needle.
    const ReadingLine wide = ReadingTexts::tuning(cases[3].reading, readingsChannel(v1::WFM, 0));
    // Either NaN or an infinity passes, since dividing by a width of 0 can give both. The case
    // does occur in the section: a WFM channel of width 0 still has a nominal, so its tuning line
    // is shown.
    EXPECT_FALSE(std::isfinite(wide.meter.needle));
    EXPECT_EQ(wide.help,
              "The transmitter sits 1.5 kHz below the channel's centre, past a tenth of its 0 Hz width." +
                  needleText);
}

// The meter is scaled by the nominal: it ends at 1.5 times and turns to caution at 1.3 times. For
// 2,500 Hz that is 3,750 and 3,250, and the tick at the nominal stands two thirds along. The help
// gives the 3,250 Hz limit as "3.2 kHz" because the tie goes to the even digit. For 5,000 Hz the
// limit is 6,500, so 7,200 reads "Over" in the caution ink.
TEST(app_inspector_readings, DeviationLineAgainstTheNominalOfTheChannel) {
    const struct {
        const char* name;
        std::optional<ChannelReading> reading;
        v1::Channel channel;
        std::string number;
        std::string word;
        ReadingInk ink;
        bool held;
        MeterSpec spec;
        std::string help;
    } cases[] = {
        {"no reading",
         std::nullopt,
         readingsChannel(v1::NFM, 12'500),
         dash,
         dash,
         ReadingInk::faint,
         true,
         {0, 3750, MeterFill::neutral(3250), nan, {2500}, nan},
         nothingHeard},
        {"NFM 12.5 kHz held",
         reading(20, SignalWord::fair, 0, TuningWord::centred, 2100, DeviationWord::normal, false),
         readingsChannel(v1::NFM, 12'500),
         "2.1 kHz",
         "Normal",
         ReadingInk::secondary,
         true,
         {0, 3750, MeterFill::neutral(3250), 2100, {2500}, nan},
         "The last transmission deviated 2.1 kHz at its peak, against a nominal 2.5 kHz for NFM at 12.5 kHz "
         "(the "
         "tick). Past 3.2 kHz is overdeviating."},
        {"NFM 25 kHz live and over",
         reading(20, SignalWord::fair, 0, TuningWord::centred, 7200, DeviationWord::overdeviating, true),
         readingsChannel(v1::NFM, 25'000),
         "7.2 kHz",
         "Over",
         ReadingInk::caution,
         false,
         {0, 7500, MeterFill::neutral(6500), 7200, {5000}, nan},
         "Deviating 7.2 kHz at its peak, against a nominal 5.0 kHz for NFM at 25 kHz (the tick). Past 6.5 "
         "kHz is "
         "overdeviating."},
        {"WFM 200 kHz held",
         reading(20, SignalWord::fair, 0, TuningWord::centred, 68'000, DeviationWord::normal, false),
         readingsChannel(v1::WFM, 200'000),
         "68.0 kHz",
         "Normal",
         ReadingInk::secondary,
         true,
         {0, 112'500, MeterFill::neutral(97'500), 68'000, {75'000}, nan},
         "The last transmission deviated 68.0 kHz at its peak, against a nominal 75.0 kHz for WFM at 200 kHz "
         "(the "
         "tick). Past 97.5 kHz is overdeviating."},
        {"quiet and live",
         reading(20, SignalWord::fair, 0, TuningWord::centred, 640, DeviationWord::quiet, true),
         readingsChannel(v1::NFM, 12'500),
         "640 Hz",
         "Quiet",
         ReadingInk::secondary,
         false,
         {0, 3750, MeterFill::neutral(3250), 640, {2500}, nan},
         "Deviating 640 Hz at its peak, against a nominal 2.5 kHz for NFM at 12.5 kHz (the tick). Past 3.2 "
         "kHz is "
         "overdeviating."},
        {"a deviation without a word",
         reading(20, SignalWord::fair, 0, std::nullopt, 900, std::nullopt, true),
         readingsChannel(v1::NFM, 12'500),
         "900 Hz",
         dash,
         ReadingInk::faint,
         false,
         {0, 3750, MeterFill::neutral(3250), 900, {2500}, nan},
         "Deviating 900 Hz at its peak, against a nominal 2.5 kHz for NFM at 12.5 kHz (the tick). Past 3.2 "
         "kHz is "
         "overdeviating."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dereferenced without a test, so each channel in the table must have a nominal. A row
        // with AM, or with NFM at width 0, would read an empty optional, which is undefined
        // behaviour.
        const double n = *ReadingTexts::nominalHz(c.channel);
        const ReadingLine line = ReadingTexts::deviation(c.reading, c.channel, n);
        EXPECT_EQ(line.label, "Deviation");
        EXPECT_EQ(line.number, c.number);
        EXPECT_EQ(line.word, c.word);
        EXPECT_EQ(line.wordInk, c.ink);
        EXPECT_EQ(line.held, c.held);
        EXPECT_EQ(line.help, c.help);
        expectSpec(line.meter, c.spec);
    }
}

// The age wins whenever there is one, even beside a clock time. It is cut to whole units, not
// rounded: 42.7 s gives 42 s, and 185 s gives 3 min. The clock form has no seconds and depends on
// the zone, hence the fixed UTC.
TEST(app_inspector_readings, LastHeardCountsTheAgeElseTheClockElseEarlier) {
    testing::ZoneScope zone("UTC");
    // 2025-07-01 14:05:09 UTC.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1751378709));
    EXPECT_EQ(ReadingTexts::lastHeard(42.7, at), "42 s ago");
    EXPECT_EQ(ReadingTexts::lastHeard(185, std::nullopt), "3 min ago");
    EXPECT_EQ(ReadingTexts::lastHeard(std::nullopt, at), "at 14:05");
    EXPECT_EQ(ReadingTexts::lastHeard(std::nullopt, std::nullopt), "earlier");
}

// While the squelch is open the last transmission is ignored, and an unknown time shows as a dash.
// Once it is closed the running time is ignored instead: the row with 2.0 s wants no duration at
// all.
TEST(app_inspector_readings, OnAirLineForms) {
    testing::ZoneScope zone("UTC");
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1751378709));
    // The last-heard triple is length, age and end time. The suffix prefers the age, but the help
    // uses the end time whenever it is known, so one row reads "42 s ago" in the line and
    // "14:05:09" in the help. Without an end time the sentence stops after the length, and a
    // length of NaN becomes a dash. From a minute on the duration changes form: 75.3 s reads
    // 1:15.3.
    const struct {
        const char* name;
        bool open;
        std::optional<double> t;
        std::optional<LastHeard> last;
        OnAirLine line;
    } cases[] = {
        {"on air",
         true,
         12.4,
         LastHeard{3.5, 42, at},
         {"Now", ReadingInk::good, "", "12.4 s", "The squelch is open: on the air for 12.4 s."}},
        {"on air for minutes",
         true,
         75.3,
         std::nullopt,
         {"Now", ReadingInk::good, "", "1:15.3", "The squelch is open: on the air for 1:15.3."}},
        {"on air, time unknown",
         true,
         std::nullopt,
         std::nullopt,
         {"Now", ReadingInk::good, "", dash, "The squelch is open: on the air for an unknown time."}},
        {"nothing heard",
         false,
         std::nullopt,
         std::nullopt,
         {"Idle", ReadingInk::tertiary, "nothing heard yet", std::nullopt,
          "Idle. Nothing has opened the squelch on this channel yet."}},
        {"heard 42 s ago",
         false,
         std::nullopt,
         LastHeard{3.5, 42.9, at},
         {"Idle", ReadingInk::tertiary, "last heard 42 s ago", std::nullopt,
          "Idle. The last transmission ran 3.5 s and ended at 14:05:09."}},
        {"no newest time",
         false,
         std::nullopt,
         LastHeard{3.5, std::nullopt, at},
         {"Idle", ReadingInk::tertiary, "last heard at 14:05", std::nullopt,
          "Idle. The last transmission ran 3.5 s and ended at 14:05:09."}},
        {"another capture",
         false,
         2.0,
         LastHeard{3.5, std::nullopt, std::nullopt},
         {"Idle", ReadingInk::tertiary, "last heard earlier", std::nullopt,
          "Idle. The last transmission ran 3.5 s."}},
        {"length unknown",
         false,
         std::nullopt,
         LastHeard{nan, 5, std::nullopt},
         {"Idle", ReadingInk::tertiary, "last heard 5 s ago", std::nullopt,
          "Idle. The last transmission ran " + dash + "."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadingTexts::onAir(c.open, c.t, c.last), c.line) << c.name;
    }
}

// Tuning needs no nominal for its own numbers, yet it is hidden together with deviation when the
// channel has none. Width 0 therefore hides both for NFM but not for WFM, whose nominal does not
// depend on the width.
TEST(app_inspector_readings, TheSectionShowsTuningAndDeviationOnlyWithANominal) {
    const struct {
        const char* name;
        std::optional<v1::Channel> channel;
        bool shown;
    } cases[] = {
        {"nothing held", std::nullopt, false},
        {"NFM", readingsChannel(v1::NFM, 12'500), true},
        {"NFM width 0", readingsChannel(v1::NFM, 0), false},
        {"WFM width 0", readingsChannel(v1::WFM, 0), true},
        {"AM", readingsChannel(v1::AM, 10'000), false},
        {"USB", readingsChannel(v1::USB, 2'800), false},
        {"LSB", readingsChannel(v1::LSB, 2'800), false},
        {"CW", readingsChannel(v1::CW, 500), false},
        {"raw IQ", readingsChannel(v1::RAW_IQ, 48'000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the channel is set, so the signal and on-air lines must appear even with no
        // reading, meter or last transmission behind them.
        ReadingsState state;
        state.channel = c.channel;
        const ReadingsLines lines = ReadingTexts::lines(state);
        EXPECT_EQ(lines.tuning.has_value(), c.shown);
        EXPECT_EQ(lines.deviation.has_value(), c.shown);
        EXPECT_EQ(lines.signal.label, "Signal");
        EXPECT_EQ(lines.onAir.word, "Idle");
    }
    // Nothing held: the signal line's dash in the faint ink, its no-signal help, and Idle · nothing heard
    // yet.
    const ReadingsLines empty = ReadingTexts::lines({});
    EXPECT_EQ(empty.signal.number, dash);
    EXPECT_EQ(empty.signal.word, dash);
    EXPECT_EQ(empty.signal.wordInk, ReadingInk::faint);
    // Compared with the function's own result instead of a second copy of the sentence. With the
    // level not finite, the other three arguments do not affect the text.
    EXPECT_EQ(empty.signal.help, ReadingTexts::signalHelp(nan, nan, std::nullopt, std::nullopt));
    EXPECT_EQ(empty.onAir.suffix, "nothing heard yet");
}

} // namespace
} // namespace inspector_readings
} // namespace corvane::app
