/*
 * Checks how hits from a sweep are turned into short identifiers. A text is reduced to lowercase
 * letters, digits and hyphens, and a hit uses its name or, without one, its frequency as that
 * text. Because clashes are numbered, a hit's slug depends on the whole list it belongs to, and
 * the list form and the single-hit form must agree.
 */
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

SweepHit hit(uint64_t hz, std::optional<std::string> name = std::nullopt,
             std::optional<uint64_t> channelHz = std::nullopt) {
    SweepHit h;
    h.hz = hz;
    h.name = std::move(name);
    h.channelHz = channelHz;
    return h;
}

TEST(ViewIdentifierSlugTest, Texts) {
    // A run of other characters becomes one hyphen, and none is left at either end. The accented
    // letter counts as such a character, and a text with nothing usable gives an underscore.
    const struct {
        const char* text;
        const char* slug;
    } cases[] = {
        {"Hello, World!", "hello-world"}, {"  CH 16 (Marine) ", "ch-16-marine"}, {"!!!", "_"}, {"", "_"},
        {"Caf\u00e9 2", "caf-2"},         {"145.500 MHz", "145-500-mhz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewIdentifier::slug(c.text), c.slug) << c.text;
    }
}

TEST(ViewIdentifierSlugTest, Hits) {
    const std::vector<SweepHit> towers{hit(300'000'000, "Tower"), hit(100'000'000, "Tower"),
                                       hit(200'000'000, "Tower"), hit(150'000'000, "Base")};
    // Numbers follow frequency and not position: 100 MHz gets the bare name, 200 MHz the 2 and 300
    // MHz the 3. The result keeps the order of the input.
    const std::vector<std::string> expected{"tower-3", "tower", "tower-2", "base"};
    EXPECT_EQ(ViewIdentifier::hitSlugs(towers), expected);
    for (std::size_t i = 0; i < towers.size(); ++i) {
        EXPECT_EQ(ViewIdentifier::hitSlug(towers[i], towers), expected[i]);
    }

    // Hits at the same frequency share one slug. The largest value is 18446744073.709551615 GHz,
    // which rounds to .710 without overflowing.
    const struct {
        std::vector<SweepHit> hits;
        std::vector<std::string> slugs;
    } cases[] = {
        {{hit(999'000'000, "Tower")}, {"tower"}},
        {{hit(145'499'950)}, {"145-500-mhz"}},
        {{hit(145'499'949)}, {"145-500-mhz"}},
        {{hit(145'500'000), hit(145'500'100)}, {"145-500-mhz", "145-500-mhz-2"}},
        {{hit(145'500'100), hit(145'500'000)}, {"145-500-mhz-2", "145-500-mhz"}},
        {{hit(156'800'000, "Tower"), hit(156'800'000, "Tower")}, {"tower", "tower"}},
        {{hit(162'550'010, std::nullopt, 162'550'000)}, {"162-550-mhz"}},
        {{hit(1'000'000), hit(2'000'000), hit(3'000'000, "Solo")}, {"1-000-mhz", "2-000-mhz", "solo"}},
        {{hit(UINT64_MAX)}, {"18446744073-710-ghz"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewIdentifier::hitSlugs(c.hits), c.slugs);
        for (std::size_t i = 0; i < c.hits.size(); ++i) {
            EXPECT_EQ(ViewIdentifier::hitSlug(c.hits[i], c.hits), c.slugs[i]);
        }
    }
}

} // namespace
} // namespace corvane::app
