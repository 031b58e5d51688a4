/*
 * Checks the arithmetic that decides which slice of a radio's capture is visible, in whole hertz.
 * A width is first held between 64 bins and the full capture, then placed around a centre and
 * pushed back inside the capture's edges. Dragging and stepping move that window and, when it
 * would leave the capture, the capture's centre with it. The remaining tests cover the words for
 * ranges and widths, and the tick marks of a rail.
 */
#include "CorvaneClient/Readings/ViewWindow.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

using Edge = ViewWindow::Edge;
using Drag = ViewWindow::Drag;

// The narrowest width is 64 bins: 2,048,000 Hz over 2048 bins is 1000 Hz a bin, hence 64,000. With
// 64 bins or fewer it is the whole rate, and it never falls to 0, as 10 Hz over 1000 bins shows.
TEST(ViewWindowTest, WidthsAndZoom) {
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(ViewWindow::narrowest(2048000, 2048), 64000u);
    EXPECT_EQ(ViewWindow::narrowest(2048000, 64), 2048000u);
    EXPECT_EQ(ViewWindow::narrowest(2048000, 1), 2048000u);
    EXPECT_EQ(ViewWindow::narrowest(10, 1000), 1u);
    // Zooming in halves the width, but half of 100,000 lies under the minimum and is raised to
    // 64,000.
    EXPECT_EQ(ViewWindow::zoomedIn(100000, 2048000, 2048), 64000u);
    EXPECT_EQ(ViewWindow::zoomedIn(1000000, 2048000, 2048), 500000u);
    EXPECT_EQ(ViewWindow::zoomedOut(1500000, 2048000, 2048), 2048000u);
    // Doubling 2^63 would wrap to 0 in 64 bits, yet the result must be the full capture.
    EXPECT_EQ(ViewWindow::zoomedOut(std::numeric_limits<uint64_t>::max() / 2 + 1, 2048000, 2048), 2048000u);
    EXPECT_EQ(ViewWindow::clampedSpan(1, 2048000, 2048), 64000u);
    // Half the rate exceeds the centre here, so the lower end stops at 0 instead of wrapping below
    // it.
    EXPECT_EQ(ViewWindow::span(1000000, 2400000), (HzRange{0, 2200000}));
    EXPECT_EQ(ViewWindow::visible(1000000, 0, 1000, 5), std::nullopt);
    // The view centre sits on the capture's lower edge, so the window moves up until it starts
    // there and keeps its full width.
    EXPECT_EQ(ViewWindow::visible(100000000, 2000000, 100000, 99000000), (HzRange{99000000, 99100000}));
}

TEST(ViewWindowTest, ShownAndFitted) {
    const uint64_t c = 146000000, r = 2048000; // capture 144.976 to 147.024 MHz
    // Starts below the capture, so only its upper part can be shown.
    const HzRange band{144000000, 146000000};
    // A zoom width ignores the band; no zoom and no band is the whole capture.
    EXPECT_EQ(ViewWindow::shown(c, r, 2048, band, 6250, 100000, std::nullopt, std::nullopt),
              (HzRange{145950000, 146050000}));
    EXPECT_EQ(ViewWindow::shown(c, r, 2048, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt),
              ViewWindow::span(c, r));
    // A view centre near the edge is pushed back inside.
    EXPECT_EQ(ViewWindow::shown(c, r, 2048, std::nullopt, 0, 100000, 147020000, std::nullopt),
              (HzRange{146924000, 147024000}));
    // Without a view centre the last argument takes its place: 145.0 MHz would start the window at
    // 144.95, which is pushed up to 144.976.
    EXPECT_EQ(ViewWindow::shown(c, r, 2048, std::nullopt, 0, 100000, std::nullopt, 145000000),
              (HzRange{144976000, 145076000}));
    EXPECT_EQ(ViewWindow::shown(c, 0, 2048, band, 0, std::nullopt, std::nullopt, std::nullopt), std::nullopt);

    // The pad widens the band to 143.99375 to 146.00625 MHz, and the capture then cuts the lower
    // end at 144.976.
    const auto half = ViewWindow::fit(band.lower, band.upper, 6250, c, r, 2048); // half outside
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->whole);
    EXPECT_EQ(half->shown, (HzRange{144976000, 146006250}));
    EXPECT_EQ(half->spanHz, 146006250u - 144976000u);
    // With a band and no zoom width, the shown range must be the one that fit gives.
    EXPECT_EQ(ViewWindow::shown(c, r, 2048, band, 6250, std::nullopt, std::nullopt, std::nullopt),
              half->shown);
    EXPECT_EQ(ViewWindow::fit(144000000, 144976000, 0, c, r, 2048), std::nullopt); // touches only the edge
    EXPECT_EQ(ViewWindow::fit(146500000, 146500000, 0, c, r, 2048), std::nullopt);
    // The pad makes this 12 kHz wide, still under the minimum, so it grows to 64 kHz around its
    // middle.
    const auto inside = ViewWindow::fit(146400000, 146410000, 1000, c, r, 2048);
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->whole);
    EXPECT_EQ(inside->spanHz, 64000u); // never narrower than 64 bins
    EXPECT_EQ(inside->focusHz, 146405000u);
    EXPECT_EQ(ViewWindow::fit(10, 20, 100, 1000000, 2400000, 2048)->shown.lower, 0u); // padding past 0
}

TEST(ViewWindowTest, FollowingEdgesAndThumb) {
    const HzRange w{1000, 2000};
    // The first value is kept while the third lies in the window, both ends included, or when
    // either the window or the third value is absent.
    EXPECT_EQ(ViewWindow::followed(1500, w, 2000), 1500u);
    EXPECT_EQ(ViewWindow::followed(1500, w, 1000), 1500u);
    EXPECT_EQ(ViewWindow::followed(1500, w, 2001), std::nullopt);
    EXPECT_EQ(ViewWindow::followed(1500, std::nullopt, 5), 1500u);
    EXPECT_EQ(ViewWindow::followed(1500, w, std::nullopt), 1500u);
    EXPECT_EQ(ViewWindow::edge(2000, w), std::nullopt);
    EXPECT_EQ(ViewWindow::edge(2001, w), Edge::above);
    EXPECT_EQ(ViewWindow::edge(999, w), Edge::below);
    EXPECT_EQ(ViewWindow::edge(std::nullopt, w), std::nullopt);
    // The arrow stands on the side where the frequency lies, and large values switch to GHz.
    EXPECT_EQ(ViewWindow::edgeWords(Edge::below, 145500000), "\u25c2 145.500");
    EXPECT_EQ(ViewWindow::edgeWords(Edge::above, 145500000), "145.500 \u25b8");
    EXPECT_EQ(ViewWindow::edgeWords(Edge::above, 1296000000), "1.296 GHz \u25b8");
    EXPECT_EQ(ViewWindow::thumb(HzRange{500, 1500}, w), (HzRange{1000, 1500}));
    // A range that only touches the window still leaves a thumb of no width at that edge; one
    // hertz further there is none.
    EXPECT_EQ(ViewWindow::thumb(HzRange{2000, 3000}, w), (HzRange{2000, 2000}));
    EXPECT_EQ(ViewWindow::thumb(HzRange{2001, 3000}, w), std::nullopt);
    EXPECT_EQ(ViewWindow::thumb(std::nullopt, w), std::nullopt);
}

TEST(ViewWindowTest, DragsAndSteps) {
    // Limits the whole window and not just its centre, so a drag to 146.4 MHz ends half a width
    // below the top.
    const HzRange bound{144000000, 146000000};
    // Beyond the bounding range the window stops at its edge (146.0 MHz minus half of 100 kHz).
    EXPECT_EQ(ViewWindow::dragged(145900000, 500000, 100000, 145000000, 2048000, bound),
              (Drag{145950000, 145000000}));
    // Past the capture's top: the capture moves up by just enough.
    EXPECT_EQ(ViewWindow::dragged(145000000, 1000000, 100000, 145000000, 2048000, std::nullopt),
              (Drag{146000000, 145026000}));
    // The window's lower end reaches 143.95 MHz, and adding half the rate, 1.024 MHz, puts the
    // capture's centre at 144.974.
    EXPECT_EQ(ViewWindow::dragged(145000000, -1000000, 100000, 145000000, 2048000, std::nullopt),
              (Drag{144000000, 144974000}));
    // One step is a tenth of the window's width, here 10 kHz.
    EXPECT_EQ(ViewWindow::stepped(145000000, true, 100000, 145000000, 2048000, std::nullopt).viewCentreHz,
              145010000);
    EXPECT_EQ(ViewWindow::stepped(145000000, false, 100000, 145000000, 2048000, std::nullopt).viewCentreHz,
              144990000);
    // A window as wide as the bound is not held by it.
    EXPECT_EQ(ViewWindow::dragged(0, 5, 10, 0, 10, HzRange{0, 10}).viewCentreHz, 5);
}

TEST(ViewWindowTest, Words) {
    struct ValueCase {
        HzRange range;
        const char* words;
    };
    // The width picks the number of decimals and both ends share it: 20,000 Hz gives three, and
    // one hertz less gives four.
    for (const ValueCase& c : std::vector<ValueCase>{{{144390000, 144410000}, "144.390 to 144.410 MHz"},
                                                     {{144390000, 144409999}, "144.3900 to 144.4100 MHz"},
                                                     {{144000000, 144200000}, "144.00 to 144.20 MHz"},
                                                     {{144000000, 146048000}, "144.0 to 146.0 MHz"}}) {
        EXPECT_EQ(ViewWindow::valueWords(c.range), c.words);
    }
    struct SpanCase {
        uint64_t hz;
        const char* words;
    };
    // The unit is chosen before rounding, so 999,999 Hz reads "1000 kHz" and not "1 MHz". Trailing
    // zeros are dropped, as in "48 kHz".
    for (const SpanCase& c : std::vector<SpanCase>{{999, "999 Hz"},
                                                   {1000, "1 kHz"},
                                                   {2500, "2.5 kHz"},
                                                   {9950, "9.9 kHz"},
                                                   {48000, "48 kHz"},
                                                   {999999, "1000 kHz"},
                                                   {1000000, "1 MHz"},
                                                   {2048000, "2.05 MHz"},
                                                   {10000000, "10 MHz"}}) {
        EXPECT_EQ(ViewWindow::spanWords(c.hz), c.words) << c.hz;
    }
}

TEST(ViewWindowTest, RailTicks) {
    // The result is an index into the list. Both ticks are 5 away, which the limit still admits,
    // and the tie goes to the one listed first.
    EXPECT_EQ(RailTicks::nearest(10, {5, 15}, 5), 0u);
    EXPECT_EQ(RailTicks::nearest(10, {15, 5}, 5), 0u);
    EXPECT_EQ(RailTicks::nearest(10, {16, 4, 12}, 5), 2u);
    EXPECT_EQ(RailTicks::nearest(10, {16, 4}, 5), std::nullopt);
    EXPECT_EQ(RailTicks::nearest(10, {}, 5), std::nullopt);
    using Run = RailTicks::Run;
    const double inf = std::numeric_limits<double>::infinity();
    // The values are sorted and those that are not finite are dropped. Neighbours less than 3
    // apart join: 1 with 2 and 10 with 11.5, while 20 stands alone and forms no run.
    EXPECT_EQ(RailTicks::denseRuns({20, 11.5, 1, 10, 2, inf, std::nan("")}, 3),
              (std::vector<Run>{{1, 2}, {10, 11.5}}));
    // A gap of exactly 3 is not dense.
    EXPECT_TRUE(RailTicks::denseRuns({1, 4}, 3).empty());
    EXPECT_TRUE(RailTicks::denseRuns({}, 3).empty());
}

} // namespace
} // namespace corvane::app
