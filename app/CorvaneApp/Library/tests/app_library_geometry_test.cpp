/*
 * Pins the library's layout arithmetic to exact numbers: a clamped fraction, the columns of the
 * part table, the marks and hours of a day strip, and the level bars. Each test passes plain
 * values to one free function, with no widget or session. Beside ordinary sizes the tests feed in
 * NaN, infinity or widths too small for the content, where the results must still be defined.
 */
#include "Library/LibraryGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app {
namespace {

// Used as input only: NaN is unequal even to itself, so it could not serve as an expected value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Too large a number is cut to 1, but infinity counts as no value and gives 0.
TEST(LibraryGeometry, ClampedFractionCountsNonsenseAsNothing) {
    const struct {
        double in;
        double out;
    } cases[] = {{1.7, 1}, {1, 1}, {0.25, 0.25}, {0, 0}, {-1, 0}, {nan, 0}, {inf, 0}, {-inf, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clampedFraction(c.in), c.out);
    }
}

TEST(LibraryGeometry, PartGridSharesItsColumnsBetweenHeadAndRows) {
    const PartGrid g = partGrid(800);
    EXPECT_EQ(g.marker, QRectF(8, 0, 40, 30));
    EXPECT_EQ(g.start, QRectF(48, 0, 72, 30));
    EXPECT_EQ(g.length, QRectF(120, 0, 52, 30));
    // The fixed widths and padding add up to 328, so 472 is left at a width of 800. The level
    // column then ends at 644, and 84 and 64 more reach 792, the right edge checked below.
    EXPECT_EQ(g.level, QRectF(172, 0, 800 - 16 - 40 - 72 - 52 - 84 - 64, 30));
    EXPECT_EQ(g.peak.width(), 84);
    EXPECT_EQ(g.size.right(), 800 - 8) << "8 of padding at the far end";
    // Too narrow for the fixed columns: the level column is empty, never negative.
    for (double w : {0.0, 1.0, 1.5, 100.0}) {
        EXPECT_EQ(partGrid(w).level.width(), 0) << w;
    }
}

TEST(LibraryGeometry, DayStripPlacesMarksInsideAndThePlayingOneLast) {
    // "d" is playing and moves to the end, so "e" with its infinite place slides to index 3.
    const std::vector<DayMark> marks = {{"a", 0}, {"b", 1}, {"c", nan}, {"d", 0.5}, {"e", inf}};
    const DayStripGeometry g = dayStripGeometry(480, marks, std::string("d"));
    ASSERT_EQ(g.marks.size(), 5u);
    EXPECT_EQ(g.marks[0].rect, QRectF(0, 0, 2, 10)) << "f = 0 at x 0";
    EXPECT_EQ(g.marks[1].rect.left(), 478) << "f = 1 at W - 2";
    EXPECT_EQ(g.marks[2].rect.left(), 0) << "NaN at 0";
    EXPECT_EQ(g.marks[3].rect.left(), 0) << "infinity at 0";
    EXPECT_EQ(g.marks[4].uri, "d");
    EXPECT_TRUE(g.marks[4].playing);
    // Half of 480 is 240; a mark 2 wide centred there starts at 239.
    EXPECT_EQ(g.marks[4].rect.left(), 239);
    EXPECT_FALSE(g.marks[0].playing);
    // Hours: notches at 6, 12 and 18 only; 24 lowered to W - 1.
    ASSERT_EQ(g.hours.size(), 5u);
    // 480 over 24 hours is 20 an hour, so 6 o'clock is at 120.
    EXPECT_EQ(g.hours[1].x, 120);
    EXPECT_TRUE(g.hours[1].notch);
    EXPECT_FALSE(g.hours[0].notch);
    EXPECT_FALSE(g.hours[4].notch);
    EXPECT_EQ(g.hours[4].x, 479);
    // Strips too narrow for a mark keep every x finite and at most the lowered bound.
    for (double w : {0.0, 1.0, 1.5}) {
        SCOPED_TRACE(w);
        const DayStripGeometry n = dayStripGeometry(w, marks, std::nullopt);
        for (const auto& m : n.marks) {
            EXPECT_TRUE(std::isfinite(m.rect.left()));
            // The upper bound wins even when negative: a width of 1.5 puts the mark at -0.5.
            EXPECT_EQ(m.rect.left(), w - 2) << "raised to 0, then lowered to W - 2";
            EXPECT_FALSE(m.playing);
        }
        for (const auto& h : n.hours) {
            EXPECT_LE(h.x, std::max(0.0, w - 1) + 1e-9);
        }
    }
}

TEST(LibraryGeometry, LevelBarsFitWholeAndGapsLieOverThem) {
    // Bars are 2 wide and start 4 apart, so n of them need 4n - 2: 40 need 158, and 39 need 154,
    // which fits in 157. Gap marks stretch over the drawn columns, 0.5 of ten landing at 19.5, but
    // stay inside the width: at 100 the last one is at 99.
    const struct {
        const char* what;
        std::vector<float> levels;
        std::vector<double> gaps;
        double width;
        size_t bars;
        std::vector<double> gapX;
    } cases[] = {
        {"40 columns need 158", std::vector<float>(40, 0.5f), {}, 158, 40, {}},
        {"one short of that", std::vector<float>(40, 0.5f), {}, 157, 39, {}},
        {"no levels, no marks", {}, {0.5}, 200, 0, {}},
        {"a gap at 0 and at 1", std::vector<float>(10, 0.5f), {0, 1}, 200, 10, {0, 39}},
        {"NaN gap skipped", std::vector<float>(10, 0.5f), {nan, 0.5}, 200, 10, {19.5}},
        {"narrower than the columns", std::vector<float>(40, 0.5f), {1}, 100, 25, {99}},
        {"width 0", std::vector<float>(4, 0.5f), {0.5}, 0, 0, {}},
        {"width 1", std::vector<float>(4, 0.5f), {0.5, 1}, 1, 0, {0, 0}},
        {"width 1.5", std::vector<float>(4, 0.5f), {1}, 1.5, 0, {0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LevelBarGeometry g = levelBarRects(c.levels, c.gaps, c.width, 14);
        EXPECT_EQ(g.bars.size(), c.bars);
        // A fatal check, since the loop below indexes the gaps by the expected count.
        ASSERT_EQ(g.gaps.size(), c.gapX.size());
        for (size_t i = 0; i < c.gapX.size(); ++i) {
            EXPECT_DOUBLE_EQ(g.gaps[i].left(), c.gapX[i]);
            EXPECT_EQ(g.gaps[i].height(), 14);
        }
    }
    // Heights: silent, negative and NaN levels give a 2 px stub; above 1 the full height.
    const LevelBarGeometry g = levelBarRects({0, -1, float(nan), 2, 0.5f}, {}, 200, 14);
    ASSERT_EQ(g.bars.size(), 5u);
    for (int i : {0, 1, 2}) {
        // The stub is centred in the height: (14 - 2) / 2 = 6.
        EXPECT_EQ(g.bars[size_t(i)], QRectF(4 * i, 6, 2, 2)) << i;
    }
    EXPECT_EQ(g.bars[3], QRectF(12, 0, 2, 14));
    // Half of 14 is 7, centred with 3.5 above; the fifth bar starts at 4 * 4 = 16.
    EXPECT_EQ(g.bars[4], QRectF(16, 3.5, 2, 7));
}

} // namespace
} // namespace corvane::app
