/*
 * Exercises the band plan from JSON text to the answers built on it. Bands::decode turns text into
 * a vector of bands, and the lookups take that whole vector because a member band may borrow the
 * channels of a group elsewhere in it. The fixture supplies a small shared plan, and tests that
 * need a special shape decode their own. Where a staged bands file is configured, a last test
 * compares channel and band lookups on it with those of the tools::bandplan table.
 */
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "EnvironmentLocale.hpp"
#include "common/DataFile.hpp"
#include "pkg/bandplan/BandTable.hpp"
#include "pkg/bandplan/Lookup.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

// A small plan with every shape the lookups tell apart: plain bands with plans, a member band that
// borrows a group's plan, one without aliases, a sideband band and a 25-channel plan.
const char* kPlan = R"([
  {"name": "Two metres", "aliases": ["2m"], "min_hz": 144000000, "max_hz": 146000000, "mode": "nfm",
   "bandwidth_hz": 12500, "step_hz": 12500,
   "channels": [{"name": "S20", "aliases": ["s20"], "hz": 145500000},
                {"name": "S21", "hz": 145525000, "bandwidth_hz": 6250}]},
  {"name": "Twin", "aliases": ["twin"], "min_hz": 145000000, "max_hz": 145600000, "mode": "AM"},
  {"name": "PMR446 low", "aliases": ["pmr-low"], "min_hz": 446000000, "max_hz": 446100000, "mode": "NFM",
   "bandwidth_hz": 12500},
  {"name": "PMR446 high", "aliases": ["pmr-high"], "min_hz": 446100000, "max_hz": 446200000, "mode": "NFM"},
  {"name": "pmr-none", "min_hz": 446200000, "max_hz": 446300000, "mode": "NFM"},
  {"name": "40 m", "aliases": ["40m"], "min_hz": 7000000, "max_hz": 7300000, "mode": "usb/lsb",
   "step_hz": 500},
  {"name": "20 m", "aliases": ["20m"], "min_hz": 14000000, "max_hz": 14350000, "mode": "usb"},
  {"name": "PMR446", "aliases": ["pmr"], "min_hz": 446000000, "max_hz": 446400000, "mode": "NFM",
   "parts": ["pmr-low", "pmr-high", "pmr-none"],
   "channels": [{"name": "PMR 1", "aliases": ["pmr1", "1"], "hz": 446006250},
                {"name": "PMR 2", "aliases": ["pmr2"], "hz": 446018750},
                {"name": "PMR 9", "aliases": ["pmr9"], "hz": 446106250},
                {"name": "Only group", "hz": 446350000},
                {"name": "Twin clash", "hz": 145506000}]}
])";

// Decodes kPlan afresh for each test. Band references and channel pointers obtained through it
// point into bands_, so they hold only while that vector is left unchanged.
class BandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test here goes on
        // without the locale.
        ASSERT_TRUE(kLocaleSet);
        bands_ = Bands::decode(kPlan);
    }
    // Accepts whatever Bands::resolve does, so both an alias such as "2m" and a bare name such as
    // "pmr-none" work. The result refers to the element in bands_, not to a copy.
    const Band& named(const std::string& id) {
        const Band* b = Bands::resolve(id, bands_);
        EXPECT_NE(b, nullptr) << id;
        return *b;
    }
    std::vector<Band> bands_;
};

TEST_F(BandsTest, FileReaderRefusesWholeFiles) {
    // The closing brace is left off on purpose, so that each row can append further fields before
    // ending the object.
    const std::string minimal = R"({"name":"x","min_hz":1,"max_hz":2,"mode":"AM")";
    struct Case {
        std::string text;
        bool reads;
    };
    // One bad entry refuses the whole file, even after a good one. Null counts as absent for
    // optional fields such as note and channels, but not for the required mode. Numbers are judged
    // by value: 12500.0 is whole and reads, 2.5 and -1 do not. Limits are exact: 4294967296 is one
    // past the 32-bit maximum for a bandwidth, and 18446744073709551615 is the largest 64-bit
    // frequency, so one more is refused.
    const std::vector<Case> cases = {
        {"[" + minimal + "}]", true},
        {"[" + minimal + ",\"note\":null,\"channels\":null}]", true},
        {"[" + minimal + ",\"bandwidth_hz\":12500.0}]", true},
        {"[" + minimal + "}, {\"name\":\"y\",\"min_hz\":1,\"max_hz\":2}]", false}, // no mode: no plan at all
        {R"([{"name":"x","min_hz":1,"max_hz":2,"mode":null}])", false},
        {"[" + minimal + ",\"bandwidth_hz\":4294967296}]", false},
        {"[" + minimal + ",\"step_hz\":-1}]", false},
        {"[" + minimal + ",\"step_hz\":2.5}]", false},
        {"[" + minimal + ",\"aliases\":\"x\"}]", false},
        {"[" + minimal + ",\"channels\":[{\"name\":\"c\"}]}]", false},
        {R"([{"name":"x","min_hz":18446744073709551615,"max_hz":18446744073709551615,"mode":"AM"}])", true},
        {R"([{"name":"x","min_hz":18446744073709551616,"max_hz":1,"mode":"AM"}])", false},
        {R"({"name":"x"})", false},
        {"", false},
    };
    // A refusal must arrive as BandFileError; another exception type would escape the handler and
    // fail the test. The expectation inside the try is reached only when decode returns.
    for (const auto& c : cases) {
        try {
            Bands::decode(c.text);
            EXPECT_TRUE(c.reads) << c.text;
        } catch (const BandFileError& e) {
            EXPECT_FALSE(c.reads) << c.text << ": " << e.what();
        }
    }
    // Copied by value because the decoded vector is a temporary that is gone after this statement.
    // The checks below fix the defaults of omitted fields: empty lists and note, and zero for both
    // widths.
    const Band b = Bands::decode("[" + minimal + "}]").front();
    EXPECT_TRUE(b.aliases.empty() && b.parts.empty() && b.channels.empty() && b.note.empty());
    EXPECT_EQ(b.bandwidthHz, 0u);
    EXPECT_EQ(b.stepHz, 0u);
}

TEST_F(BandsTest, MissingFileGivesAnEmptyPlanWithItsProblem) {
    std::optional<std::string> problem;
    // An unreadable path is no exception here: the plan comes back empty and the reason, including
    // the path, goes to the out parameter.
    EXPECT_TRUE(Bands::load(std::string("/nonexistent/bands.json"), problem).empty());
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("/nonexistent/bands.json"), std::string::npos);
    EXPECT_TRUE(Bands::load(std::nullopt, problem).empty());
    EXPECT_TRUE(problem);
}

TEST_F(BandsTest, PlanOwnershipAndContainment) {
    // A group owns the plan of a band when its parts list one of that band's aliases. So pmr-low
    // gets all five PMR446 channels, even those outside its own limits, while pmr-none is listed
    // only by its name and stays its own owner with an empty plan.
    EXPECT_EQ(named("pmr-low").planOwner(bands_).id(), "pmr");
    EXPECT_EQ(named("pmr-low").plan(bands_).size(), 5u);
    EXPECT_EQ(named("pmr-none").planOwner(bands_).name, "pmr-none"); // listed by name, but no alias
    EXPECT_TRUE(named("pmr-none").plan(bands_).empty());
    EXPECT_EQ(named("2m").planOwner(bands_).id(), "2m");

    struct Case {
        uint64_t hz;
        const char* band; // nullptr: none
    };
    // Band limits are inclusive at both ends, so 446100000 belongs to both PMR halves and list
    // order decides. A group is never the answer: 446350000 lies inside PMR446 (446.0 to 446.4
    // MHz) but past the end of its last part at 446.3 MHz.
    const std::vector<Case> cases = {
        {145500000, "Two metres"}, // inside two plain bands: the first
        {446350000, nullptr},      // only the group
        {446100000, "PMR446 low"}, // shared edge: the first
        {7100000, "40 m"},         {1, nullptr},
    };
    for (const auto& c : cases) {
        const Band* b = Bands::band(c.hz, bands_);
        if (c.band == nullptr) {
            EXPECT_EQ(b, nullptr) << c.hz;
        } else {
            ASSERT_NE(b, nullptr) << c.hz;
            EXPECT_EQ(b->name, c.band);
        }
    }
}

TEST_F(BandsTest, ChannelsWithinTolerance) {
    struct Case {
        uint64_t hz;
        const char* channel; // nullptr: none
        const char* label;   // nullptr: none
    };
    // Two limits apply. A channel is found up to 6000 Hz away, but its label appears only within
    // half its bandwidth, with a leading sign when the tuning is not exact. S20 is 12500 Hz wide,
    // so 6000 is inside 6250 and still labelled. The group has no bandwidth, so its channels are
    // labelled only when hit exactly: 145507000 is 1000 Hz from "Twin clash" and gets none. At
    // 145503000, S20 and "Twin clash" are both 3000 Hz away, and the plain band's S20 wins.
    const std::vector<Case> cases = {
        {145500000, "S20", "S20"},
        {145503000, "S20", "\u2248 S20"},        // 3 kHz off a 12.5 kHz channel
        {145506000, "Twin clash", "Twin clash"}, // a group's channel on it beats a plain one at 6000
        {145507000, "Twin clash", nullptr},
        {145494000, "S20", "\u2248 S20"}, // exactly 6000 Hz: found, and within 12.5 kHz
        {145493999, nullptr, nullptr},    // 6001 Hz
        {145525000, "S21", "S21"},
        {145522000, "S21", "\u2248 S21"}, // 3 kHz: within half of 6250
        {145521000, "S21", nullptr},      // 4 kHz: outside half of 6250
        {446006250, "PMR 1", "PMR 1"},    // group channel, band bandwidth 0 from the group
        {446008250, "PMR 1", nullptr},
    };
    for (const auto& c : cases) {
        const auto hit = Plans::channel(c.hz, bands_);
        if (c.channel == nullptr) {
            EXPECT_FALSE(hit) << c.hz;
        } else {
            ASSERT_TRUE(hit) << c.hz;
            EXPECT_EQ(hit->channel->name, c.channel) << c.hz;
        }
        // The label is checked even when no channel is expected, so a miss must also give an empty
        // optional.
        EXPECT_EQ(Plans::rowLabel(c.hz, bands_), c.label ? std::optional<std::string>(c.label) : std::nullopt)
            << c.hz;
    }
}

TEST_F(BandsTest, EqualDistanceGoesToThePlainBandFirst) {
    // The group comes first in the list, so list order alone would choose it. From 50000 all three
    // channels are 2000 Hz away: the plain band goes before the group, and within it the earlier
    // channel wins. At 52000 "group" and "later" are both exact, and the plain band's channel wins
    // again.
    const auto plan = Bands::decode(R"([
      {"name":"G","aliases":["g"],"min_hz":0,"max_hz":100000,"mode":"AM","parts":["p"],
       "channels":[{"name":"group","hz":52000}]},
      {"name":"P","aliases":["p"],"min_hz":0,"max_hz":100000,"mode":"AM",
       "channels":[{"name":"plain","hz":48000},{"name":"later","hz":52000}]}])");
    EXPECT_EQ(Plans::channel(50000, plan)->channel->name, "plain");
    EXPECT_EQ(Plans::channel(52000, plan)->channel->name, "later");
    EXPECT_EQ(Plans::channel(52000, plan)->band->name, "P");
}

TEST_F(BandsTest, TicksWidthsAndSnapping) {
    EXPECT_EQ(Plans::ticks(named("pmr-low"), bands_).size(), 2u); // PMR 1 and 2 inside 446.0-446.1
    // Ticks come from the borrowed plan but are cut to the band's own limits. Of the five channels
    // only 446006250 and 446018750 fall inside pmr-low; PMR 9 at 446106250 lies just above it.
    EXPECT_EQ(Plans::ticks(named("pmr"), bands_).size(), 4u);     // the clash lies outside the group

    // Builds one band with n channels a hertz apart starting at 1000, well inside its limits, so
    // only their number can affect the ticks.
    auto numbered = [](int n) {
        std::string channels;
        for (int i = 0; i < n; ++i) {
            channels +=
                (i ? "," : "") + std::string("{\"name\":\"c\",\"hz\":") + std::to_string(1000 + i) + "}";
        }
        return Bands::decode(R"([{"name":"n","min_hz":0,"max_hz":2000,"mode":"AM","channels":[)" + channels +
                             "]}]");
    };
    // Twenty-four is the most that gets ticks. One channel more gives no ticks at all, not a
    // shortened list.
    const auto plan24 = numbered(24), plan25 = numbered(25);
    EXPECT_EQ(Plans::ticks(plan24.front(), plan24).size(), 24u);
    EXPECT_TRUE(Plans::ticks(plan25.front(), plan25).empty());

    // Both bands hold 112500 twice. In "s" the three distinct frequencies lie 12500 apart, and
    // that spacing wins over the 5000 step. In "t" only two distinct frequencies are left, and the
    // width falls back to the step.
    const auto spaced = Bands::decode(R"([{"name":"s","min_hz":0,"max_hz":200000,"mode":"AM","step_hz":5000,
      "channels":[{"name":"a","hz":100000},{"name":"b","hz":112500},{"name":"c","hz":125000},
                  {"name":"d","hz":112500}]},
      {"name":"t","min_hz":0,"max_hz":200000,"mode":"AM","step_hz":5000,
      "channels":[{"name":"a","hz":100000},{"name":"b","hz":112500},{"name":"c","hz":112500}]}])");
    EXPECT_EQ(spaced[0].channelWidthHz(spaced), 12500u);
    EXPECT_EQ(spaced[1].channelWidthHz(spaced), 5000u);

    const Band& two = named("2m"); // 144.0-146.0 MHz, 12.5 kHz raster
    struct Case {
        uint64_t in, out;
    };
    // Snapping goes to the nearest raster point and clamps to the band. 145999000 is 159.92 steps
    // above the lower edge and rounds to step 160, which is the upper edge itself; 1 and 150000000
    // lie outside and land on the nearer edge.
    for (const Case& c : std::vector<Case>{{1, 144000000},
                                           {144006250, 144012500}, // half a step: the upper point
                                           {144006249, 144000000},
                                           {145999000, 146000000},
                                           {150000000, 146000000}}) {
        EXPECT_EQ(two.snapped(c.in), c.out) << c.in;
    }
    EXPECT_EQ(named("twin").snapped(145123457), 145123457u); // no raster
    // A tenth of the 12500 Hz step gives 1250. A tenth of the 500 Hz step would be 50, yet 100 is
    // expected.
    EXPECT_EQ(two.fineStepHz(), 1250u);
    EXPECT_EQ(named("40m").fineStepHz(), 100u);
}

TEST_F(BandsTest, ModesAndSidebands) {
    EXPECT_EQ(named("20m").modeAt(14200000), v1::USB);
    EXPECT_EQ(named("20m").modeWord(), "USB");
    // A "usb/lsb" band picks its sideband by frequency: LSB at 7.1 MHz, USB from 10 MHz inclusive.
    // The band's own limits play no part, as 14200000 lies outside 40 m and still gets an answer.
    EXPECT_EQ(named("40m").modeAt(7100000), v1::LSB);
    EXPECT_EQ(named("40m").modeAt(14200000), v1::USB);
    EXPECT_EQ(named("40m").modeAt(10000000), v1::USB);
    EXPECT_EQ(named("40m").modeWord(), "USB/LSB");
    EXPECT_EQ(Bands::defaultMode(7100000, bands_), v1::LSB);
    // NFM is the fallback where no band matches. At 145100000 it comes from "Two metres", which is
    // listed before the AM band "Twin" that also covers that frequency.
    EXPECT_EQ(Bands::defaultMode(1, bands_), v1::NFM);
    EXPECT_EQ(Bands::defaultMode(145100000, bands_), v1::NFM);
    const Band& two = named("2m");
    // The first channel gives no bandwidth and takes the band's 12500; the second keeps its own
    // 6250.
    EXPECT_EQ(two.bandwidthOf(two.channels[0]), 12500u);
    EXPECT_EQ(two.bandwidthOf(two.channels[1]), 6250u);

    struct Case {
        const char* text;
        std::optional<v1::DemodMode> mode;
    };
    // Names match the wire spelling without regard to case, so the display word "raw IQ" is
    // refused, as are the unspecified mode and a leading blank. The long s literal is split
    // because a hexadecimal escape takes in every hex digit that follows, and "b" is one.
    for (const Case& c : std::vector<Case>{{"nfm", v1::NFM},
                                           {"NfM", v1::NFM},
                                           {"raw_iq", v1::RAW_IQ},
                                           {"u\xC5\xBF"
                                            "b",
                                            v1::USB}, // long s upper-cases to S
                                           {"raw IQ", std::nullopt},
                                           {"DEMOD_MODE_UNSPECIFIED", std::nullopt},
                                           {" nfm", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(DemodMode::named(c.text), c.mode) << c.text;
    }
}

TEST_F(BandsTest, ModeTables) {
    struct Case {
        // Held as int, not as the enum, so that a number outside the known modes, 99 below, can be
        // passed; it must answer like the unspecified mode.
        int mode;
        const char* word;
        const char* wire;
        uint32_t bandwidth;
        std::vector<uint32_t> offered;
    };
    // Where widths are offered, the default is the first of them. Raw IQ has a default of 12500
    // but offers none, and its display word differs from its wire name.
    const std::vector<Case> cases = {
        {v1::DEMOD_MODE_UNSPECIFIED, "unspecified", "DEMOD_MODE_UNSPECIFIED", 0, {}},
        {v1::AM, "AM", "AM", 10000, {10000, 8000, 6000}},
        {v1::NFM, "NFM", "NFM", 12500, {12500, 25000, 6250}},
        {v1::WFM, "WFM", "WFM", 200000, {200000, 150000}},
        {v1::USB, "USB", "USB", 2800, {2800, 2400, 3000}},
        {v1::LSB, "LSB", "LSB", 2800, {2800, 2400, 3000}},
        {v1::CW, "CW", "CW", 500, {500, 250}},
        {v1::RAW_IQ, "raw IQ", "RAW_IQ", 12500, {}},
        {99, "unspecified", "DEMOD_MODE_UNSPECIFIED", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DemodMode::word(c.mode), c.word);
        EXPECT_EQ(DemodMode::wireName(c.mode), c.wire);
        EXPECT_EQ(DemodMode::defaultBandwidthHz(c.mode), c.bandwidth);
        EXPECT_EQ(DemodMode::offeredBandwidthsHz(c.mode), c.offered);
    }
}

TEST_F(BandsTest, TypedNamesAndKeys) {
    EXPECT_EQ(Plans::channelKey(" 07 "), Plans::channelKey("7"));
    struct KeyCase {
        const char* in;
        const char* out;
    };
    // Leading zeros go only when the whole key is digits, and one digit always stays: "00" becomes
    // "0", but "0a" is left alone. Case is folded. Spaces and tabs are trimmed at the ends, a
    // newline is not.
    for (const KeyCase& c : std::vector<KeyCase>{
             {"007", "7"}, {"0", "0"}, {"00", "0"}, {"0a", "0a"}, {"\tS20\n", "s20\n"}, {"  ", ""}}) {
        EXPECT_EQ(Plans::channelKey(c.in), c.out) << c.in;
    }
    EXPECT_FALSE(Plans::resolveGlobal("146", bands_));
    EXPECT_FALSE(Plans::resolveGlobal("  ", bands_));
    ASSERT_TRUE(Plans::resolveGlobal("PMR9", bands_));
    EXPECT_EQ(Plans::resolveGlobal("PMR9", bands_)->channel->name, "PMR 9");
    EXPECT_EQ(Plans::resolveGlobal("pmr-low", bands_), std::nullopt); // a band, not a channel
    // "01" becomes the key "1", an alias of PMR 1, which pmr-low reaches through the plan of its
    // group.
    const PlanChannel* one = Plans::resolve("01", named("pmr-low"), bands_);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name, "PMR 1");
    EXPECT_EQ(Plans::resolve("", named("pmr-low"), bands_), nullptr);
    // Band names ignore inner spaces and case, so "PMR 446" finds "PMR446". Unlike channelKey,
    // this lookup does not drop a tab.
    EXPECT_EQ(Bands::resolve("PMR 446", bands_)->id(), "pmr");
    EXPECT_EQ(Bands::resolve("Two Metres", bands_)->id(), "2m");
    EXPECT_EQ(Bands::resolve("\t2m", bands_), nullptr); // only blanks are dropped
}

TEST_F(BandsTest, NeighboursAbuttingAndTuning) {
    const auto n = Bands::neighbours(446100000, 446200000, bands_);
    ASSERT_NE(n.below, nullptr);
    ASSERT_NE(n.above, nullptr);
    EXPECT_EQ(n.below->name, "PMR446 low"); // maxHz equals the lower end
    EXPECT_EQ(n.above->name, "pmr-none");   // minHz equals the upper end; the group is not plain
    // The nearest band above wins, not the first in the list: "Two metres" is listed earlier, but
    // 40 m starts lower.
    const auto none = Bands::neighbours(0, 1, bands_);
    EXPECT_EQ(none.below, nullptr);
    EXPECT_EQ(none.above->name, "40 m");

    const Band& low = named("pmr-low"); // 446.0-446.1 MHz
    EXPECT_TRUE(Bands::abut(446100000, 446200000, low));
    EXPECT_TRUE(Bands::abut(446110000, 446210000, low));  // gap 10 kHz = a tenth
    EXPECT_FALSE(Bands::abut(446110001, 446210001, low)); // a hertz more
    EXPECT_TRUE(Bands::abut(445000000, 446050000, low));  // overlapping

    google::protobuf::RepeatedPtrField<v1::FrequencyRange> ranges;
    auto add = [&](uint64_t lo, uint64_t hi) {
        auto* r = ranges.Add();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
    };
    // An empty range list means no known limit, so every band counts as tunable and there is
    // nothing to say.
    EXPECT_TRUE(Bands::tunable(low, ranges));
    EXPECT_EQ(Bands::outOfRangeWords(low, ranges), std::nullopt);
    add(24000000, 400000000);
    const auto high =
        Bands::decode(R"([{"name":"13cm","min_hz":2300000000,"max_hz":2450000000,"mode":"NFM"}])");
    EXPECT_EQ(Bands::outOfRangeWords(low, ranges), "above what this radio tunes (24 \u2013 400 MHz)");
    // The radio now covers 24 to 400 and 500 to 1766 MHz. The words quote only the overall span,
    // so a band in the gap, such as 446 MHz, is "outside", while "above" and "below" are kept for
    // bands past either end of it.
    add(500000000, 1766000000);
    EXPECT_EQ(Bands::outOfRangeWords(high.front(), ranges),
              "above what this radio tunes (24 \u2013 1766 MHz)");
    EXPECT_EQ(Bands::outOfRangeWords(low, ranges), "outside what this radio tunes (24 \u2013 1766 MHz)");
    EXPECT_EQ(Bands::outOfRangeWords(named("40m"), ranges),
              "below what this radio tunes (24 \u2013 1766 MHz)");
    add(446050000, 446050000); // touching one point is enough
    EXPECT_TRUE(Bands::tunable(low, ranges));

    // Limits are written in MHz with up to six significant digits: 500000 Hz becomes 0.5, and
    // 1234567890123 Hz, about 1234567.89 MHz, turns to exponent form.
    google::protobuf::RepeatedPtrField<v1::FrequencyRange> fine;
    auto* r = fine.Add();
    r->set_min_hz(500000);
    r->set_max_hz(1234567890123);
    EXPECT_EQ(Bands::outOfRangeWords(named("40m"), fine), std::nullopt);
    EXPECT_EQ(Bands::outOfRangeWords(
                  Bands::decode(R"([{"name":"x","min_hz":1,"max_hz":2,"mode":"AM"}])").front(), fine),
              "below what this radio tunes (0.5 \u2013 1.23457e+06 MHz)");
}

#ifdef CORVANE_STAGED_BANDS
// The staged bands.json is corv's table, and the app's lookups on it answer as corv's do.
TEST(StagedBandsTest, AnswersAsCorvsTable) {
    const auto text = common::readFileIfExists(CORVANE_STAGED_BANDS);
    ASSERT_TRUE(text) << CORVANE_STAGED_BANDS;
    const auto plan = Bands::decode(*text);
    EXPECT_EQ(plan.size(), tools::bandplan::Bands().size() + tools::bandplan::BandGroups().size());
    // Two empty tables would agree on every probe, so an empty plan must fail here.
    ASSERT_FALSE(plan.empty());

    std::vector<uint64_t> probes = {1, 7100000, 14200000, 145500000, 446100000, 462637500, 162550000};
    for (const auto& b : tools::bandplan::Bands()) {
        probes.insert(probes.end(), {b.MinHz, b.MaxHz, b.CenterHz()});
    }
    for (const auto& b : plan) {
        for (const auto& c : b.channels) {
            // Probes each channel on its frequency, at 3000 Hz, exactly at the 6000 Hz tolerance
            // and one hertz beyond it on both sides, where two implementations would most easily
            // differ.
            probes.insert(probes.end(),
                          {c.hz, c.hz + 6000, c.hz - 6000, c.hz + 6001, c.hz - 6001, c.hz + 3000});
        }
    }
    for (uint64_t hz : probes) {
        const auto mine = Plans::channel(hz, plan);
        const auto corvs = tools::bandplan::ChannelAt(hz);
        // Must be fatal: the block below reads corvs after testing only mine, which is valid once
        // both are known to agree.
        ASSERT_EQ(mine.has_value(), corvs.has_value()) << hz;
        if (mine) {
            EXPECT_EQ(mine->channel->name, corvs->channel.Name) << hz;
            EXPECT_EQ(mine->band->name, corvs->band.Name) << hz;
        }
        const Band* band = Bands::band(hz, plan);
        const auto corvBand = tools::bandplan::BandFor(hz);
        ASSERT_EQ(band != nullptr, corvBand.has_value()) << hz;
        if (band != nullptr) {
            EXPECT_EQ(band->name, corvBand->Name) << hz;
        }
    }
}
#endif

} // namespace
} // namespace corvane::app
