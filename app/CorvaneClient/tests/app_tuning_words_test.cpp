/*
 * Checks how a frequency turns into words and how names and sweep hits turn into identifiers for
 * views. Frequency words come first because a hit without a name takes its slug from its
 * frequency. The slugs of a whole hit list must differ from one another, which the last test
 * checks on one list.
 */
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::app {
namespace tuning_words {
namespace {

TEST(app_tuning_words, MegahertzWithoutTrailingZeros) {
    ASSERT_TRUE(testing::kLocaleSet);
    // At most four decimals are kept, so 146,512,550 Hz rounds up to 146.5126, and trailing zeros
    // go.
    const struct {
        uint64_t hz;
        const char* words;
    } cases[] = {{145'000'000, "145"}, {145'525'000, "145.525"}, {146'512'500, "146.5125"},
                 {146'512'550, "146.5126"}, {500'000, "0.5"}, {0, "0"}, {6'000'000'000, "6000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Frequency::mhz(c.hz), c.words) << c.hz;
    }
}

TEST(app_tuning_words, SlugsAndTheirNumbers) {
    // Letters are lowered and each run of other characters becomes one hyphen, trimmed at the
    // ends. Non-ASCII letters count as separators, and text with nothing left gives "_".
    const struct {
        const char* text;
        const char* slug;
    } cases[] = {{"Rptr 1", "rptr-1"}, {"rptr-1", "rptr-1"}, {"  NOAA  weather!", "noaa-weather"}, {"***", "_"},
                 {"", "_"}, {"Ærø 2m", "r-2m"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ViewIdentifier::slug(c.text), c.slug) << c.text;
    }
    // The second argument counts from zero: 0 adds no suffix and 1 adds "-2".
    EXPECT_EQ(ViewIdentifier::numbered("repeater", 0), "repeater");
    EXPECT_EQ(ViewIdentifier::numbered("repeater", 1), "repeater-2");
    EXPECT_EQ(ViewIdentifier::numbered("repeater", 2), "repeater-3");
}

TEST(app_tuning_words, HitSlugsNumberTheHigherOfTwoAlikeHits) {
    ASSERT_TRUE(testing::kLocaleSet);
    auto hit = [](uint64_t hz, std::optional<std::string> name = std::nullopt) {
        SweepHit h;
        h.hz = hz;
        h.name = std::move(name);
        if (h.name) {
            h.channelHz = hz;
        }
        return h;
    };
    // In the scan's order (strongest first), not by frequency.
    const std::vector<SweepHit> hits = {hit(146'520'000, "calling"), hit(144'390'000, "aprs"), hit(145'500'000),
                                        hit(144'800'000, "Calling"), hit(145'500'040)};
    // The lower frequency keeps the plain slug: 144.8 MHz is "calling", so 146.52 MHz gets "-2"
    // although it comes first in the list.
    EXPECT_EQ(ViewIdentifier::hitSlug(hits[0], hits), "calling-2");
    EXPECT_EQ(ViewIdentifier::hitSlug(hits[1], hits), "aprs");
    EXPECT_EQ(ViewIdentifier::hitSlug(hits[2], hits), "145-500-mhz");
    EXPECT_EQ(ViewIdentifier::hitSlug(hits[3], hits), "calling");
    EXPECT_EQ(ViewIdentifier::hitSlug(hits[4], hits), "145-500-mhz-2") << "rounded to 100 Hz, the same words";
}

} // namespace
} // namespace tuning_words
} // namespace corvane::app
