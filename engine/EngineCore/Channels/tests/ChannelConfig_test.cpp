/*
 * Pins down the defaults of a channel configuration and the agreement between its equality and its
 * hash. Both tests start from base(), and the second applies a table of small changes to two fresh
 * copies before comparing them.
 */
#include "EngineCore/Channels/ChannelConfig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace corvane::engine {
namespace {

ChannelConfig base() {
    // Sets three fields only; the others take the defaults that the first test checks.
    return ChannelConfig{.offsetHz = 25000, .bandwidthHz = 12500, .mode = DemodMode::nfm};
}

std::size_t hashOf(const ChannelConfig& config) {
    return std::hash<ChannelConfig>{}(config);
}

TEST(ChannelConfig, DefaultsOfTheRequiredFieldsOnly) {
    const ChannelConfig config = base();
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this default.
    EXPECT_TRUE(std::isnan(config.squelchDB));
    EXPECT_EQ(config.agc, GainMode::automatic);
    EXPECT_FALSE(config.persistent);
    EXPECT_FALSE(config.requiredHz.has_value());
    EXPECT_FALSE(config.subAudibleDetect);
}

TEST(ChannelConfig, EqualityAndHashing) {
    const double quietNaN = std::numeric_limits<double>::quiet_NaN();
    // A second NaN with a different bit pattern: a hash over the raw bits would tell it from the
    // first.
    const double otherNaN = std::bit_cast<double>(std::uint64_t{0xfff8'0000'dead'beefULL});
    ASSERT_TRUE(std::isnan(otherNaN));
    struct Case {
        const char* name;
        void (*left)(ChannelConfig&);
        void (*right)(ChannelConfig&);
        bool equal;
    };
    // Static, because the table holds plain function pointers and a lambda that captures locals
    // does not convert to one.
    static double nanA, nanB;
    nanA = quietNaN;
    nanB = otherNaN;
    // The equal cases are those where a plain approach goes wrong: NaN differs from NaN under ==,
    // -0 and +0 are equal but have different bits, and subAudibleDetect must stay out of the hash
    // as well as the comparison.
    const Case cases[] = {
        {"NaN thresholds of different bits", [](ChannelConfig& c) { c.squelchDB = nanA; },
         [](ChannelConfig& c) { c.squelchDB = nanB; }, true},
        {"-0 and +0", [](ChannelConfig& c) { c.squelchDB = -0.0; },
         [](ChannelConfig& c) { c.squelchDB = 0.0; }, true},
        {"subAudibleDetect is ignored", [](ChannelConfig&) {},
         [](ChannelConfig& c) { c.subAudibleDetect = true; }, true},
        {"-40 against NaN", [](ChannelConfig& c) { c.squelchDB = -40; }, [](ChannelConfig&) {}, false},
        {"requiredHz absent against 0", [](ChannelConfig&) {}, [](ChannelConfig& c) { c.requiredHz = 0; },
         false},
        {"requiredHz 0 and 0", [](ChannelConfig& c) { c.requiredHz = 0; },
         [](ChannelConfig& c) { c.requiredHz = 0; }, true},
        {"offset", [](ChannelConfig&) {}, [](ChannelConfig& c) { c.offsetHz = -25000; }, false},
        {"mode", [](ChannelConfig&) {}, [](ChannelConfig& c) { c.mode = DemodMode::am; }, false},
        {"agc", [](ChannelConfig&) {}, [](ChannelConfig& c) { c.agc = GainMode::manual; }, false},
        {"persistent", [](ChannelConfig&) {}, [](ChannelConfig& c) { c.persistent = true; }, false},
    };
    for (const Case& c : cases) {
        ChannelConfig a = base(), b = base();
        c.left(a);
        c.right(b);
        EXPECT_EQ(a == b, c.equal) << c.name;
        // Compared both ways round, so an equality that depends on the order of its operands
        // fails.
        EXPECT_EQ(b == a, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(hashOf(a), hashOf(b)) << c.name;
        } else {
            // Stricter than std::hash demands, since unequal values may collide in general; these
            // particular pairs must not.
            EXPECT_NE(hashOf(a), hashOf(b)) << c.name;
        }
    }
}

} // namespace
} // namespace corvane::engine
