/*
 * Makes ULIDs on four threads at once and checks that each thread sees strictly increasing values
 * and that none repeats across threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unordered_set>
#include <vector>

#include "EngineCore/ULID.hpp"

namespace corvane::engine {
namespace {

TEST(ULIDGenerator, SharedGeneratorIsStrictlyIncreasingAcrossThreads) {
    constexpr int perThread = 2000;
    std::vector<ULID> made[4];
    {
        std::vector<std::jthread> threads;
        for (auto& list : made)
            threads.emplace_back([&list] {
                for (int i = 0; i < perThread; ++i)
                    list.push_back(ULID());
            });
    }
    std::vector<ULID> all;
    for (auto& list : made) {
        // is_sorted accepts equal neighbours, so the adjacent_find below is what makes the order
        // strict.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
        all.insert(all.end(), list.begin(), list.end());
    }
    std::unordered_set<ULID> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size());
    // Read after the threads have joined, so the first ULID cannot carry a later time; the minute
    // is a generous lower bound.
    const auto nowMs = ULIDGenerator::clockMs();
    EXPECT_LE(all.front().timestampMs(), nowMs);
    EXPECT_GT(all.front().timestampMs(), nowMs - 60'000);
}

} // namespace
} // namespace corvane::engine
