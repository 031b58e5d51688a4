/*
 * Pins the abstract interfaces and tap numbers at compile time, then checks a subscription's
 * defaults and that changing any one of the five listed fields makes it unequal.
 */
#include "EngineCore/AudioSink.hpp"
#include "EngineCore/SpectrumLadder.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

namespace corvane::engine {
namespace {

static_assert(std::is_abstract_v<AudioSink>);
static_assert(std::is_abstract_v<SpectrumSink>);
static_assert(std::is_abstract_v<SpectrumLadder>);
static_assert(static_cast<int>(AudioTap::audio) == 0 && static_cast<int>(AudioTap::demod) == 1);

TEST(SpectrumContractsTest, SubscriptionDefaultsAndEquality) {
    SpectrumSubscription s;
    s.actualBins = 1024;
    s.actualRate = 10;
    EXPECT_EQ(s.accumulation, SpectrumAccumulation::snapshot);
    EXPECT_EQ(s.looksPerRow, 1);

    SpectrumSubscription same = s;
    EXPECT_EQ(s, same);
    EXPECT_EQ(std::hash<SpectrumSubscription>{}(s), std::hash<SpectrumSubscription>{}(same));
    // The unary plus turns each lambda into a plain function pointer; without it the lambdas have
    // different types and the braced list has no common element type. A field added to the
    // equality needs an entry here, since the other entries would not notice it being ignored.
    for (auto change : {+[](SpectrumSubscription& x) { x.id = StreamID(); },
                        +[](SpectrumSubscription& x) { x.actualBins = 2048; },
                        +[](SpectrumSubscription& x) { x.actualRate = 20; },
                        +[](SpectrumSubscription& x) { x.accumulation = SpectrumAccumulation::max; },
                        +[](SpectrumSubscription& x) { x.looksPerRow = 64; }}) {
        SpectrumSubscription other = s;
        change(other);
        EXPECT_NE(s, other);
    }
    const std::unordered_set<SpectrumSubscription> set = {s, same};
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
} // namespace corvane::engine
