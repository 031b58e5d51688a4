/*
 * Checks the integer hertz arithmetic that decides where a capture's centre goes, how much of its
 * span a channel can use, which sample rate to widen to and whether width or mode is written
 * first. The tests share no state: they call CaptureCentring directly, with ranges and bands built
 * by two small helpers. Many expected values come from half the span, 1,200,000 Hz at a rate of
 * 2,400,000, less the channel's width. The last test covers the step from unsigned to signed that
 * comes before this arithmetic.
 */
#include "CorvaneClient/Plan/CaptureCentring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::app {
namespace capture_centring_tests {

namespace v1 = corvane::v1;
using Ranges = CaptureCentring::Ranges;

// Pairs are low then high in hertz. Their order is kept, which matters to clampCentre: it falls
// back to the first range.
Ranges ranges(std::initializer_list<std::pair<uint64_t, uint64_t>> list) {
    Ranges out;
    for (const auto& [lo, hi] : list) {
        v1::FrequencyRange* r = out.Add();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
    }
    return out;
}

Band band(uint64_t lo, uint64_t hi, uint32_t width) {
    Band b;
    b.name = "Test";
    b.minHz = lo;
    b.maxHz = hi;
    b.bandwidthHz = width;
    return b;
}

TEST(CaptureCentringTest, ClampCentreKeepsTheSpanInsideARange) {
    const Ranges rtl = ranges({{24'000'000, 1'766'000'000}});
    struct Case {
        const char* what;
        int64_t centre;
        // A pointer, so the Ranges objects are declared ahead of the table and must outlive it.
        const Ranges* in;
        int64_t want;
    };
    const Ranges narrow = ranges({{0, 1'000'000}});
    const Ranges none;
    const Ranges two = ranges({{24'000'000, 30'000'000}, {100'000'000, 200'000'000}});
    // With half the span at 1.2 MHz, the range from 24 to 1766 MHz allows centres from 25.2 to
    // 1764.8 MHz. 100.5 MHz lies in the second range of two and is raised to 100 + 1.2 = 101.2
    // MHz, not pulled back to the first.
    const Case cases[] = {
        {"near the low edge", 24'500'000, &rtl, 25'200'000},
        {"near the high edge", 1'765'500'000, &rtl, 1'764'800'000},
        {"no range qualifies: the first", 10'000'000, &rtl, 25'200'000},
        {"inside stays", 146'000'000, &rtl, 146'000'000},
        {"a range narrower than the span", 500'000, &narrow, 500'000},
        {"the second range qualifies", 100'500'000, &two, 101'200'000},
        {"no ranges: unchanged", 5, &none, 5},
        {"no ranges: not below 0", -5, &none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CaptureCentring::clampCentre(c.centre, 2'400'000, *c.in), c.want);
    }
}

TEST(CaptureCentringTest, CaptureCentreCoversTheTargetInsideTheBand) {
    const Ranges rtl = ranges({{24'000'000, 1'766'000'000}});
    struct Case {
        const char* what;
        Band b;
        uint64_t hz;
        uint64_t rate;
        int64_t want;
    };
    // In 144 to 148 MHz the centre may run from 145.2 to 146.8 MHz: a target at 144.1 gives 145.2,
    // one at 146.52 is its own centre. The 200 kHz band is narrower than the capture, so the
    // target no longer matters and the middle, 446.1 MHz, is taken.
    const Case cases[] = {
        {"2 m at its low end: the capture's edge on the band's", band(144'000'000, 148'000'000, 12'500), 144'100'000,
         2'400'000, 145'200'000},
        {"2 m in the middle: on the target", band(144'000'000, 148'000'000, 12'500), 146'520'000, 2'400'000,
         146'520'000},
        {"FM broadcast low", band(87'500'000, 108'000'000, 200'000), 88'100'000, 2'400'000, 88'700'000},
        {"a band the rate holds: its middle", band(446'000'000, 446'200'000, 12'500), 446'150'000, 2'400'000,
         446'100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CaptureCentring::captureCentre(c.b, c.hz, c.rate, rtl), c.want);
    }
}

TEST(CaptureCentringTest, PlacedCentreKeepsTheWidthClearAndTheUpperLimitWins) {
    const Ranges none;
    // Preferred far below: raised to hz - half + width.
    EXPECT_EQ(CaptureCentring::placedCentre(90'000'000, 100'000'000, 1'000'000, 12'500, none), 99'512'500);
    // Preferred far above: lowered to hz + half - width.
    EXPECT_EQ(CaptureCentring::placedCentre(110'000'000, 100'000'000, 1'000'000, 12'500, none), 100'487'500);
    // A rate below twice the width: the limits cross, the upper one wins.
    EXPECT_EQ(CaptureCentring::placedCentre(0, 100'000'000, 100'000, 200'000, none), 99'850'000);
}

TEST(CaptureCentringTest, UsablePartAndThreeEighthsPlacement) {
    // 2.4 MHz around 100 MHz, 12.5 kHz wide: usable 98.8125 ... 101.1875 MHz, both ends included.
    const auto part = CaptureCentring::usable(100'000'000, 2'400'000, 12'500);
    EXPECT_EQ(part.low, 98'812'500);
    EXPECT_EQ(part.high, 101'187'500);
    EXPECT_TRUE(part.holds(101'187'500));
    EXPECT_FALSE(part.holds(101'187'501));
    struct Case {
        const char* what;
        int64_t target;
        int64_t centre;
    };
    // Three eighths of 2,400,000 is 900,000. The first target is 1 Hz above the usable part and
    // gets a centre 900,000 below itself; the second lies under the part and gets one 900,000
    // above.
    const Case cases[] = {
        {"up: the target three eighths above the centre", 101'187'501, 100'287'501},
        {"down: three eighths below", 98'000'000, 98'900'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CaptureCentring::placedAround(c.target, part, 2'400'000), c.centre);
    }
    // A channel wider than half the span: nothing is usable; at or above low moves up.
    const auto wide = CaptureCentring::usable(100'000'000, 240'000, 200'000);
    // 120,000 - 200,000 is negative, which puts low at 100,080,000 and high at 99,920,000. Crossed
    // limits must still give a direction, so the side of low decides it.
    EXPECT_GT(wide.low, wide.high);
    EXPECT_EQ(CaptureCentring::placedAround(wide.low, wide, 240'000), wide.low - 90'000);
    EXPECT_EQ(CaptureCentring::placedAround(wide.low - 1, wide, 240'000), wide.low - 1 + 90'000);
    // A drag past an edge pans one eighth towards the pointer.
    EXPECT_EQ(CaptureCentring::pannedFrom(100'000'000, 101'500'000, part, 2'400'000), 100'300'000);
    // An eighth of the span is 300,000 Hz. This pointer is further past its edge than the one
    // above, yet the step is the same.
    EXPECT_EQ(CaptureCentring::pannedFrom(100'000'000, 98'000'000, part, 2'400'000), 99'700'000);
}

TEST(CaptureCentringTest, StationWindowIsAtMostFortyPercentOfTheSpan) {
    struct Case {
        uint64_t span;
        uint32_t width;
        int64_t window;
    };
    const Case cases[] = {
        {2'400'000, 12'500, 960'000},   // 40 %, under half - width = 1,187,500
        {2'400'000, 500'000, 700'000},  // half - width
        {240'000, 200'000, 0},          // half - width negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureCentring::stationWindow(c.span, c.width), c.window) << c.span << " " << c.width;
    }
}

TEST(CaptureCentringTest, TheWideningPick) {
    const std::vector<uint64_t> rates = {240'000, 1'024'000, 2'400'000};
    struct Case {
        const char* what;
        uint32_t width;
        uint64_t current;
        std::vector<uint64_t> rates;
        std::optional<uint64_t> pick;
    };
    // A pick must be above the current rate, otherwise there is none. When no listed rate is
    // enough, the largest is still taken if it widens the capture: 1,024,000 goes to 2,400,000.
    const Case cases[] = {
        {"200 kHz needs 250 kS/s: the smallest enough", 200'000, 240'000, rates, 1'024'000},
        {"already wide enough", 12'500, 240'000, rates, std::nullopt},
        {"nothing is enough: the largest", 3'000'000, 1'024'000, rates, 2'400'000},
        {"the largest is no wider", 200'000, 240'000, {240'000}, std::nullopt},
        {"no rates listed", 200'000, 240'000, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CaptureCentring::widenedRate(c.width, c.current, c.rates), c.pick);
    }
}

TEST(CaptureCentringTest, ANarrowingModeChangeWritesTheWidthFirst) {
    using Order = CaptureCentring::Order;
    struct Case {
        uint32_t to;
        uint32_t from;
        Order first;
        const char* words;
    };
    // A strictly narrower target puts the width first; an equal width is treated like a wider one.
    const Case cases[] = {
        {2'800, 200'000, Order::widthFirst, "width first"},
        {200'000, 12'500, Order::modeFirst, "mode first"},
        {12'500, 12'500, Order::modeFirst, "mode first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureCentring::firstOrder(c.to, c.from), c.first);
        EXPECT_STREQ(CaptureCentring::words(c.first), c.words);
        EXPECT_NE(CaptureCentring::other(c.first), c.first);
    }
}

// Targets come from bookmark files and the assistant too: nothing at 2^63 and above reaches the
// signed arithmetic.
TEST(CaptureCentringTest, UnsignedFrequenciesAreCheckedBeforeTheyTurnSigned) {
    // Held unsigned so that top + 1 is 2^63 and not a signed overflow.
    constexpr uint64_t top = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(CaptureCentring::signedHz(0), 0);
    EXPECT_EQ(CaptureCentring::signedHz(top), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(CaptureCentring::signedHz(top + 1), std::nullopt);
    EXPECT_EQ(CaptureCentring::signedHz(std::numeric_limits<uint64_t>::max()), std::nullopt);
    // The higher range is listed first, so going by the last one would give 4,200,000. The right
    // limit is 1,766,000,000 plus half the span.
    const Ranges rtl = ranges({{24'000'000, 1'766'000'000}, {2'000'000, 3'000'000}});
    EXPECT_EQ(CaptureCentring::highestTarget(rtl, 2'400'000), 1'767'200'000);
    EXPECT_EQ(CaptureCentring::highestTarget(Ranges(), 2'400'000), std::numeric_limits<int64_t>::max());
    // A range at the top of the unsigned scale saturates instead of wrapping.
    EXPECT_EQ(CaptureCentring::highestTarget(ranges({{0, std::numeric_limits<uint64_t>::max()}}), 2'400'000),
              std::numeric_limits<int64_t>::max());
}

} // namespace capture_centring_tests
} // namespace corvane::app
