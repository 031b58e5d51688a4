/*
 * Checks the built-in tables and the lookups over them against fixed values: row counts, alias
 * order, exact error texts and the edges of each range. Many expected values come straight from
 * table rows, so adding, moving or renaming a row can change results here, including the
 * suggestions. The tests share nothing but the read-only tables and can run in any order.
 */
#include "pkg/bandplan/BandTable.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/bandplan/Presets.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::bandplan {
namespace {

TEST(Tables, Sizes) {
    EXPECT_EQ(Bands().size(), 20u);
    EXPECT_EQ(BandGroups().size(), 2u);
    // These counts are the channels held by the row itself: cb and marine are bands, while gmrs is
    // a group that holds the plan for its bands.
    EXPECT_EQ(ResolveBand("cb")->Channels.size(), 40u);
    EXPECT_EQ(ResolveBand("marine")->Channels.size(), 110u);
    EXPECT_EQ(ResolveBand("gmrs")->Channels.size(), 22u);
    // One alias for each of the 20 bands in table order, then gmrs and murs for the two groups.
    EXPECT_EQ(bandAliases(),
              "am, 160m, 80m, 40m, 20m, 15m, cb, 10m, 6m, fm, air, 2m, murs-151, murs-154, marine, "
              "noaa, 1.25m, 70cm, gmrs-462, gmrs-467, gmrs, murs");
    const auto marine = ResolveBand("marine")->Channels;
    // The ship and coast sides of a marine channel are separate entries next to each other, so
    // positions in this list matter.
    EXPECT_EQ(marine[1].Name, "1");
    EXPECT_EQ(marine[1].Note, "port operations and public correspondence, ITU, ship side");
    EXPECT_EQ(marine[2].Name, "1 coast");
    EXPECT_EQ(marine[2].Hz, 160650000u);
    EXPECT_EQ(marine[2].Aliases, std::vector<std::string>{"marine1-coast"});
}

TEST(ResolveBand, NamesAndSuggestions) {
    for (const char* n : {"Marine VHF", "marine vhf", "marinevhf"}) {
        EXPECT_EQ(ResolveBand(n)->Name, "marine VHF") << n;
    }
    EXPECT_EQ(ResolveBand("2M")->Name, "2 m amateur");
    EXPECT_EQ(ResolveBand("frs")->Name, "GMRS");
    EXPECT_EQ(ResolveBand("citizens")->Name, "CB");
    // Fixes the ranking as well as the wording: the shared start of gmrs beats the two aliases
    // that are one and two edits away.
    EXPECT_EQ(ResolveBand("gmrs 462").error().message(),
              "no band called \"gmrs 462\"; did you mean gmrs, gmrs-462, gmrs-467? Check with: corv bands");
    // "marne" is one edit from "marine". Further suggestions may follow, so only the start of the
    // list is checked.
    EXPECT_NE(ResolveBand("marne").error().message().find("did you mean marine"), std::string::npos);
    // Even a two-letter alias such as "am" is three edits from "xyz", over the limit of two, so
    // the full alias list is shown instead.
    EXPECT_EQ(ResolveBand("xyz").error().message(),
              "no band called \"xyz\"; try one of " + bandAliases() + ", or check with: corv bands");
    // Spaces alone give an empty key, which has its own message.
    EXPECT_EQ(ResolveBand("  ").error().message(), "no band name given; try one of " + bandAliases());
}

TEST(ChannelAt, Distances) {
    // 27.070 MHz is 5 kHz above channel 9, inside the 6 kHz reach.
    EXPECT_EQ(ChannelAt(27070000)->channel.Name, "9");
    // Exactly 6000 Hz from 121.5 MHz still counts, and 1 Hz more does not.
    EXPECT_EQ(ChannelAt(121506000)->channel.Name, "guard");
    EXPECT_FALSE(ChannelAt(121506001).has_value());
    EXPECT_EQ(ChannelAt(156800000)->channel.Name, "16");
}

TEST(Modes, BandwidthAndResolveMode) {
    // LSB is the band's own mode here, so the band's width applies; AM on the next line falls back
    // to the default for the mode. The pair at 100 MHz shows the same for WFM and NFM.
    EXPECT_EQ(BandwidthFor(7100000, v1::LSB), 2800u);
    EXPECT_EQ(BandwidthFor(7100000, v1::AM), 10000u);
    EXPECT_EQ(BandwidthFor(100000000, v1::WFM), 200000u);
    EXPECT_EQ(BandwidthFor(100000000, v1::NFM), 12500u);
    // 30 MHz lies in no band of the table.
    EXPECT_EQ(DefaultMode(30000000).mode, v1::NFM);
    EXPECT_EQ(DefaultMode(14200000).mode, v1::USB);
    // The limit itself belongs to the upper side.
    EXPECT_EQ(sidebandFor(10000000), v1::USB);

    auto fm = ResolveMode("FM", 100000000);
    EXPECT_EQ(fm->mode, v1::WFM);
    EXPECT_EQ(fm->reason, "fm on the FM broadcast band means WFM");
    EXPECT_EQ(ResolveMode("fm", 146520000)->mode, v1::NFM);
    EXPECT_EQ(ResolveMode("SSB", 7100000)->mode, v1::LSB);
    EXPECT_EQ(ResolveMode("ssb", 14200000)->mode, v1::USB);
    // 1 Hz is in no useful band, which shows that this word does not depend on the frequency,
    // unlike fm and ssb.
    EXPECT_EQ(ResolveMode("wide_fm", 1)->mode, v1::WFM);
    EXPECT_EQ(ResolveMode("usb", 1)->reason, "");
    const std::string msg = ResolveMode("xyz", 1).error().message();
    // The text before this ending comes from ParseMode, so just the added part is checked.
    EXPECT_NE(msg.rfind("; also accepted: fm, ssb, nbfm, wbfm"), std::string::npos);
}

TEST(Presets, Table) {
    const auto ps = Presets();
    // CB gives 40, marine 110, GMRS 22 and MURS 5, which makes 177; the remaining 10 come from the
    // other plans.
    ASSERT_EQ(ps.size(), 187u);
    EXPECT_EQ(ps.front().Name, "cb1");
    EXPECT_EQ(ps.back().Name, "murs5");
    const Preset cb9 = *ResolvePreset("cb9");
    EXPECT_EQ(cb9.Aliases, std::vector<std::string>{"9"});
    EXPECT_EQ(cb9.Description, "CB 9, emergencies and traveller assistance (27.065 MHz)");
    EXPECT_EQ(cb9.Mode, v1::AM);
    const Preset ch1 = *ResolvePreset("ch1");
    // The channel's name equals its first alias here, so "ch1" is not repeated, while "9" above is
    // kept as an alias of cb9.
    EXPECT_EQ(ch1.Aliases, (std::vector<std::string>{"gmrs1", "1"}));
    EXPECT_EQ(ch1.Description, "GMRS ch1, simplex, shared with FRS (462.5625 MHz)");
    EXPECT_EQ(ResolvePreset("marine16")->Aliases, (std::vector<std::string>{"16", "marine"}));
}

TEST(Presets, Resolve) {
    // The number is an alias of marine16, yet on its own it must not resolve.
    EXPECT_FALSE(ResolvePreset("16").ok());
    for (const char* n : {"marine16", "MARINE16", "marine"}) {
        EXPECT_EQ(ResolvePreset(n)->Name, "marine16") << n;
    }
    EXPECT_EQ(ResolvePreset("noaa")->Name, "wx1");
    EXPECT_EQ(ResolvePreset("121.5")->Name, "guard");
    // A key of 12 characters allows 6 edits, but no preset text comes that close, so the message
    // has no suggestions.
    EXPECT_EQ(ResolvePreset("zzzzzzzzzzzz").error().message(),
              "no preset called \"zzzzzzzzzzzz\"; check with: corv help presets");
    // Equal distance keeps table order: channel 6 comes before 16.
    EXPECT_EQ(ResolvePreset("marin16").error().message(),
              "no preset called \"marin16\"; did you mean marine6, marine16, marine1a? Check with: corv help "
              "presets");
}

TEST(Presets, PlanChannels) {
    const Band cb = *ResolveBand("cb");
    EXPECT_EQ(ResolvePlanChannel("009", cb)->Name, "cb9");
    EXPECT_EQ(ResolvePlanChannel("9", cb)->Name, "cb9");
    // The CB plan ends at 40.
    EXPECT_FALSE(ResolvePlanChannel("41", cb).has_value());
    EXPECT_FALSE(ResolvePlanChannel("", cb).has_value());
    const Band marine = *ResolveBand("marine");
    EXPECT_EQ(ResolvePlanChannel("16", marine)->Name, "marine16");
    EXPECT_EQ(ResolvePlanChannel("1a", marine)->Name, "marine1a");
    const Band g462 = *ResolveBand("gmrs-462");
    // An alias leads to the preset's main name, here ch15.
    EXPECT_EQ(ResolvePlanChannel("ch23", g462)->Name, "ch15");
    // A bare number works inside a plan, and the result names the group, not the band that was
    // asked.
    const auto g16 = ResolvePlanChannel("16", g462);
    EXPECT_EQ(g16->Hz, 462575000u);
    EXPECT_EQ(g16->Band, "GMRS");
    EXPECT_EQ(g462.Plan().size(), 22u);
    EXPECT_EQ(ResolveBand("murs-151")->Plan().size(), 5u);
}

TEST(Keys, ChannelKeyAndDistance) {
    EXPECT_EQ(channelKey("09"), "9");
    EXPECT_EQ(channelKey("009"), "9");
    EXPECT_EQ(channelKey("0"), "0");
    EXPECT_EQ(channelKey("0a"), "0a");
    // Two swapped letters count as two edits.
    EXPECT_EQ(editDistance("tune", "tnue"), 2);
    EXPECT_EQ(editDistance("", "abc"), 3);
    // "é" takes two bytes but is one code point, so this is one replacement.
    EXPECT_EQ(editDistance("é", "e"), 1);
}

} // namespace
} // namespace corvane::tools::bandplan
