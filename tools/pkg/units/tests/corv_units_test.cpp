/*
 * Pins down the parsers, formatters and gain helpers by exact results and exact error texts, so
 * rewording a message breaks a test here. Most parser tests are tables of Want rows run through
 * check, which calls the given function on the input and compares either the value or the message.
 * Squelch has its own loop because its off level is NaN. The gain tests build their elements with
 * a small helper, and the tests share no state.
 */
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Levels.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace u = corvane::tools::units;
namespace v1 = corvane::v1;

// A wanted value, or the exact error text.
template <class T> struct Want {
    // Also printed with a failed check, so the broken row can be found in a long table.
    const char* input;
    T value;
    const char* error; // nullptr: no error
};

// T must be named in the call, because a braced list gives the compiler nothing to deduce it from.
// Values are compared with ==, which GainSetting supplies as a defaulted operator. A failed ASSERT
// returns from this helper, so the remaining rows of that table are skipped, but the calling test
// goes on.
template <class T, class F> void check(const std::vector<Want<T>>& cases, F parse) {
    for (const auto& c : cases) {
        auto r = parse(c.input);
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message();
            EXPECT_EQ(*r, c.value) << c.input;
        } else {
            // Has to stop here on an unexpected success, since the next line reads the error of
            // the result.
            ASSERT_FALSE(r.ok()) << c.input;
            EXPECT_EQ(r.error().message(), c.error) << c.input;
        }
    }
}

TEST(ParseHz, UnitsAndRefusals) {
    // The rows cover the order of steps in ParseHz. "hz" and "k" are left empty once the unit is
    // cut, so they fail as unreadable and not as missing. "-5" is a readable number and fails only
    // at the range check, as does "10000000000G", whose product of 1e19 is above 2^63. The last
    // row is 2^63 itself, the largest value accepted. "0.5" shows a half rounding up to 1 Hz.
    check<uint64_t>(
        {{"146.52 MHz", 146520000, nullptr},
         {"146.52M", 146520000, nullptr},
         {"7040k", 7040000, nullptr},
         {"7040 kHz", 7040000, nullptr},
         {"1.2G", 1200000000, nullptr},
         {"1e6", 1000000, nullptr},
         {"146520000", 146520000, nullptr},
         {"+5k", 5000, nullptr},
         {"0.5", 1, nullptr},
         {"", 0, "no frequency given"},
         {"146,52", 0, "cannot read \"146,52\" as a frequency; digit separators are not accepted"},
         {"146_520_000", 0, "cannot read \"146_520_000\" as a frequency; digit separators are not accepted"},
         {"hz", 0, "cannot read \"hz\" as a frequency"},
         {"k", 0, "cannot read \"k\" as a frequency"},
         {"inf", 0, "cannot read \"inf\" as a frequency"},
         {"nan", 0, "cannot read \"nan\" as a frequency"},
         {"--5", 0, "cannot read \"--5\" as a frequency"},
         {"-5", 0, "\"-5\" is out of the range a frequency can be"},
         {"10000000000G", 0, "\"10000000000G\" is out of the range a frequency can be"},
         {"9223372036854775808", 9223372036854775808ULL, nullptr}},
        u::ParseHz);
}

TEST(ParseFrequency, BareNumbersAreMegahertzBelowOneHundredThousand) {
    // ParseFrequency replaces whatever error ParseHz gives with this general text, so "-5" does
    // not report the range message seen in the ParseHz table.
    const char* general = "cannot read \"-5\" as a frequency; try 146.52 (MHz), 7040k or 146520000";
    // "99999" and "100000" stand on both sides of the megahertz limit: the first gives 99,999 MHz,
    // the second only 100 kHz. "1e3" and "146 520" are below the limit too, but they are not bare
    // numbers and stay hertz. The comma row has its own message because the comma is caught before
    // any parsing.
    check<uint64_t>(
        {{"146.52", 146520000, nullptr},
         {" 146.52 ", 146520000, nullptr},
         {"99999", 99999000000, nullptr},
         {"100000", 100000, nullptr},
         {"1e3", 1000, nullptr},
         {"146 520", 146520, nullptr},
         {"0", 0, nullptr},
         {"0.0001", 100, nullptr},
         {"446.00625", 446006250, nullptr},
         {"7040k", 7040000, nullptr},
         {"-5", 0, general},
         {"", 0, "no frequency given; try 146.52 (MHz) or 146.52M"},
         {"146,52", 0,
          "\"146,52\" is not a frequency; use a dot for decimals (146.52) or a unit (146520k), not a comma"},
         {"146_520_000", 0,
          "cannot read \"146_520_000\" as a frequency; try 146.52 (MHz), 7040k or 146520000"},
         {"fm", 0, "cannot read \"fm\" as a frequency; try 146.52 (MHz), 7040k or 146520000"}},
        u::ParseFrequency);
}

TEST(FormatFrequency, AroundEachUnitEdge) {
    // Values sit just below, on and just above the points where the unit changes. 999999499 still
    // rounds down to 999.999 MHz, while 999999500 already prints as GHz. 7040500 is the case with
    // four decimals, and 446006250 shows that a remainder of 250 Hz is rounded away.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 Hz"},
        {999, "999 Hz"},
        {1000, "1.000 kHz"},
        {999999, "999.999 kHz"},
        {1000000, "1.000 MHz"},
        {7040500, "7.0405 MHz"},
        {446006250, "446.006 MHz"},
        {999999499, "999.999 MHz"},
        {999999500, "1.000 GHz"},
        {999999501, "1.000 GHz"},
        {1090000000, "1.090 GHz"},
    };
    for (const auto& [hz, want] : cases) {
        EXPECT_EQ(u::FormatFrequency(hz), want);
    }
    google::protobuf::RepeatedPtrField<v1::FrequencyRange> ranges;
    // An empty list prints as unknown, yet InRanges answers false for it, so a caller that wants
    // to allow everything when no ranges are known must test for that itself.
    EXPECT_EQ(u::FormatRanges(ranges), "unknown");
    EXPECT_FALSE(u::InRanges(5, ranges));
    // Add returns a pointer to a message that the list keeps owning, so nothing is freed here.
    auto* r = ranges.Add();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    auto* r2 = ranges.Add();
    // The second range lies below the first, which shows that the output keeps list order and that
    // the lookup needs no sorting.
    r2->set_min_hz(500);
    r2->set_max_hz(1000);
    EXPECT_EQ(u::FormatRanges(ranges), "24.000 MHz \u2013 1.766 GHz, 500 Hz \u2013 1.000 kHz");
    EXPECT_TRUE(u::InRanges(24000000, ranges));
    // 1000 is the upper end of the second range and counts as inside; 1001 falls in the gap before
    // 24 MHz.
    EXPECT_TRUE(u::InRanges(1000, ranges));
    EXPECT_FALSE(u::InRanges(1001, ranges));
}

TEST(ParseSquelch, LevelsAutoAndOff) {
    // A separate row type with level and flag apart, because NaN never equals NaN and the == in
    // check would fail the off rows.
    struct C {
        const char* in;
        double level;
        bool autoOn;
        const char* error;
    } cases[] = {
        {"-40", -40, false, nullptr},
        {"-40db", -40, false, nullptr},
        {"-40 dBFS", -40, false, nullptr},
        {"0", 0, false, nullptr},
        {"-200 dBFS", -200, false, nullptr},
        {"auto", 0, true, nullptr},
        {"OFF", NAN, false, nullptr},
        {"NaN", NAN, false, nullptr},
        {"none", NAN, false, nullptr},
        {"", 0, false, "empty; try -40, auto or off"},
        {"loud", 0, false, "cannot read \"loud\"; use a dBFS level such as -40, or auto, or off"},
        {"0.1", 0, false, "\"0.1\" is above full scale; levels are dBFS, 0 is loudest; try -40 or auto"},
        {"-200.5", 0, false,
         "\"-200.5\" is below -200 dBFS, the quietest level the daemon accepts; try -40 or auto"},
    };
    for (const auto& c : cases) {
        auto r = u::ParseSquelch(c.in);
        if (c.error != nullptr) {
            ASSERT_FALSE(r.ok()) << c.in;
            EXPECT_EQ(r.error().message(), c.error);
            // An error row ends here, before the code below reads a value that the result does not
            // hold.
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.in;
        EXPECT_EQ(r->Auto, c.autoOn) << c.in;
        // A NaN in the table means off and is checked through SquelchOff. Other rows must match
        // exactly and must not count as off, including auto with its level of 0.
        if (std::isnan(c.level)) {
            EXPECT_TRUE(u::SquelchOff(r->DBFS)) << c.in;
        } else {
            EXPECT_EQ(r->DBFS, c.level) << c.in;
            EXPECT_FALSE(u::SquelchOff(r->DBFS));
        }
    }
}

TEST(ParseGains, SingleValuesAndStageLists) {
    using G = u::GainSetting;
    // "lna=10dB" and "LNA=auto, VGA=20" show that names keep their typed case and that spaces
    // around pieces are dropped. In "LNA=0,lna=5" the message names the second spelling, the one
    // that caused the clash. "LNA=0," fails on the empty piece after the comma, so a trailing
    // comma is not ignored. The last row shows the stage name put in front of the message from
    // parseGain.
    check<std::vector<G>>(
        {{"30", {G{"", 30, false}}, nullptr},
         {"auto", {G{"", 0, true}}, nullptr},
         {"AGC", {G{"", 0, true}}, nullptr},
         {"lna=10dB", {G{"lna", 10, false}}, nullptr},
         {"LNA=auto, VGA=20", {G{"LNA", 0, true}, G{"VGA", 20, false}}, nullptr},
         {"", {}, "empty; try auto or a dB value such as 30"},
         {"-3", {}, "\"-3\" is negative; gain is amplification in dB from 0 upwards; try auto or 30"},
         {"LNA=0,lna=5", {}, "names lna twice; give each stage once, e.g. LNA=0,VGA=0"},
         {"LNA=0,", {}, "cannot read \"\"; name each stage in a list, e.g. LNA=0,VGA=0"},
         {"=5", {}, "cannot read \"=5\"; name each stage in a list, e.g. LNA=0,VGA=0"},
         {"LNA=0,VGA", {}, "cannot read \"VGA\"; name each stage in a list, e.g. LNA=0,VGA=0"},
         {"LNA=loud", {}, "LNA: cannot read \"loud\"; use auto or a dB value such as 30"}},
        u::ParseGains);
    // The stage's failure stays reachable as the cause.
    auto r = u::ParseGains("LNA=loud");
    // An ASSERT, because the next line follows this pointer.
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->message(), "cannot read \"loud\"; use auto or a dB value such as 30");
}

// Builds an element that is always called LNA, the name the range messages below expect. With
// valid left empty the step decides, and a step of 0 as well leaves a free range.
v1::GainElement element(double min, double max, double step, std::vector<double> valid = {},
                        bool autoOK = false) {
    v1::GainElement e;
    e.set_name("LNA");
    e.set_min_db(min);
    e.set_max_db(max);
    e.set_step_db(step);
    e.set_supports_auto(autoOK);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

TEST(Gain, CheckSnapAndTolerance) {
    // The maximum of 49.6 is deliberately not a whole number of steps from 0, which the rounding
    // case at the top end needs.
    const auto stepped = element(0, 49.6, 1);
    const auto listed = element(0, 10, 0, {0, 10});
    // Listed out of order, so that a tie at 5 between 10 and 0 tells list order apart from value
    // order.
    const auto tie = element(0, 20, 0, {10, 0, 20});
    const auto half = element(0, 40, 0.5);
    const auto free = element(-10, 10, 0);
    EXPECT_EQ(u::SnapGain(nullptr, 7.3), 7.3);
    EXPECT_EQ(u::SnapGain(&listed, 5), 0); // equal distance: the first listed wins
    EXPECT_EQ(u::SnapGain(&tie, 5), 10);   // ... whatever its value
    EXPECT_EQ(u::SnapGain(&listed, 8), 10);
    EXPECT_EQ(u::SnapGain(&stepped, 49.6), 50); // not clamped a second time
    EXPECT_EQ(u::SnapGain(&stepped, 2.5), 3);   // halves away from zero
    // -4 is first clamped to 0, which is zero steps from the minimum.
    EXPECT_EQ(u::SnapGain(&stepped, -4), 0);
    EXPECT_EQ(u::SnapGain(&free, 12), 10);
    // With no list and no step, a value inside the range comes back unchanged.
    EXPECT_EQ(u::SnapGain(&free, 3.3), 3.3);
    // Half of the 0.5 step is 0.25, plus 0.05 makes 0.3. The sum may differ from the literal in
    // the last bits, so the comparison allows for that.
    EXPECT_DOUBLE_EQ(u::GainTolerance(&half), 0.3);
    EXPECT_DOUBLE_EQ(u::GainTolerance(&listed), 0.05);
    EXPECT_DOUBLE_EQ(u::GainTolerance(&free), 1);
    EXPECT_DOUBLE_EQ(u::GainTolerance(nullptr), 1);

    EXPECT_TRUE(u::CheckGain(nullptr, 1000).ok());
    EXPECT_TRUE(u::CheckGain(&stepped, 49.6).ok());
    EXPECT_TRUE(u::CheckGain(&stepped, 0).ok());
    // 50 is what SnapGain makes of 49.6 on this same element, so the range check belongs on the
    // value asked for, not on the snapped one.
    EXPECT_EQ(u::CheckGain(&stepped, 50).error().message(), "50 dB is outside LNA's range 0 to 49.6 dB");
    // The hint about auto is added only when the element supports it; the message just above has
    // none.
    const auto withAuto = element(0, 40, 8, {}, true);
    EXPECT_EQ(u::CheckGain(&withAuto, -0.5).error().message(),
              "-0.5 dB is outside LNA's range 0 to 40 dB, or auto");
}

TEST(ParseBandwidth, BareKilohertzBelowOneThousand) {
    const char* range = "\"0\" is out of range; try 12.5 (kHz) or 200k";
    // "999" and "1000" are the two sides of the kilohertz limit. "4294967295" is the largest width
    // that fits the result, and one more is refused. "0.0001" is above zero but comes to 0.1 Hz,
    // which rounds to 0, so it shares the message for zero.
    check<uint32_t>(
        {{"12.5", 12500, nullptr},
         {"12.5k", 12500, nullptr},
         {"12.5khz", 12500, nullptr},
         {"12500", 12500, nullptr},
         {"999", 999000, nullptr},
         {"1000", 1000, nullptr},
         {"4294967295", 4294967295u, nullptr},
         {"0", 0, range},
         {"0.0001", 0, "\"0.0001\" is out of range; try 12.5 (kHz) or 200k"},
         {"4294967296", 0, "\"4294967296\" is out of range; try 12.5 (kHz) or 200k"},
         {"", 0, "empty; try 12.5 (kHz) or 12500"},
         {"12,5", 0, "\"12,5\" contains a comma; use a dot for decimals (12.5) or a unit (12500)"},
         {"wide", 0, "cannot read \"wide\"; try 12.5 (kHz), 12.5k or 12500"}},
        u::ParseBandwidth);
}

TEST(ParseVolume, FractionsPercentAndOneToHundred) {
    const char* range101 = "\"101\" is out of range; use 0 to 1, 0% to 100%, or 1 to 100";
    // Exact comparison works even for 0.015: 1.5 and 100 are exact in binary, so their quotient
    // rounds to the same double as the literal. "1" and "1.5" show the jump from full volume to
    // 1.5 percent. "%" fails as unreadable, because nothing is left once the sign is removed.
    check<double>({{"50%", 0.5, nullptr},
                   {"50", 0.5, nullptr},
                   {"0.5", 0.5, nullptr},
                   {"1", 1, nullptr},
                   {"1.5", 0.015, nullptr},
                   {"100", 1, nullptr},
                   {"100%", 1, nullptr},
                   {"0%", 0, nullptr},
                   {"101", 0, range101},
                   {"-1", 0, "\"-1\" is out of range; use 0 to 1, 0% to 100%, or 1 to 100"},
                   {"", 0, "empty; try 50% or 0.5"},
                   {"loud", 0, "cannot read \"loud\"; try 50%, 0.5 or 100"},
                   {"%", 0, "cannot read \"%\"; try 50%, 0.5 or 100"}},
                  u::ParseVolume);
}

TEST(NearestRate, TiesGoToTheLargerRate) {
    // The same two rates in both orders prove that the larger wins a tie wherever it stands in the
    // list.
    EXPECT_EQ(u::NearestRate({2048000, 2400000}, 2224000), 2400000u);
    EXPECT_EQ(u::NearestRate({2400000, 2048000}, 2224000), 2400000u);
    EXPECT_EQ(u::NearestRate({250000, 1024000, 2048000}, 1000000), 1024000u);
    // With no rates to choose from, the wanted rate comes back as it is.
    EXPECT_EQ(u::NearestRate({}, 1000000), 1000000u);
}

} // namespace
