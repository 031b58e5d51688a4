/*
 * Checks three helpers that produce short texts: the fold that hides bands no radio range reaches,
 * the squelch caption, and the default name of a bookmark. Builder functions turn plain numbers
 * into bands and protobuf ranges, and a test hands these to one helper and compares whole strings,
 * so wording, signs and rounding all count. The two tests that format numbers stop at once unless
 * kLocaleSet holds.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/OutOfRangeFold.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Readings/SquelchWords.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

Band bandAt(std::string name, uint64_t lo, uint64_t hi) {
    Band b;
    b.name = std::move(name);
    b.minHz = lo;
    b.maxHz = hi;
    return b;
}

// The pairs keep their order, and an empty list gives an empty field, which stands for a radio
// that reports no ranges.
google::protobuf::RepeatedPtrField<v1::FrequencyRange> ranges(std::vector<std::pair<uint64_t, uint64_t>> rs) {
    google::protobuf::RepeatedPtrField<v1::FrequencyRange> out;
    for (const auto& [lo, hi] : rs) {
        auto* r = out.Add();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
    }
    return out;
}

TEST(OutOfRangeFold, FoldsTheRowsNoRangeReaches) {
    const Band lf = bandAt("LW", 150'000, 300'000);
    const Band mw = bandAt("MW", 500'000, 1'700'000);
    const Band twoM = bandAt("2 m", 144'000'000, 148'000'000);
    const Band s = bandAt("13 cm", 2'300'000'000, 2'400'000'000);
    // Starts at exactly the 1'766'000'000 Hz where the rtl range ends, so one shared frequency
    // must count as reached.
    const Band edge = bandAt("edge", 1'766'000'000, 1'800'000'000);
    const auto rtl = ranges({{24'000'000, 1'766'000'000}});
    struct Case {
        const char* name;
        std::vector<Band> rows;
        google::protobuf::RepeatedPtrField<v1::FrequencyRange> ranges;
        std::optional<std::vector<std::string>> folded;
        std::string words;
        std::string side;
    };
    // With no ranges there is no fold, rather than a fold of all rows. A band in the gap between
    // two ranges lies above one and below the other, so it gets the same "outside" wording as
    // bands on both sides.
    const std::vector<Case> cases = {
        {"two below", {lf, mw, twoM}, rtl, std::vector<std::string>{"LW", "MW"}, "2 bands out of range",
         "below what this radio tunes"},
        {"one above", {twoM, s}, rtl, std::vector<std::string>{"13 cm"}, "1 band out of range",
         "above what this radio tunes"},
        {"reached by a wider radio", {s}, ranges({{1'000'000, 6'000'000'000}}), std::nullopt, "", ""},
        {"both sides", {lf, twoM, s}, rtl, std::vector<std::string>{"LW", "13 cm"}, "2 bands out of range",
         "outside what this radio tunes"},
        {"touching at one frequency", {edge}, rtl, std::nullopt, "", ""},
        {"no ranges", {lf, s}, ranges({}), std::nullopt, "", ""},
        {"between two ranges, outside both", {twoM}, ranges({{24'000'000, 100'000'000}, {400'000'000, 500'000'000}}),
         std::vector<std::string>{"2 m"}, "1 band out of range", "outside what this radio tunes"},
    };
    for (const Case& c : cases) {
        const auto fold = OutOfRangeFold::make(c.rows, c.ranges);
        // Past this line both optionals agree, so a present fold means c.folded can be
        // dereferenced below.
        ASSERT_EQ(fold.has_value(), c.folded.has_value()) << c.name;
        if (!fold) {
            continue;
        }
        std::vector<std::string> names;
        for (const Band& b : fold->bands) {
            names.push_back(b.name);
        }
        EXPECT_EQ(names, *c.folded) << c.name;
        EXPECT_EQ(fold->words, c.words) << c.name;
        EXPECT_EQ(fold->side, c.side) << c.name;
    }
}

TEST(SquelchWords, TheCaptionOfTheListenedChannel) {
    ASSERT_TRUE(kLocaleSet);
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero: -40.5 gives 41 with the U+2212 minus sign, 2.5 gives 3. A level
    // that rounds to zero loses its sign. A non-finite level reads "off" even when automatic is
    // set, and 1e20 has more digits than a 64-bit integer can hold.
    const struct {
        double level;
        bool automatic;
        std::string words;
    } cases[] = {
        {-40.5, false, "sq \u221241"}, {3.4, false, "sq 3"},        {-0.4, false, "sq 0"},
        {2.5, false, "sq 3"},          {-120.0, false, "sq \u2212120"}, {inf, true, "sq off"},
        {-inf, false, "sq off"},       {std::nan(""), true, "sq off"},  {-20.0, true, "sq auto"},
        {1e20, false, "sq 1" + std::string(20, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SquelchWords::shortWords(c.level, c.automatic), c.words) << c.level;
    }
}

TEST(BookmarkNaming, APlanChannelsNameWithinSixKilohertzElseTheFrequency) {
    ASSERT_TRUE(kLocaleSet);
    Band murs = bandAt("MURS", 151'810'000, 154'610'000);
    const auto channel = [](std::string name, std::string id, uint64_t hz) {
        PlanChannel c;
        c.name = std::move(name);
        c.aliases = {std::move(id)};
        c.hz = hz;
        return c;
    };
    murs.channels = {channel("1", "murs1", 151'820'000), channel("2", "murs2", 151'880'000)};
    const std::vector<Band> plan = {murs};
    EXPECT_EQ(BookmarkNaming::name(151'820'000, plan), "1");
    // Exactly 6 kHz above channel 1 still takes its name. The next frequency is 7 kHz below it, so
    // it falls back to megahertz although it lies inside the band.
    EXPECT_EQ(BookmarkNaming::name(151'826'000, plan), "1");
    EXPECT_EQ(BookmarkNaming::name(151'813'000, plan), "151.813 MHz");
    EXPECT_EQ(BookmarkNaming::name(146'512'500, {}), "146.5125 MHz");
}

} // namespace
} // namespace corvane::app
