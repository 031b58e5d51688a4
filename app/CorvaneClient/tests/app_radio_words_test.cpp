/*
 * Pins down the arithmetic and wording that turn radio state into what the display shows:
 * positions on the frequency rail, drag steps, gain slider values, device texts, pointer badges
 * and audio level bars. Small builders make bands, bookmarks, hits, gain elements and devices, and
 * the tests pass them to the display functions and compare exact boxes, strings or frequencies.
 * Most cases sit on a boundary, such as a tie, an empty range or a value one hertz outside. Only
 * the rail drag test depends on call order, because one gesture object carries its state from step
 * to step.
 */
#include "CorvaneClient/Display/RailGeometry.hpp"
#include "CorvaneClient/Display/AudioLevelsLayout.hpp"
#include "CorvaneClient/Display/AudioOutputName.hpp"
#include "CorvaneClient/Display/DeviceWords.hpp"
#include "CorvaneClient/Display/PointerPlacement.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::app::testing::kLocaleSet;

// The rail width in points, chosen so results can be read off: over a 1 MHz range one point is 1
// kHz, over 2 MHz it is 2 kHz.
constexpr double W = 1000;

Bookmark wordsBookmark(std::string id, std::string name, uint64_t hz) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    return b;
}

SweepHit hit(uint64_t hz, double snr, std::optional<std::string> name = std::nullopt) {
    SweepHit h;
    h.hz = hz;
    h.snrDb = snr;
    h.name = std::move(name);
    return h;
}

// The name also serves as the band's single alias. With the default arguments the band has no step
// and no channels, which is enough for tests that look at its edges alone.
Band wordsBand(std::string name, uint64_t lo, uint64_t hi, uint32_t step = 0, size_t channels = 0) {
    Band b;
    b.name = name;
    b.aliases = {name};
    b.minHz = lo;
    b.maxHz = hi;
    b.stepHz = step;
    for (size_t i = 0; i < channels; ++i) {
        PlanChannel c;
        c.name = "Ch " + std::to_string(i + 1);
        // Spreads the channels evenly with both edges included: five over 144 to 146 MHz land on
        // 144, 144.5, 145, 145.5 and 146 MHz. A single channel divides by 1 instead of 0 and sits
        // on the lower edge.
        c.hz = lo + (hi - lo) * i / (channels > 1 ? channels - 1 : 1);
        b.channels.push_back(c);
    }
    return b;
}

TEST(app_radio_views_Frequency, MegahertzWords) {
    ASSERT_TRUE(kLocaleSet);
    const struct {
        uint64_t hz;
        const char* words;
    } cases[] = {{145'500'040, "145.5"}, {1'000, "0.001"}, {40, "0"},        {145'500'000, "145.5"},
                 {100'000'000, "100"},   {433'920'000, "433.92"}, {145'512'345, "145.5123"}, {0, "0"}};
    for (const auto& c : cases) {
        // At most four decimals are kept and trailing zeros go, along with a bare decimal point:
        // 145,512,345 Hz gives "145.5123", 100 MHz gives "100", and 40 Hz is too small to leave
        // any digit but "0".
        EXPECT_EQ(Frequency::mhz(c.hz), c.words) << c.hz;
    }
}

TEST(app_radio_views_Rail, Geometry) {
    const HzRange range{100'000'000, 101'000'000};
    // Equal bounds put everything at 0, capture and thumb at their least widths.
    const HzRange flat{5'000'000, 5'000'000};
    EXPECT_EQ(RailGeometry::x(7'000'000, flat, W), 0);
    // A bookmark's box starts 3.5 pt left of its x and is not pushed back onto the rail, so a mark
    // at the left end has a negative x.
    EXPECT_EQ(RailGeometry::markBox(RailGeometry::x(5'000'000, flat, W), RailMark::Kind::bookmark).x, -3.5);
    // A box reads x, y, width, height. The marker is 2 pt wide and centred on its frequency, hence
    // -1 at x 0. Marker, capture and thumb share the vertical centre 13: 6 + 14/2, 10 + 6/2 and 8
    // + 10/2.
    EXPECT_EQ(RailGeometry::tunedMarker(5'000'000, flat, W), (RailBox{-1, 6, 2, 14}));
    EXPECT_EQ(RailGeometry::captureMark({4'000'000, 6'000'000}, flat, W), (RailBox{0, 10, 6, 6}));
    EXPECT_EQ(RailGeometry::thumb(flat, flat, W), (RailBox{0, 8, 10, 10}));

    // A capture wider than the range covers the rail, chevrons both sides.
    EXPECT_EQ(RailGeometry::captureMark({99'000'000, 102'000'000}, range, W), (RailBox{0, 10, W, 6}));
    EXPECT_EQ(RailGeometry::chevrons({99'000'000, 102'000'000}, range), (RailGeometry::Chevrons{true, true}));
    // Entirely above: no mark, the right chevron only.
    EXPECT_EQ(RailGeometry::captureMark({102'000'000, 103'000'000}, range, W), std::nullopt);
    // A chevron points to the side where the capture runs past the range, so a capture wholly
    // outside still shows where it lies although it has no mark.
    EXPECT_EQ(RailGeometry::chevrons({102'000'000, 103'000'000}, range), (RailGeometry::Chevrons{false, true}));
    EXPECT_EQ(RailGeometry::chevrons({98'000'000, 99'000'000}, range), (RailGeometry::Chevrons{true, false}));
    // Covering only the top point: 6 pt, ending at W.
    EXPECT_EQ(RailGeometry::captureMark({101'000'000, 102'000'000}, range, W), (RailBox{W - 6, 10, 6, 6}));
    // A narrow thumb is 10 pt, pushed left at the right end.
    EXPECT_EQ(RailGeometry::thumb({100'999'000, 101'000'000}, range, W), (RailBox{W - 10, 8, 10, 10}));
    // The true width here is 1 pt, from x 100 to 101. Widening to 10 pt keeps the left edge at
    // 100, since there is room on the right.
    EXPECT_EQ(RailGeometry::thumb({100'100'000, 100'101'000}, range, W), (RailBox{100, 8, 10, 10}));
    // The tuned marker is drawn only inside the range, its bounds included.
    EXPECT_EQ(RailGeometry::tunedMarker(101'000'000, range, W), (RailBox{W - 1, 6, 2, 14}));
    // One hertz above the range is enough to drop the marker; it is not clamped to the edge.
    EXPECT_EQ(RailGeometry::tunedMarker(101'000'001, range, W), std::nullopt);
    EXPECT_EQ(RailGeometry::tunedMarker(std::nullopt, range, W), std::nullopt);
    // Dense runs: three marks 1 pt apart make one bar over them; 3 pt apart make none.
    EXPECT_EQ(RailGeometry::strips({10, 11, 12}, 8), (std::vector<RailBox>{{10, 9, 2, 8}}));
    // The second argument is the bar's height. An empty result means no bar replaces the marks, so
    // each of them stays separate.
    EXPECT_EQ(RailGeometry::strips({10, 13}, 8), (std::vector<RailBox>{}));
    // The positions need not arrive sorted: 10 and 12.5 are 2.5 pt apart and join, while 20 stands
    // alone and gets no bar. The lower bar starts at y 10 instead of 9, which keeps its centre at
    // 13.
    EXPECT_EQ(RailGeometry::strips({20, 10, 12.5}, 6), (std::vector<RailBox>{{10, 10, 2.5, 6}}));
}

TEST(app_radio_views_Rail, MarksAndTheirIdentifiers) {
    const HzRange range{144'000'000, 146'000'000};
    const std::vector<Band> plan{wordsBand("2m", 144'000'000, 146'000'000, 12'500, 5)};
    // Plan channels on the edge show; a plan of 25 shows none.
    auto t = RailGeometry::ticks(range, &plan[0], plan, {}, {});
    ASSERT_EQ(t.channels.size(), 5u);
    EXPECT_EQ(t.marks.front().identifier, "rail.channel.ch-1");
    const std::vector<Band> big{wordsBand("2m", 144'000'000, 146'000'000, 12'500, 25)};
    EXPECT_TRUE(RailGeometry::ticks(range, &big[0], big, {}, {}).channels.empty());
    // Channels come from the band passed as the second argument. With a null band there are none,
    // even though the plan itself has five.
    EXPECT_TRUE(RailGeometry::ticks(range, nullptr, plan, {}, {}).channels.empty());

    // Two "Repeater"s, and "Rptr 1" beside "rptr-1": each identifier is its own; out of range none.
    const std::vector<Bookmark> books{
        wordsBookmark("b3", "Repeater", 145'600'000), wordsBookmark("b1", "Rptr 1", 145'000'000),
        wordsBookmark("b2", "rptr-1", 145'000'000), wordsBookmark("b0", "Repeater", 145'500'000),
        wordsBookmark("b9", "Far", 150'000'000)};
    // Marks keep the order of the bookmark list, but the suffixes follow frequency: the "Repeater"
    // at 145.5 MHz is listed last and keeps the plain name, while the one at 145.6 MHz gets "-2".
    // "Rptr 1" and "rptr-1" reduce to the same text, so they need a suffix too.
    t = RailGeometry::ticks(range, nullptr, plan, {}, books);
    std::vector<std::string> ids;
    for (const RailMark& m : t.marks) {
        ids.push_back(m.identifier);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"rail.bookmark.repeater-2", "rail.bookmark.rptr-1",
                                             "rail.bookmark.rptr-1-2", "rail.bookmark.repeater"}));
    EXPECT_EQ(t.marks[0].help, "Repeater");

    // Hits: named by label, numbered by frequency; help with the rounded SNR.
    const std::vector<SweepHit> hits{hit(145'500'000, 12.6, "R1"), hit(145'400'000, 9.4, "R1"), hit(145'212'340, 7.5)};
    // The R1 at 145.4 MHz is listed second but numbered first, as it is the lower one. A hit
    // without a name uses its frequency with three decimals in the help text, and 7.5 dB rounds up
    // to 8.
    t = RailGeometry::ticks(range, nullptr, plan, hits, {});
    ASSERT_EQ(t.marks.size(), 3u);
    EXPECT_EQ(t.marks[0].identifier, "rail.hit.r1-2");
    EXPECT_EQ(t.marks[1].identifier, "rail.hit.r1");
    EXPECT_EQ(t.marks[0].help, "R1 \u00B7 13 dB");
    EXPECT_EQ(t.marks[2].help, "145.212 MHz \u00B7 8 dB");
}

TEST(app_radio_views_Rail, ClicksAndFrequenciesUnderThePointer) {
    const HzRange range{144'000'000, 146'000'000};
    const Band b = wordsBand("2m", 144'000'000, 145'990'000, 12'500);
    std::vector<RailMark> marks{{RailMark::Kind::bookmark, "b", "", "", 145'000'000, 0},
                                {RailMark::Kind::channel, "c", "", "", 145'000'000, 0},
                                {RailMark::Kind::hit, "h", "", "", 145'020'000, 0}};
    // x of 145 MHz is 500; the bookmark beats the channel at the same place.
    const struct {
        double x;
        std::optional<size_t> picked;
    } clicks[] = {{505, 0}, {495, 0}, {505.1, 2}, {494.9, std::nullopt}, {515.1, std::nullopt}, {510, 2}};
    for (const auto& c : clicks) {
        // A mark can be hit up to and including 5 pt away. The last mark is at x 510, so a click
        // at 505 is 5 pt from it and from the bookmark, and the bookmark wins. At 505.1 the
        // bookmark is out of reach and the hit is picked.
        EXPECT_EQ(RailGeometry::clicked(c.x, marks, range, W), c.picked) << c.x;
    }
    EXPECT_EQ(RailGeometry::hzAt(-5, W, range, &b), 144'000'000u);
    EXPECT_EQ(RailGeometry::hzAt(0, W, range, &b), 144'000'000u);
    // The top, 145.99 MHz, is not a whole number of 12.5 kHz steps above 144 MHz. The result is
    // the band's top itself, not the step below it at 145.9875 MHz.
    EXPECT_EQ(RailGeometry::hzAt(W + 5, W, range, &b), 145'990'000u) << "never above the band's top";
    EXPECT_EQ(RailGeometry::hzAt(W, W, range, nullptr), 146'000'000u);
    // 250.3 pt is 144,500,600 Hz before snapping; the nearest 12.5 kHz step is 144.5 MHz. Without
    // a band there is no step to snap to.
    EXPECT_EQ(RailGeometry::hzAt(250.3, W, range, &b), 144'500'000u);
    // A rail without width, or a pointer position that is not a number, gives the lower end of the
    // range, so no division by zero or NaN reaches the frequency.
    EXPECT_EQ(RailGeometry::hzAt(250, 0, range, &b), 144'000'000u);
    EXPECT_EQ(RailGeometry::hzAt(std::nan(""), W, range, nullptr), 144'000'000u);
    EXPECT_EQ(RailGeometry::translation(1.5, W, range), 3000);
    // -0.00025 pt at 2 kHz a point is -0.5 Hz, which rounds to -1.
    EXPECT_EQ(RailGeometry::translation(-0.00025, W, range), -1) << "halves away from zero";
    EXPECT_EQ(RailGeometry::translation(5, 0, range), 0);
}

// Offsets passed to the gesture are totals since the press, not increments. The view starts 200
// kHz wide around 145 MHz inside a capture that spans 144.5 to 145.5 MHz. Each step holds the
// view's new centre, the capture's new centre if it must be sent, and whether the drag is
// finished.
TEST(app_radio_views_Rail, DragsMoveTheViewAndPanOnlyOnceTheCaptureFollows) {
    const HzRange range{144'000'000, 146'000'000}; // 2 kHz a point
    RailContext now;
    now.visible = HzRange{144'900'000, 145'100'000};
    now.captureCentreHz = 145'000'000;
    now.sampleRate = 1'000'000;

    RailGesture g;
    EXPECT_EQ(g.moved(2.9, W, range, now), std::nullopt) << "still a click";
    // A press that never reached 3 pt yields no final step, which is how the caller can tell a
    // click from a drag.
    EXPECT_EQ(g.ended(2.9, W, range), std::nullopt);
    auto s = g.moved(3, W, range, now);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, (RailStep{145'006'000, std::nullopt, false})) << "the first step already applies 3 pt";
    // The view reaches the capture's edge at +400 kHz (200 pt); beyond, the capture follows.
    EXPECT_EQ(*g.moved(200, W, range, now), (RailStep{145'400'000, std::nullopt, false}));
    // 210 pt moves the view's centre by 420 kHz, so its upper edge is at 145.52 MHz, 20 kHz past
    // the capture. The capture's centre moves by just that overshoot, to 145.02 MHz.
    EXPECT_EQ(*g.moved(210, W, range, now), (RailStep{145'420'000, 145'020'000, false}));
    EXPECT_EQ(*g.moved(210, W, range, now), (RailStep{145'420'000, 145'020'000, false})) << "sent again, unchanged";
    // Back: the capture stays where it was pushed until the view meets its lower edge.
    EXPECT_EQ(*g.moved(0, W, range, now), (RailStep{145'000'000, 145'020'000, false}));
    // Back to the start centre: sent once, so the session follows; then no more.
    EXPECT_EQ(*g.moved(-200, W, range, now), (RailStep{144'600'000, 145'000'000, false}));
    // The capture is back at its start centre and that was already sent, so this step moves the
    // view alone. Leaving out the earlier send would strand the capture at 145.02 MHz.
    EXPECT_EQ(*g.moved(-199, W, range, now), (RailStep{144'602'000, std::nullopt, false}));
    // The release repeats the last position with the finished flag set and clears the gesture, so
    // the same object can serve the next press.
    EXPECT_EQ(*g.ended(-199, W, range), (RailStep{144'602'000, std::nullopt, true}));
    EXPECT_FALSE(g.dragging());

    // Without a capture nothing starts: the release is a click.
    RailContext none;
    // An empty context has no visible range or capture to move, so even a 50 pt offset doesn't
    // begin a drag.
    EXPECT_EQ(g.moved(50, W, range, none), std::nullopt);
    EXPECT_EQ(g.ended(50, W, range), std::nullopt);

    // The thumb's steps: a tenth of the span, a pan only when the capture moves.
    EXPECT_EQ(RailGesture::adjusted(true, now), (RailStep{145'020'000, std::nullopt, true}));
    now.visible = HzRange{145'300'000, 145'500'000};
    // The view is 200 kHz wide, so a step is 20 kHz. From 145.4 MHz that puts its upper edge at
    // 145.52 MHz, past the capture's 145.5, and the capture must follow by 20 kHz.
    EXPECT_EQ(RailGesture::adjusted(true, now), (RailStep{145'420'000, 145'020'000, true}));
    EXPECT_EQ(RailGesture::adjusted(false, none), std::nullopt);
}

TEST(app_radio_views_Bar, TitleNeighboursAndZoomHelp) {
    // A band's name takes precedence over the tuned frequency, which is used only when there is no
    // band; with neither, the fixed text remains.
    EXPECT_EQ(RailBar::title(std::nullopt, std::nullopt), "No band");
    EXPECT_EQ(RailBar::title(std::nullopt, 145'500'000), "145.500 MHz");
    EXPECT_EQ(RailBar::title(wordsBand("2 m", 1, 2), 145'500'000), "2 m");

    const HzRange from{144'000'000, 146'000'000}; // a tenth is 200 kHz
    const struct {
        Band band;
        RailBar::Side side;
        RailBar::Neighbour expected;
    } cases[] = {
        {wordsBand("70 cm", 146'200'000, 147'000'000),
         RailBar::Side::above,
         {"70 cm", "70 cm, above this band", 146'200'000, true}},
        {wordsBand("Far", 146'200'001, 147'000'000),
         RailBar::Side::above,
         {"146.2000", "Far, 200.0 kHz above this band", 146'200'001, false}},
        {wordsBand("Touch", 143'000'000, 144'000'000),
         RailBar::Side::below,
         {"Touch", "Touch, below this band", 144'000'000, true}},
        {wordsBand("Low", 100'000'000, 120'000'000),
         RailBar::Side::below,
         {"120.0000", "Low, 24.000 MHz below this band", 120'000'000, false}},
    };
    for (const auto& c : cases) {
        // The distance runs between facing edges: the lower edge of a band above, the upper edge
        // of a band below. Up to and including a tenth of the current range the button shows the
        // name; one hertz more and it shows that edge's frequency with four decimals, leaving the
        // name and distance to the help text.
        EXPECT_EQ(RailBar::neighbour(c.band, c.side, from), c.expected) << c.band.name;
    }
    EXPECT_EQ(RailBar::zoomHelp(true, std::nullopt), "Zoom in");
    EXPECT_EQ(RailBar::zoomHelp(false, HzRange{144'000'000, 146'400'000}), "Zoom out: 2.4 MHz across now");
}

// An empty list of valid values leaves the element described by its bounds and step; a non-empty
// one takes their place in the slider tests below.
v1::GainElement element(std::string name, double lo, double hi, double step, bool autoMode,
                        std::vector<double> valid = {}) {
    v1::GainElement e;
    e.set_name(name);
    e.set_min_db(lo);
    e.set_max_db(hi);
    e.set_step_db(step);
    e.set_supports_auto(autoMode);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

TEST(app_radio_views_Gain, TitlesFormsAndTexts) {
    ASSERT_TRUE(kLocaleSet);
    const auto amp = element("AMP", 0, 11, 0, false, {11, 0});
    EXPECT_TRUE(GainWords::twoValued(amp));
    // The valid values arrive as 11, 0 and still come out low first, so the index from chosen()
    // means 0 for the low value and 1 for the high one.
    const auto c = GainWords::choice(amp);
    EXPECT_EQ(c, (GainWords::Choice{0, 11, "Off \u00B7 0 dB", "On \u00B7 +11 dB"}));
    EXPECT_EQ(GainWords::chosen(c, 5.5), 0) << "the low one on a tie";
    EXPECT_EQ(GainWords::chosen(c, 6), 1);
    const auto two = element("IF", 0, 20, 0, false, {20, 10});
    // The low value is 10 dB, not zero, so it is shown as a level and not as "Off".
    EXPECT_EQ(GainWords::choice(two).lowText, "10.0 dB");
    EXPECT_FALSE(GainWords::twoValued(element("LNA", 0, 40, 8, true, {0, 40}))) << "auto keeps the slider";

    // The second argument is the number of elements on the radio. A lone LNA needs no name to tell
    // it apart; with two, the name goes into the title.
    EXPECT_EQ(GainWords::title(element("LNA", 0, 40, 8, false), 1), "Gain");
    EXPECT_EQ(GainWords::title(element("LNA", 0, 40, 8, false), 2), "LNA gain");
    EXPECT_EQ(GainWords::title(element("tuner", 0, 49, 0, true), 1), "Receiver gain");
    EXPECT_EQ(GainWords::description(element("vga", 0, 62, 2, false)),
              "Adjusts the signal again just before it is digitized. Use it to bring up quieter signals.");
    EXPECT_EQ(GainWords::identifier(element("IF 1", 0, 1, 0, false)), "devicemenu.gain.if-1");

    // Auto with no reported state: auto, the knob at min, "auto chose 0.0 dB".
    const auto tuner = element("TUNER", 0, 10.5, 1, true);
    v1::Capture cap;
    EXPECT_EQ(GainWords::state(cap, "TUNER"), std::nullopt);
    EXPECT_TRUE(GainWords::isAuto(std::nullopt, tuner));
    // The shown level is taken in this order: the value in the first argument, the reported state,
    // the element's minimum. Below, 4.0 wins over a reported 29.7.
    EXPECT_EQ(GainWords::shown(std::nullopt, std::nullopt, tuner), 0);
    EXPECT_EQ(GainWords::scale(tuner, true, std::nullopt, 0), (GainWords::Scale{"0 dB", "auto chose 0.0 dB", "10.5"}));
    auto* g = cap.add_gains();
    g->set_element("TUNER");
    g->set_db(29.7);
    g->set_auto_(false);
    const auto state = GainWords::state(cap, "TUNER");
    ASSERT_TRUE(state);
    EXPECT_FALSE(GainWords::isAuto(state, tuner));
    // The reported 29.7 dB lies above this element's maximum of 10.5 and is shown as it is,
    // without clamping.
    EXPECT_EQ(GainWords::shown(std::nullopt, state, tuner), 29.7);
    EXPECT_EQ(GainWords::shown(4.0, state, tuner), 4.0);
    // Text rounding differs from snapping: 4.25 is a tie at one decimal and comes out as 4.2,
    // whereas the slider rounds halves away from zero.
    EXPECT_EQ(GainWords::scale(tuner, false, state, 4.25).middle, "4.2 dB");
}

TEST(app_radio_views_Gain, SliderMaths) {
    const auto stepped = element("TUNER", 0, 10.5, 1, true);
    // Snapping rounds to whole steps without looking at the maximum, so callers must not assume
    // the result stays within the bounds.
    EXPECT_EQ(GainSliderMath::snap(stepped, 10.5), 11) << "11 on 0-10.5 dB, not clamped";
    EXPECT_EQ(GainSliderMath::snap(stepped, 2.5), 3) << "halves away from zero";
    // The list of valid values overrides the declared bounds: the slider runs from 0 to 49.6, not
    // from -5 to 99.
    const auto table = element("TUNER", -5, 99, 0, true, {0, 0.9, 1.4, 2.7, 49.6});
    EXPECT_EQ(GainSliderMath::lo(table), 0);
    EXPECT_EQ(GainSliderMath::hi(table), 49.6);
    EXPECT_EQ(GainSliderMath::snap(table, 1.15), 0.9) << "ties go low";
    EXPECT_EQ(GainSliderMath::snap(table, 60), 49.6);
    // Pointer positions beyond either end are held to the slider, so dragging off it gives the end
    // value: 0 at -20 pt, 49.6 at 500 pt.
    EXPECT_EQ(GainSliderMath::value(table, -20, 100), 0);
    EXPECT_EQ(GainSliderMath::value(table, 500, 100), 49.6);
    EXPECT_EQ(GainSliderMath::x(table, 24.8, 100), 50);
    const auto single = element("X", 3, 9, 1, false, {7});
    // With one valid value the low and high ends coincide. The position is then 0 rather than the
    // result of dividing by an empty span, and every snap returns 7.
    EXPECT_EQ(GainSliderMath::x(single, 7, 100), 0);
    EXPECT_EQ(GainSliderMath::snap(single, GainSliderMath::value(single, 80, 100)), 7);
    const auto flat = element("X", 5, 5, 0, false);
    EXPECT_EQ(GainSliderMath::value(flat, 50, 100), 5);
    const auto free = element("X", 0, 10, 0, false);
    EXPECT_EQ(GainSliderMath::snap(free, 3.21), 3.21);
    // 0.5 × 10 dB gives 5; dividing by the real width of 0.5 would have given 10.
    EXPECT_EQ(GainSliderMath::value(free, 0.5, 0.5), 5) << "at most 1 pt wide: the x itself";
}

// The state is a plain int so that a test can pass a number outside the known states, such as 9.
// Elsewhere in these tests 1 is connected, 2 in use and 3 unplugged.
v1::DeviceDescriptor radio(std::string id, std::string model, int state, std::string serial = "") {
    v1::DeviceDescriptor d;
    d.set_device_id(id);
    d.set_driver("rtltcp");
    d.set_model(model);
    d.set_serial(serial);
    d.set_state(static_cast<v1::DeviceState>(state));
    return d;
}

TEST(app_radio_views_Device, ChipStates) {
    using Dot = DeviceWords::Dot;
    const auto ok = radio("dev_a", "R820T", 1);
    const auto gone = radio("dev_b", "E4000", 3);
    const auto bare = radio("dev_c", "", 1);
    const struct {
        const char* what;
        bool live;
        std::optional<v1::DeviceDescriptor> held;
        std::vector<v1::DeviceDescriptor> devices;
        std::optional<std::string> clipping;
        DeviceWords::Chip chip;
    } cases[] = {
        {"no daemon, nothing known", false, std::nullopt, {}, std::nullopt, {Dot::recording, "No daemon", "No daemon"}},
        {"no daemon, radios known", false, std::nullopt, {ok}, std::nullopt, {Dot::recording, "R820T", "R820T"}},
        {"no radio listed", true, std::nullopt, {}, std::nullopt, {Dot::faint, "No radio", "No radio"}},
        {"every radio unplugged", true, std::nullopt, {gone}, std::nullopt,
         {Dot::recording, "No radio", "No radio, unplugged"}},
        {"first unplugged, second usable", true, std::nullopt, {gone, ok}, std::nullopt,
         {Dot::recording, "R820T", "R820T, unplugged"}},
        {"held", true, ok, {ok}, std::nullopt, {Dot::good, "R820T", "R820T"}},
        {"held unplugged", true, gone, {gone}, std::nullopt, {Dot::recording, "E4000", "E4000, unplugged"}},
        {"clipping", true, ok, {ok}, "Lower the gain.", {Dot::caution, "R820T", "The radio is clipping: Lower the gain."}},
        {"clipping, unplugged", true, gone, {gone}, "x", {Dot::recording, "E4000", "The radio is clipping: x"}},
        {"no model", true, std::nullopt, {bare}, std::nullopt, {Dot::good, "rtltcp", "rtltcp"}},
    };
    for (const auto& c : cases) {
        // A held radio is the one described; otherwise the list decides. Clipping replaces the
        // help text even when the radio is unplugged, but the dot then stays on recording instead
        // of caution. An empty model falls back to the driver's name.
        EXPECT_EQ(DeviceWords::chip(c.live, c.held, c.devices, c.clipping), c.chip) << c.what;
    }
}

TEST(app_radio_views_Device, MenuWords) {
    ASSERT_TRUE(kLocaleSet);
    // The serial number is added only if there is one. State 0 and the out-of-range 9 both read
    // "unknown".
    EXPECT_EQ(DeviceWords::statusLine(radio("a", "m", 1, "0042")), "connected \u00B7 serial 0042");
    EXPECT_EQ(DeviceWords::statusLine(radio("a", "m", 2)), "connected, in use");
    EXPECT_EQ(DeviceWords::statusLine(radio("a", "m", 3)), "unplugged");
    EXPECT_EQ(DeviceWords::statusLine(radio("a", "m", 0)), "unknown");
    EXPECT_EQ(DeviceWords::statusLine(radio("a", "m", 9)), "unknown");
    EXPECT_EQ(DeviceWords::noRadioLine(true), "No capture yet: pick a band.");
    EXPECT_EQ(DeviceWords::noRadioLine(false), "The daemon is not running.");
    const auto held = radio("dev_1", "A", 1);
    // The held radio and the unplugged one are left out, which leaves two of four in their listed
    // order.
    const auto others = DeviceWords::others({held, radio("dev_2", "B", 2), radio("dev_3", "C", 3), radio("dev_4", "D", 1)},
                                            held);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].device_id(), "dev_2") << "in use stays";
    EXPECT_EQ(others[1].device_id(), "dev_4");
    // The identifier comes from the device id, lower-cased and with the underscore turned into a
    // hyphen, so an empty model does no harm.
    EXPECT_EQ(DeviceWords::rowIdentifier(radio("dev_01HX", "", 1)), "devicemenu.device.dev-01hx");
    // A tie goes to the even number here, so 12.5 ms reads as 12, not 13.
    EXPECT_EQ(DeviceWords::shownLine(12.5), "device menu shown after 12 ms");
    EXPECT_EQ(DeviceWords::shownLine(3.51), "device menu shown after 4 ms");
    auto rates = radio("a", "m", 1);
    rates.add_sample_rates(2'400'000);
    rates.add_sample_rates(1'024'000);
    EXPECT_EQ(DeviceWords::rateIndex(rates, 1'024'000), 1);
    // The result is a position in the device's own list, which need not be sorted; -1 means the
    // rate isn't offered.
    EXPECT_EQ(DeviceWords::rateIndex(rates, 2'048'000), -1);
}

TEST(app_radio_views_Pointer, LineBadgeAndLevel) {
    // Four bins share 400 pt, so each is 100 pt wide, and the 1 MHz range puts 100.5 MHz at 200
    // pt.
    Columns cols{{100'000'000, 101'000'000}, 100'500'000, 1'000'000, 4, 400};
    EXPECT_EQ(PointerPlacement::lineX(100'500'000, cols), 200);
    EXPECT_EQ(PointerPlacement::lineX(102'000'000, cols), 800) << "unclamped";
    Columns flat = cols;
    flat.range = {100'000'000, 100'000'000};
    // Equal bounds give 0 for any frequency, which avoids dividing by a zero span.
    EXPECT_EQ(PointerPlacement::lineX(100'500'000, flat), 0);

    const struct {
        ChartPoint mouse;
        double width, height, badge;
        ChartPoint at;
    } places[] = {
        {{10, 10}, 400, 150, 130, {22, 24}},   {{390, 10}, 400, 150, 180, {220, 24}},
        {{390, 140}, 400, 150, 130, {270, 122}}, {{-30, -30}, 400, 150, 130, {0, 0}},
        {{10, 10}, 400, 20, 130, {22, 0}},     {{10, 10}, 100, 150, 130, {0, 24}},
    };
    for (const auto& p : places) {
        // The badge sits 12 pt right of and 14 pt below the pointer, then is held inside the
        // chart: at x 390 a 180 pt badge moves to 400 - 180 = 220. The lower limit of 122 in a 150
        // pt chart corresponds to a 28 pt badge height. If the chart is smaller than the badge,
        // that coordinate becomes 0.
        EXPECT_EQ(PointerPlacement::badgeAt(p.mouse, p.width, p.height, p.badge), p.at) << p.mouse.x << "," << p.mouse.y;
    }
    const std::vector<float> row{-90, std::nanf(""), -40, -70};
    // Negative infinity stands for "no level", so callers must test for it before they print a
    // number.
    const float none = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(PointerPlacement::level({99.5, 5}, cols, row), -90) << "the NaN bin is skipped";
    EXPECT_EQ(PointerPlacement::level({250, 5}, cols, row), -40);
    EXPECT_EQ(PointerPlacement::level({9999, 5}, cols, row), -70) << "past the width: the last column";
    EXPECT_EQ(PointerPlacement::level({-5, 5}, cols, row), -90) << "negative: column 0";
    EXPECT_EQ(PointerPlacement::level({399, 5}, cols, {-90, -80}), none) << "the row ends before the column's bins";
    EXPECT_EQ(PointerPlacement::level({10, 5}, cols, {}), none);
    EXPECT_EQ(PointerPlacement::level({std::nan(""), 5}, cols, row), none);
    Columns narrow = cols;
    narrow.width = 0.5;
    // A chart narrower than one point has no whole column to look up, so even a full row gives no
    // level.
    EXPECT_EQ(PointerPlacement::level({0, 0}, narrow, row), none);
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

TEST(app_radio_views_AudioLevels, Geometry) {
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(AudioLevelsLayout::labels(), (std::vector<std::string>{"63", "125", "250", "500", "1k", "2k", "4k", "8k",
                                                                     "16k", "rms", "peak"}));
    EXPECT_EQ(AudioLevelsLayout::barX(0, 11), 26);
    EXPECT_EQ(AudioLevelsLayout::barX(8, 11), 202);
    // Bars 0 to 8 are 22 pt apart: 26 + 8 × 22 = 202. The same pitch would put bar 9 at 224; the
    // extra 8 pt separates rms and peak from the frequency bands.
    EXPECT_EQ(AudioLevelsLayout::barX(9, 11), 232) << "the meter's bars stand 8 pt apart";
    EXPECT_EQ(AudioLevelsLayout::referenceEnd(11), 272);
    EXPECT_NEAR(AudioLevelsLayout::y(-18), 25.26, 0.01);
    EXPECT_EQ(AudioLevelsLayout::fillTop(-60), std::nullopt) << "exactly -60 draws no fill";
    // A level that is not a number draws nothing, just like one at the bottom of the scale, so NaN
    // never reaches the drawing coordinates.
    EXPECT_EQ(AudioLevelsLayout::fillTop(std::nan("")), std::nullopt);
    EXPECT_EQ(AudioLevelsLayout::fillTop(0), 0);
    EXPECT_EQ(AudioLevelsLayout::capTop(-59.99), 62.5) << "a cap just above -60 stays inside the well";
    EXPECT_EQ(AudioLevelsLayout::capTop(0), 0);
    EXPECT_EQ(AudioLevelsLayout::scaleText(0), "0");
    EXPECT_EQ(AudioLevelsLayout::scaleText(-18), "-18");
    // A small negative level rounds to zero and must not read "-0"; an infinite one has no number
    // and gets a dash.
    EXPECT_EQ(AudioLevelsLayout::scaleText(-0.2), "0");
    EXPECT_EQ(AudioLevelsLayout::scaleText(INFINITY), "\u2014");
    // This text uses the typographic minus U+2212, while scaleText writes a plain hyphen, so the
    // two outputs can't be compared with each other.
    EXPECT_EQ(LevelScale::number(-7.6), "\u22128");
    EXPECT_EQ(LevelScale::number(-3.2), "\u22123");
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

TEST(app_radio_views_AudioOutputs, LookupByNameOrDefault) {
    const AudioOutputList list{{"default", "HDA Intel PCH: ALC257 Analog (hw:0,0)"}, "default"};
    EXPECT_EQ(AudioOutputName::lookup("", std::nullopt), std::nullopt) << "none until the list arrives";
    // An empty name asks for the system default, and the answer is the default's name from the
    // list. A non-empty name must match an entry exactly, including the part in brackets.
    EXPECT_EQ(AudioOutputName::lookup("", list), "default");
    EXPECT_EQ(AudioOutputName::lookup("HDA Intel PCH: ALC257 Analog (hw:0,0)", list),
              "HDA Intel PCH: ALC257 Analog (hw:0,0)");
    EXPECT_EQ(AudioOutputName::lookup("USB headset", list), std::nullopt) << "unknown even with a default";
    // A list that has arrived but names no default gives the same result as no list at all.
    EXPECT_EQ(AudioOutputName::lookup("", AudioOutputList{{}, std::nullopt}), std::nullopt);
}

} // namespace
} // namespace corvane::app
