/*
 * Builds sidebar lines from a small band plan, bookmarks, tuner ranges and sweep outcomes, and
 * compares their identifiers, words and flags. Each test that builds lines starts from the same
 * inputs, changes the few members it is about and passes them to SidebarLines::build, which
 * returns a flat list in display order. Open sections, the filter and the ranges decide which
 * lines are in that list at all. One test also runs the band rail over the same hits, because both
 * views must give a hit the same slug.
 */
#include "CorvaneClient/Display/RailGeometry.hpp"
#include "CorvaneClient/Readings/SidebarLines.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane::app {
namespace tuning_sidebar {
namespace {

using Kind = SidebarLine::Kind;

// The alias matters more than the name: the tests open a band by comparing id() with it, and it
// forms the row identifiers, as in sidebar.band.2m.
Band band(std::string name, std::string alias, uint64_t lo, uint64_t hi, std::vector<PlanChannel> channels = {}) {
    Band b;
    b.name = std::move(name);
    b.aliases = {std::move(alias)};
    b.minHz = lo;
    b.maxHz = hi;
    b.mode = "NFM";
    b.bandwidthHz = 12'500;
    b.stepHz = 12'500;
    b.channels = std::move(channels);
    return b;
}

// Leaves the aliases empty, so hits and rows can only go by the name.
PlanChannel sidebarChannel(std::string name, uint64_t hz) {
    PlanChannel c;
    c.name = std::move(name);
    c.hz = hz;
    return c;
}

Bookmark sidebarBookmark(std::string id, std::string name, uint64_t hz) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    b.Mode = "NFM";
    b.BandwidthHz = 12'500;
    return b;
}

// A small plan: a group of two air bands, 2 m with two channels, 70 cm.
const std::vector<Band>& plan() {
    // Built once and kept for the whole run, because inputs() stores the address of this vector
    // and the tests use it after inputs() has returned.
    static const std::vector<Band> bands = [] {
        Band group = band("Airband", "air", 118'000'000, 137'000'000);
        // Names the member bands by alias. They have no rows of their own in the expected lists;
        // the group's row stands for both.
        group.parts = {"air-lo", "air-hi"};
        return std::vector<Band>{
            group, band("Air low", "air-lo", 118'000'000, 125'000'000),
            band("Air high", "air-hi", 125'000'001, 137'000'000),
            band("2 m amateur", "2m", 144'000'000, 148'000'000,
                 {sidebarChannel("aprs", 144'390'000), sidebarChannel("calling", 146'520'000)}),
            band("70 cm amateur", "70cm", 420'000'000, 450'000'000)};
    }();
    return bands;
}

SidebarLines::Ranges sidebarRanges(uint64_t lo, uint64_t hi) {
    SidebarLines::Ranges r;
    // Add returns a pointer into r, which keeps ownership, so the range is filled in place.
    auto* range = r.Add();
    range->set_min_hz(lo);
    range->set_max_hz(hi);
    return r;
}

// The bookmarks cover the cases the tests need: two at the same 145'500'000 Hz, two with the same
// name at different frequencies, one inside the air group and one at 30'000'000 Hz outside every
// band. The range from 24 to 1766 MHz holds the whole plan, so nothing is folded until a test
// narrows it.
SidebarLines::Inputs inputs() {
    SidebarLines::Inputs in;
    in.rows = Bands::sidebar(plan());
    in.plan = &plan();
    in.bookmarks = {
        sidebarBookmark("bm_a", "Tower", 121'500'000),    sidebarBookmark("bm_b", "Rptr 1", 145'500'000),
        sidebarBookmark("bm_c", "rptr-1", 145'500'000),   sidebarBookmark("bm_d", "Repeater", 446'100'000),
        sidebarBookmark("bm_e", "Repeater", 446'200'000), sidebarBookmark("bm_f", "Odd", 30'000'000)};
    // Puts the list in rising frequency, which is the order the identifier numbers follow:
    // Repeater at 446.1 MHz comes before the one at 446.2.
    std::sort(in.bookmarks.begin(), in.bookmarks.end(),
              [](const Bookmark& a, const Bookmark& b) { return a.Hz < b.Hz; });
    in.ranges = sidebarRanges(24'000'000, 1'766'000'000);
    return in;
}

std::vector<std::string> ids(const std::vector<SidebarLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        // Lines without an identifier, such as the Other heading, appear as their title in
        // parentheses, so one list can check both sorts and their order.
        out.push_back(l.id.empty() ? "(" + l.title + ")" : l.id);
    }
    return out;
}

// Returns the first match, or null, which the tests also use to prove a line absent. The pointer
// leads into the given vector and is valid only until that vector is rebuilt or destroyed.
const SidebarLine* find(const std::vector<SidebarLine>& lines, const std::string& id) {
    for (const auto& l : lines) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

TEST(app_tuning_sidebar, RowKeysGroupsAndOther) {
    // 121.5 MHz lies both in the group and in its member air-lo; the key must be the group's,
    // since only that one has a row.
    EXPECT_EQ(SidebarLines::rowKey(121'500'000, plan()), "air") << "a member band's group";
    EXPECT_EQ(SidebarLines::rowKey(145'500'000, plan()), "2m");
    EXPECT_EQ(SidebarLines::rowKey(30'000'000, plan()), "") << "outside every band";
}

TEST(app_tuning_sidebar, TheSpineWithTheTunedBandOpen) {
    ASSERT_TRUE(testing::kLocaleSet);
    auto in = inputs();
    in.tunedRowID = "2m";
    in.tunedHz = 145'500'000;
    // Opens 2m alone. Tower at 121.5 MHz therefore stays hidden under the closed air row, while
    // Odd, which no band holds, is still listed under Other.
    in.isExpanded = [](const Band& b) { return b.id() == "2m"; };
    v1::Channel ch;
    // Comes out again in the details of the tuned band, written there with a true minus sign and
    // not a hyphen.
    ch.set_squelch_db(-41);
    in.channel = ch;
    const auto lines = SidebarLines::build(in);
    EXPECT_EQ(ids(lines), (std::vector<std::string>{"sidebar.band.air", "sidebar.band.2m", "sidebar.band.2m.scan",
                                                    "sidebar.band.2m.channels", "sidebar.bookmark.rptr-1",
                                                    "sidebar.band.70cm", "(Other)", "sidebar.bookmark.odd"}))
        << "closed sections hide their bookmarks; the group's row holds its members'";
    const SidebarLine& row = *find(lines, "sidebar.band.2m");
    EXPECT_TRUE(row.selected);
    EXPECT_TRUE(row.expanded);
    EXPECT_EQ(row.trailing, "NFM");
    EXPECT_EQ(row.chevronTooltip, "Close 2 m amateur");
    // The same facts in three widths, longest first: the second drops the blanks around the dash,
    // the third also the 12.5 kHz.
    EXPECT_EQ(row.details, (std::vector<std::string>{"144 – 148 MHz · 12.5 kHz · sq −41", "144–148 MHz · 12.5 kHz · sq −41",
                                                     "144–148 MHz · sq −41"}));
    EXPECT_EQ(find(lines, "sidebar.band.70cm")->chevronTooltip, "Open 70 cm amateur without tuning it");
    EXPECT_TRUE(find(lines, "sidebar.band.70cm")->details.empty());
    const SidebarLine& scan = *find(lines, "sidebar.band.2m.scan");
    EXPECT_EQ(scan.title, "Scan band");
    EXPECT_EQ(scan.tooltip, "Sweep 2 m amateur for what is on the air now. The radio is taken for a few seconds and "
                            "the audio stops meanwhile.");
    EXPECT_EQ(find(lines, "sidebar.band.2m.channels")->tooltip, "The 2 m amateur plan: pick a channel by name");
    EXPECT_EQ(find(lines, "sidebar.band.70cm.channels"), nullptr) << "no plan, no channels row";

    // Both bookmarks at 145'500'000 Hz share this row. The lead gives title and identifier, and +1
    // counts the other one. It is selected because its frequency is the tuned one.
    const SidebarLine& group = *find(lines, "sidebar.bookmark.rptr-1");
    EXPECT_EQ(group.title, "Rptr 1") << "the lead";
    EXPECT_EQ(group.count, "+1");
    EXPECT_TRUE(group.selected);
    EXPECT_EQ(group.trailing, "145.5000");
    EXPECT_EQ(group.trailingTooltip, "145.500 MHz");
    EXPECT_TRUE(group.raised);
}

TEST(app_tuning_sidebar, CollidingSlugsAreNumberedByFrequencyThenID) {
    auto in = inputs();
    in.isExpanded = [](const Band& b) { return b.id() == "70cm"; };
    const auto lines = SidebarLines::build(in);
    const auto all = ids(lines);
    EXPECT_NE(find(lines, "sidebar.bookmark.repeater"), nullptr);
    ASSERT_NE(find(lines, "sidebar.bookmark.repeater-2"), nullptr);
    EXPECT_EQ(find(lines, "sidebar.bookmark.repeater")->bookmark->Hz, 446'100'000u);
    EXPECT_EQ(find(lines, "sidebar.bookmark.repeater-2")->bookmark->Hz, 446'200'000u);
    // By name the order of rows changes, the identifiers do not.
    in.sort = BookmarkSort::name;
    in.bookmarks.push_back(sidebarBookmark("bm_g", "Alpha", 446'300'000));
    const auto byName = SidebarLines::build(in);
    std::vector<std::string> names;
    for (const auto& l : byName) {
        // Odd is a bookmark line too, but one under Other is not raised, so this check keeps it
        // out of the names.
        if (l.kind == Kind::bookmark && l.raised) {
            names.push_back(l.id);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sidebar.bookmark.alpha", "sidebar.bookmark.repeater",
                                               "sidebar.bookmark.repeater-2"}));
}

TEST(app_tuning_sidebar, TheFoldOfBandsTheRadioCannotTune) {
    auto in = inputs();
    // Only 70 cm, 420 to 450 MHz, fits in here. The air group and 2 m lie below and fold into one
    // line, which counts 2 because the group counts once, without its members.
    in.ranges = sidebarRanges(400'000'000, 500'000'000);
    auto lines = SidebarLines::build(in);
    ASSERT_EQ(lines.front().id, "sidebar.outofrange");
    EXPECT_EQ(lines.front().title, "2 bands out of range");
    EXPECT_EQ(lines.front().tooltip, "Show them; they lie below what this radio tunes");
    EXPECT_EQ(find(lines, "sidebar.band.2m"), nullptr) << "folded away";
    in.outOfRangeExpanded = true;
    in.isExpanded = [](const Band& b) { return b.id() == "2m"; };
    // Rebuilding replaces the elements, so lines must be searched anew; a pointer found before
    // this would dangle.
    lines = SidebarLines::build(in);
    EXPECT_EQ(lines.front().tooltip, "Hide them");
    const SidebarLine* row = find(lines, "sidebar.band.2m");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->enabled);
    EXPECT_EQ(row->tooltip, "2 m amateur is below what this radio tunes (400 – 500 MHz)");
    EXPECT_FALSE(find(lines, "sidebar.band.2m.scan")->enabled);
    // The scan row repeats the band's reason, so both say why they are disabled.
    EXPECT_EQ(find(lines, "sidebar.band.2m.scan")->tooltip, row->tooltip);
    EXPECT_FALSE(row->menu.front().enabled) << "no sweep of a band it cannot reach";
    // Without ranges nothing folds and nothing is disabled.
    in.ranges.Clear();
    for (const auto& l : SidebarLines::build(in)) {
        EXPECT_TRUE(l.enabled) << l.id;
        EXPECT_NE(l.kind, Kind::outOfRange);
    }
}

TEST(app_tuning_sidebar, SweepOutcomesUnderTheBand) {
    ASSERT_TRUE(testing::kLocaleSet);
    auto hit = [](uint64_t hz, std::optional<std::string> name, double snr) {
        SweepHit h;
        h.hz = hz;
        h.snrDb = snr;
        h.looks = 3;
        h.looksPossible = 4;
        h.name = std::move(name);
        // Only a named hit gets a channel frequency; the unnamed one is later found under a slug
        // made from its frequency.
        if (h.name) {
            h.channelHz = hz;
        }
        return h;
    };
    // The hits are not in frequency order, and the rows must keep the order given here.
    SweepResult found({hit(146'520'000, "calling", 11.6), hit(145'512'340, std::nullopt, 8.2),
                       hit(144'390'000, "aprs", 20)},
                      HzRange{144'000'000, 148'000'000});
    // The empty sweep covered 144 to 146 MHz of a band that ends at 148, so a second line tells
    // how far it got. The found one covered the whole band and adds no such line. A cancelled
    // sweep leaves nothing under the band.
    const struct {
        const char* what;
        SweepOutcome outcome;
        bool running;
        std::vector<std::string> lines;
    } cases[] = {
        {"running", {SweepOutcome::Running{SweepProgress("Sweeping the band")}}, true, {"(Sweeping the band)"}},
        {"found", {SweepOutcome::Found{found}}, false,
         {"sidebar.hit.calling", "sidebar.hit.145-512-mhz", "sidebar.hit.aprs"}},
        {"empty", {SweepOutcome::Empty{SweepResult({}, HzRange{144'000'000, 146'000'000})}}, false,
         {"(" + std::string(SweepResult::emptyWords) + ")",
          "(covered 144.000 MHz to 146.000 MHz of the 144.000 MHz to 148.000 MHz asked for)"}},
        {"failed", {SweepOutcome::Failed{"the radio went away"}}, false, {"(the radio went away)"}},
        {"cancelled", {SweepOutcome::Cancelled{}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = inputs();
        in.bookmarks.clear();
        in.sweeping = c.running;
        // Ties the outcome to one row; the sweep lines are expected beneath this band.
        in.sweepRowID = "2m";
        in.sweepOutcome = c.outcome;
        in.isExpanded = [](const Band& b) { return b.id() == "2m"; };
        const auto lines = SidebarLines::build(in);
        std::vector<std::string> under;
        for (const auto& l : lines) {
            if (l.kind == Kind::hit || l.kind == Kind::sweepLine) {
                under.push_back(l.id.empty() ? "(" + l.title + ")" : l.id);
            }
        }
        EXPECT_EQ(under, c.lines);
        EXPECT_EQ(find(lines, "sidebar.band.2m.scan")->title, c.running ? "Stop" : "Scan band");
        EXPECT_EQ(find(lines, "sidebar.band.2m")->menu.front().title, c.running ? "Stop" : "Scan band");
        // True only in the found case. 145'512'340 Hz must read 145.512 MHz, and the strengths are
        // rounded to whole decibels: 8.2 gives 8 and 11.6 gives 12.
        if (const SidebarLine* h = find(lines, "sidebar.hit.145-512-mhz")) {
            EXPECT_EQ(h->title, "145.512 MHz") << "the words of 145,512,300 Hz";
            EXPECT_EQ(h->trailing, "8 dB");
            EXPECT_EQ(h->tooltip, "145.512 MHz · 8 dB over the floor · heard in 3 of 4 looks");
            EXPECT_EQ(find(lines, "sidebar.hit.calling")->trailing, "12 dB");
            EXPECT_EQ(find(lines, "sidebar.hit.calling")->trailingTooltip, "Bookmark calling");
        }
    }
}

// The sidebar and the band rail name one hit alike, also where two share a frequency: an outside
// driver finds it under the same slug in both.
TEST(app_tuning_sidebar, TheSidebarAndTheRailNameEachHitAlike) {
    ASSERT_TRUE(testing::kLocaleSet);
    auto hit = [](uint64_t hz, std::optional<std::string> name, double snr) {
        SweepHit h;
        h.hz = hz;
        h.snrDb = snr;
        h.name = std::move(name);
        if (h.name) {
            // Fixed, unlike the hit's own frequency, so the hit at 146'525'000 Hz still belongs to
            // the channel at 146'520'000.
            h.channelHz = 146'520'000;
        }
        return h;
    };
    // Two "calling" hits at one frequency and a third above it; two unnamed hits at one frequency.
    const SweepResult found({hit(146'520'000, "calling", 11.6), hit(146'520'000, "calling", 9.1),
                             hit(146'525'000, "calling", 7.0), hit(145'512'340, std::nullopt, 8.2),
                             hit(145'512'340, std::nullopt, 6.4)},
                            HzRange{144'000'000, 148'000'000});
    auto in = inputs();
    in.bookmarks.clear();
    in.sweepRowID = "2m";
    in.sweepOutcome = SweepOutcome{SweepOutcome::Found{found}};
    in.isExpanded = [](const Band& b) { return b.id() == "2m"; };
    std::vector<std::string> sidebar;
    for (const auto& l : SidebarLines::build(in)) {
        if (l.kind == Kind::hit) {
            // Strips the prefix so that only the slug is compared; the rail's prefix differs.
            sidebar.push_back(l.id.substr(std::string("sidebar.hit.").size()));
        }
    }
    std::vector<std::string> rail;
    for (const RailMark& m :
         RailGeometry::ticks(HzRange{144'000'000, 148'000'000}, nullptr, plan(), found.hits, {}).marks) {
        if (m.kind == RailMark::Kind::hit) {
            rail.push_back(m.identifier.substr(std::string("rail.hit.").size()));
        }
    }
    // Guards the comparison below: two equally short or empty lists would match without proving
    // anything.
    ASSERT_EQ(sidebar.size(), found.hits.size());
    EXPECT_EQ(rail, sidebar);
    // Five hits give three slugs, since the set merges equal ones. The third calling hit becomes
    // calling-3, not calling-2, because two hits lie below it.
    EXPECT_EQ(std::set<std::string>(sidebar.begin(), sidebar.end()),
              (std::set<std::string>{"calling", "calling-3", "145-512-mhz"}))
        << "equal frequencies share a slug; the one above counts both below it";
}

TEST(app_tuning_sidebar, BookmarkRowFieldsAndMenus) {
    auto in = inputs();
    in.isExpanded = [](const Band& b) { return b.id() == "2m" || b.id() == "70cm"; };
    in.tunedRowID = "2m";
    in.tunedHz = 145'500'000;
    in.bookmarkModified = true;
    v1::Job job;
    job.set_job_id("job_1");
    job.set_state(v1::RUNNING);
    // Equals the frequency of bm_d, so only the first Repeater row shows as recording; bm_e is 100
    // kHz higher.
    job.mutable_record()->set_frequency_hz(446'100'000);
    job.mutable_record()->set_mode(v1::NFM);
    in.jobs = {job};
    in.editingBookmarkID = "bm_e";
    const auto lines = SidebarLines::build(in);
    const SidebarLine& tuned = *find(lines, "sidebar.bookmark.rptr-1");
    EXPECT_TRUE(tuned.modified);
    // The word takes the place of the frequency that stands here on an unmodified row.
    EXPECT_EQ(tuned.trailing, "changed");
    std::vector<std::string> menu;
    for (const auto& m : tuned.menu) {
        menu.push_back(m.title);
    }
    // Saving is offered because the tuned bookmark was modified. The row stands for two bookmarks,
    // so Remove names the one it means.
    EXPECT_EQ(menu, (std::vector<std::string>{"Tune", "Rename", "Save mode and width", "Remove Rptr 1"}));
    EXPECT_TRUE(tuned.menu.back().destructive);
    const SidebarLine& other = *find(lines, "sidebar.bookmark.repeater");
    EXPECT_TRUE(other.recording);
    EXPECT_EQ(other.recordingTooltip, "Recording Repeater while its squelch is open");
    EXPECT_FALSE(other.modified);
    menu.clear();
    for (const auto& m : other.menu) {
        menu.push_back(m.title);
    }
    // A row that is not tuned offers to take over the tuned frequency instead, and with a single
    // bookmark Remove needs no name.
    EXPECT_EQ(menu, (std::vector<std::string>{"Tune", "Rename", "Replace with 145.500 MHz", "Remove"}));
    EXPECT_FALSE(find(lines, "sidebar.bookmark.repeater-2")->recording);
    EXPECT_TRUE(find(lines, "sidebar.bookmark.repeater-2")->editing);
    // Nothing tuned: no replace.
    auto untuned =
        SidebarLines::bookmarkMenu(sidebarBookmark("x", "X", 1), false, false, false, std::nullopt);
    // Without a tuned frequency the replace entry drops out, which leaves three instead of four.
    EXPECT_EQ(untuned.size(), 3u);
}

TEST(app_tuning_sidebar, MatchesReplaceTheSpineForAnyText) {
    auto in = inputs();
    in.filterQuery = "re";
    auto lines = SidebarLines::build(in);
    // Matches are identified by the bookmark's ID, with bm_d written as bm-d, so two equal names
    // need no numbering.
    EXPECT_EQ(ids(lines), (std::vector<std::string>{"sidebar.match.bm-d", "sidebar.match.bm-e"}));
    EXPECT_EQ(lines[0].title, "Repeater");
    EXPECT_EQ(lines[0].tooltip, "446.100 MHz");
    in.filterQuery = "zz";
    lines = SidebarLines::build(in);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, Kind::noMatches);
    EXPECT_EQ(lines[0].title, "No matches for “zz”.");
    // Two blanks are not an empty query: they must bring up the match view, and the message quotes
    // them untrimmed.
    in.filterQuery = "  ";
    EXPECT_EQ(SidebarLines::build(in)[0].title, "No matches for “  ”.") << "blanks switch to the matches";
}

} // namespace
} // namespace tuning_sidebar
} // namespace corvane::app
