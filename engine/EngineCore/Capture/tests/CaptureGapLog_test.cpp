/*
 * Feeds losses and deliveries to a CaptureGapLog and checks which gaps become readable. A loss
 * stays open and can grow until a delivery, or a loss elsewhere, publishes it. A reader asks from
 * a cursor, the number of the next gap it wants, and gets the following cursor back in `next`.
 */
#include "EngineCore/Capture/CaptureGapLog.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace corvane::engine {
namespace {

using Gaps = std::vector<CaptureGap>;

TEST(CaptureGapLog, LossesMergeWhileTheyContinueTheOpenGap) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> losses;
        bool deliveredAfter;
        Gaps published;
    };
    // Losses are (first sample, count) pairs. After (1000, 500) a loss at 1500 continues the gap
    // and one at 3000 does not; a loss of zero samples at 1200 does not close it either.
    const std::vector<Case> cases = {
        {"continuing losses merge", {{1000, 500}, {1500, 200}}, false, {}},
        {"merged gap published on delivery", {{1000, 500}, {1500, 200}}, true, {{1000, 700}}},
        {"a loss elsewhere publishes the open gap", {{1000, 500}, {3000, 100}}, false, {{1000, 500}}},
        {"and then the second", {{1000, 500}, {3000, 100}}, true, {{1000, 500}, {3000, 100}}},
        {"zero samples change nothing", {{1000, 0}}, true, {}},
        {"zero samples keep the open gap", {{1000, 500}, {1200, 0}, {1500, 10}}, true, {{1000, 510}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureGapLog log;
        for (auto [from, samples] : c.losses) {
            log.dropped(from, samples);
        }
        if (c.deliveredAfter) {
            log.delivered();
            log.delivered(); // nothing open any more: no effect
        }
        const auto read = log.read(0);
        EXPECT_EQ(read.gaps, c.published);
        EXPECT_EQ(read.next, c.published.size());
        EXPECT_EQ(read.missed, 0u);
        EXPECT_EQ(log.count(), c.published.size());
    }
}

TEST(CaptureGapLog, AReaderMoreThan64GapsBehindLearnsHowManyItMissed) {
    CaptureGapLog log;
    for (std::uint64_t k = 0; k < 70; ++k) {
        log.dropped(k * 100, k + 1);
        log.delivered();
    }
    const auto read = log.read(0);
    ASSERT_EQ(read.gaps.size(), 64u);
    // Gap k is (k * 100, k + 1). With 64 kept out of 0 to 69, the first six are gone and gap 6 is
    // the oldest left.
    EXPECT_EQ(read.gaps.front(), (CaptureGap{600, 7}));
    EXPECT_EQ(read.gaps.back(), (CaptureGap{6900, 70}));
    EXPECT_EQ(read.next, 70u);
    EXPECT_EQ(read.missed, 6u);

    const auto tail = log.read(68);
    EXPECT_EQ(tail.gaps, (Gaps{{6800, 69}, {6900, 70}}));
    // A cursor at or past the end gets nothing and comes back as 70, so the next gap published
    // will not be passed over.
    for (std::uint64_t cursor : {70, 71, 1000}) {
        const auto beyond = log.read(cursor);
        EXPECT_TRUE(beyond.gaps.empty());
        EXPECT_EQ(beyond.next, 70u);
        EXPECT_EQ(beyond.missed, 0u);
    }
}

TEST(CaptureGap, ValueSemantics) {
    const CaptureGap gap{1000, 700};
    // One past the last lost sample, 1699.
    EXPECT_EQ(gap.toSample(), 1700u);
    EXPECT_NE(gap, (CaptureGap{1000, 701}));
    // The duplicate collapses; the same two numbers swapped are a different gap.
    std::unordered_set<CaptureGap> set{gap, gap, CaptureGap{700, 1000}};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace corvane::engine
