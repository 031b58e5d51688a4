#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkSort.hpp"
#include "CorvaneClient/Plan/SidebarIndex.hpp"

#include <gtest/gtest.h>

#include <utility>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

Band sidebarBand(std::string id, uint64_t minHz, uint64_t maxHz, std::vector<std::string> parts = {}) {
    Band b;
    b.name = id;
    b.aliases = {id};
    b.minHz = minHz;
    b.maxHz = maxHz;
    b.parts = std::move(parts);
    return b;
}

std::vector<std::string> bandIds(const std::vector<Band>& bands) {
    std::vector<std::string> out;
    for (const Band& b : bands) {
        out.push_back(b.id());
    }
    return out;
}

// A group listed after its members, a group whose members overlap a plain band, two rows with the
// same lower edge, and a band that no group lists.
const std::vector<Band> kPlan = {
    sidebarBand("pmr-low", 446000000, 446100000),
    sidebarBand("pmr-high", 446100000, 446200000),
    sidebarBand("2m", 144000000, 146000000),
    sidebarBand("marine", 156000000, 162025000),
    sidebarBand("twin", 156000000, 157000000),
    sidebarBand("pmr", 446000000, 446200000, {"pmr-low", "pmr-high"}),
    sidebarBand("airband", 118000000, 137000000),
};

TEST(SidebarRowsTest, GroupsStandForTheirMembersInLowerEdgeOrder) {
    EXPECT_EQ(bandIds(Bands::sidebar(kPlan)),
              (std::vector<std::string>{"airband", "2m", "marine", "twin", "pmr"}));
    EXPECT_TRUE(Bands::sidebar({}).empty());
}

TEST(SidebarRowsTest, RowOfAFrequency) {
    struct Case {
        uint64_t hz;
        std::optional<std::string> row;
    } cases[] = {
        {446050000, "pmr"},    // inside a member: its group
        {446100000, "pmr"},    // an edge shared by two members
        {145500000, "2m"},     // a band no group lists
        {156500000, "marine"}, // two bands hold it: the first in plan order
        {100000000, std::nullopt},
    };
    for (const Case& c : cases) {
        const Band* row = Bands::sidebarRow(c.hz, kPlan);
        EXPECT_EQ(row ? std::optional(row->id()) : std::nullopt, c.row) << c.hz;
    }
    EXPECT_EQ(Bands::sidebarRow(446050000, {}), nullptr);
    ASSERT_NE(Bands::group(kPlan[1], kPlan), nullptr);
    EXPECT_EQ(Bands::group(kPlan[1], kPlan)->id(), "pmr");
    EXPECT_EQ(Bands::group(kPlan[2], kPlan), nullptr);
}

BookmarkGroup group(std::string id, std::string name, uint64_t hz) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    return *BookmarkGroup::make({b});
}

std::vector<std::string> leadIds(const std::vector<BookmarkGroup>& groups) {
    std::vector<std::string> out;
    for (const BookmarkGroup& g : groups) {
        out.push_back(g.id());
    }
    return out;
}

TEST(BookmarkSortTest, Orders) {
    const std::vector<BookmarkGroup> groups = {
        group("bm_5", "Bravo", 145000000),
        group("bm_4", "alpha", 146000000),
        group("bm_3", "Alpha", 146000000),
        group("bm_2", "Same", 147000000),
        group("bm_1", "Same", 144000000),
        group("bm_0", "Same", 147000000),
        group("bm_6", "e\xCC\x81t\xC3\xA9", 140000000), // e + combining acute = é
        group("bm_7", "\xC3\xA9tA", 139000000),
    };
    // Case first ignored, then the stored names decide; equal names by frequency, then id. The two
    // spellings of é are one letter, sorting after "Same"; the third letter decides them.
    EXPECT_EQ(leadIds(BookmarkSort(BookmarkSort::name).sorted(groups)),
              (std::vector<std::string>{"bm_3", "bm_4", "bm_5", "bm_1", "bm_0", "bm_2", "bm_7", "bm_6"}));
    EXPECT_EQ(leadIds(BookmarkSort(BookmarkSort::frequency).sorted(groups)),
              (std::vector<std::string>{"bm_7", "bm_6", "bm_1", "bm_5", "bm_3", "bm_4", "bm_0", "bm_2"}));
    EXPECT_TRUE(BookmarkSort(BookmarkSort::name).sorted({}).empty());
}

TEST(BookmarkSortTest, RawValuesAndWords) {
    struct Case {
        const char* raw;
        std::optional<BookmarkSort> sort;
    } cases[] = {
        {"frequency", BookmarkSort::frequency},
        {"name", BookmarkSort::name},
        {"Frequency", std::nullopt},
        {"", std::nullopt},
        {"name ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BookmarkSort::fromRaw(c.raw), c.sort) << c.raw;
    }
    for (BookmarkSort s : BookmarkSort::allCases) {
        EXPECT_EQ(BookmarkSort::fromRaw(s.rawValue()), s);
        EXPECT_NE(s.next(), s);
        EXPECT_EQ(s.next().next(), s);
    }
    EXPECT_EQ(BookmarkSort(BookmarkSort::frequency).words(), "Sorted by frequency");
    EXPECT_EQ(BookmarkSort(BookmarkSort::name).words(), "Sorted by name");
}

PlanChannel planChannel(std::string name, std::vector<std::string> aliases, uint64_t hz) {
    PlanChannel c;
    c.name = std::move(name);
    c.aliases = std::move(aliases);
    c.hz = hz;
    return c;
}

Bookmark mark(std::string id, std::string name, uint64_t hz, std::string note = {}) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    b.Note = std::move(note);
    return b;
}

// A group with a member holding a bookmark, a band whose channel shares a bookmark's frequency, and
// bands below, across and at the edge of a 24-1766 MHz radio.
struct IndexPlan {
    std::vector<Band> bands;
    std::vector<Bookmark> bookmarks;
    IndexPlan() {
        Band air = sidebarBand("air", 118'000'000, 137'000'000);
        air.name = "Airband";
        air.channels = {planChannel("Tower", {"air 1"}, 118'100'000)};
        Band pmr = sidebarBand("pmr", 446'000'000, 446'200'000, {"pmr-low", "pmr-high"});
        pmr.name = "PMR446";
        pmr.channels = {planChannel("PMR 1", {"1"}, 446'006'250)};
        Band low = sidebarBand("pmr-low", 446'000'000, 446'100'000);
        low.name = "PMR446 low";
        Band pole = sidebarBand("pole", 500'000, 1'700'000);
        pole.name = "Pole";
        Band hf = sidebarBand("hf", 10'000'000, 30'000'000);
        hf.name = "HF";
        Band edge = sidebarBand("edge", 20'000'000, 24'000'000);
        edge.name = "Edge";
        bands = {low, air, pmr, pole, hf, edge};
        bookmarks = {mark("bm_1", "Pager", 5'000'000, "air traffic"), mark("bm_2", "hf net", 20'000'000),
                     mark("bm_3", "Tower watch", 118'100'000), mark("bm_4", "pmr home", 446'050'000)};
    }
};

std::vector<std::string> matchIds(const std::vector<SidebarMatch>& ms) {
    std::vector<std::string> out;
    for (const SidebarMatch& m : ms) {
        out.push_back(m.id() + (m.disabled ? " (off)" : ""));
    }
    return out;
}

google::protobuf::RepeatedPtrField<v1::FrequencyRange>
radioRanges(std::vector<std::pair<uint64_t, uint64_t>> rs) {
    google::protobuf::RepeatedPtrField<v1::FrequencyRange> out;
    for (auto [lo, hi] : rs) {
        auto* r = out.Add();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
    }
    return out;
}

TEST(SidebarIndexTest, SearchesNamesAndAliasesFromTheirStart) {
    const IndexPlan p;
    const SidebarIndex index(p.bands, p.bookmarks, std::nullopt, radioRanges({}));
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        {"  Air\t", {"air/air 1", "air"}}, // not the bookmark whose note says air
        {"band", {}},
        {"1", {"pmr/1"}},
        {"118", {}},
        {"t", {"bm_3", "air/air 1"}}, // a bookmark before a channel at one frequency
        {"PMR446 l", {}},             // a group's member is no row of its own
        {"", {}},
        {" \t\u3000", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchIds(index.matches(c.query)), c.ids) << c.query;
    }
    EXPECT_EQ(index.firstTarget("   "), std::nullopt);
    const auto home = index.matches("pmr h");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].rowName, "PMR446");
    EXPECT_EQ(home[0].hz, 446'050'000u);
    EXPECT_EQ(index.matches("pag")[0].rowName, "Other");
    EXPECT_EQ(SidebarIndex::searchForm("\u2003 Caf\u00C9 \t"), "caf\u00e9");
}

TEST(SidebarIndexTest, TheTunedRowComesFirst) {
    const IndexPlan p;
    // Inside the group: its channels and bookmarks by frequency, the group, then the rest.
    EXPECT_EQ(matchIds(SidebarIndex(p.bands, p.bookmarks, 446'050'000, radioRanges({})).matches("p")),
              (std::vector<std::string>{"pmr/1", "bm_4", "pmr", "bm_1", "pole"}));
    // Untuned: the bookmarks outside every band are the tuned row.
    EXPECT_EQ(matchIds(SidebarIndex(p.bands, p.bookmarks, std::nullopt, radioRanges({})).matches("p")),
              (std::vector<std::string>{"bm_1", "pmr/1", "bm_4", "pole", "pmr"}));
}

TEST(SidebarIndexTest, WhatTheRadioCannotTuneIsDisabled) {
    const IndexPlan p;
    const SidebarIndex index(p.bands, p.bookmarks, std::nullopt, radioRanges({{24'000'000, 1'766'000'000}}));
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        {"pole", {"pole (off)"}},
        {"hf", {"bm_2", "hf"}},    // overlapping band; its bookmark at 20 MHz goes by the band
        {"edge", {"edge"}},        // ends exactly at 24 MHz
        {"pager", {"bm_1 (off)"}}, // outside every band and every range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchIds(index.matches(c.query)), c.ids) << c.query;
    }
    EXPECT_EQ(index.firstTarget("p")->id(), "pmr/1");
    EXPECT_EQ(index.firstTarget("pole"), std::nullopt);
    EXPECT_EQ(index.firstTarget("  Tow")->id(), "bm_3");
}

TEST(SidebarIndexTest, ResultsShareTheirRowYetCompareByValue) {
    const IndexPlan p;
    const auto home = SidebarIndex(p.bands, p.bookmarks, std::nullopt, radioRanges({})).matches("p");
    // Another build holds other copies of the same rows.
    EXPECT_EQ(SidebarIndex(p.bands, p.bookmarks, std::nullopt, radioRanges({})).matches("p"), home);
    IndexPlan noted;
    noted.bands[2].note = "licence-free";
    const auto other = SidebarIndex(noted.bands, noted.bookmarks, std::nullopt, radioRanges({})).matches("p");
    ASSERT_EQ(matchIds(other), matchIds(home));
    for (size_t i = 0; i < home.size(); ++i) {
        // Only what sits in the changed row (its channel, its bookmark, the band itself) differs.
        EXPECT_EQ(other[i] == home[i], home[i].rowName != "PMR446") << home[i].id();
    }
}

} // namespace
} // namespace corvane::app
