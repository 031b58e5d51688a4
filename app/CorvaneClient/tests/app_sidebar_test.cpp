#include "CorvaneClient/Bands.hpp"
#include "CorvaneClient/BookmarkGroup.hpp"
#include "CorvaneClient/BookmarkSort.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

Band band(std::string id, uint64_t minHz, uint64_t maxHz, std::vector<std::string> parts = {}) {
    Band b;
    b.name = id;
    b.aliases = {id};
    b.minHz = minHz;
    b.maxHz = maxHz;
    b.parts = std::move(parts);
    return b;
}

std::vector<std::string> ids(const std::vector<Band>& bands) {
    std::vector<std::string> out;
    for (const Band& b : bands) {
        out.push_back(b.id());
    }
    return out;
}

// A group listed after its members, a group whose members overlap a plain band, two rows with the
// same lower edge, and a band that no group lists.
const std::vector<Band> kPlan = {
    band("pmr-low", 446000000, 446100000), band("pmr-high", 446100000, 446200000),
    band("2m", 144000000, 146000000),      band("marine", 156000000, 162025000),
    band("twin", 156000000, 157000000),    band("pmr", 446000000, 446200000, {"pmr-low", "pmr-high"}),
    band("airband", 118000000, 137000000),
};

TEST(SidebarRowsTest, GroupsStandForTheirMembersInLowerEdgeOrder) {
    EXPECT_EQ(ids(Bands::sidebar(kPlan)),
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

} // namespace
} // namespace corvane::app
