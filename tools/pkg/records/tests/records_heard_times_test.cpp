/*
 * Checks the ring against a plain model and in one hand-worked case. The first test runs the same
 * random pushes and trims on a HeardTimes and a std::deque, comparing size and ends after each
 * step and the whole contents once per limit. Its trims never empty the ring, which the second
 * test covers.
 */
#include "pkg/records/HeardTimes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <random>
#include <vector>

namespace corvane::tools::records {
namespace {

WallTime at(int64_t s) {
    return WallTime(std::chrono::seconds(s));
}

std::vector<WallTime> contents(const HeardTimes& ring) {
    std::vector<WallTime> out;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        out.push_back(ring[i]);
    }
    return out;
}

// The ring against a deque trimmed the plain way, through growth, wrapping and trims that leave the
// oldest time anywhere in the storage; limits that are and are not powers of two.
TEST(HeardTimes, KeepsWhatATrimmedDequeKeeps) {
    for (const std::size_t limit :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{100}, std::size_t{1024}}) {
        // Seeding with the limit makes a failure repeat with the same steps.
        std::mt19937 random(static_cast<unsigned>(limit));
        HeardTimes ring(limit);
        std::deque<WallTime> model;
        int64_t clock = 0;
        for (int step = 0; step < 5000; ++step) {
            if (random() % 7 == 0) {
                // The cutoff lies 0 to 3 * limit + 1 seconds behind the clock, so never past the
                // newest time: some trims remove nothing, others may leave just the newest.
                const WallTime cutoff = at(clock - static_cast<int64_t>(random() % (3 * limit + 2)));
                ring.dropBefore(cutoff);
                while (!model.empty() && model.front() < cutoff) {
                    model.pop_front();
                }
            } else {
                clock += static_cast<int64_t>(random() % 3); // equal times too
                ring.push(at(clock));
                model.push_back(at(clock));
                if (model.size() > limit) {
                    model.pop_front();
                }
            }
            ASSERT_EQ(ring.size(), model.size()) << "limit " << limit << " step " << step;
            if (!model.empty()) {
                ASSERT_EQ(ring.front(), model.front()) << "limit " << limit << " step " << step;
                ASSERT_EQ(ring.back(), model.back()) << "limit " << limit << " step " << step;
            }
        }
        EXPECT_EQ(contents(ring), std::vector<WallTime>(model.begin(), model.end())) << "limit " << limit;
        // Taken from the model's own times, so the cutoff hits a stored time exactly and since()
        // has to include it and its equals.
        const WallTime middle = model.empty() ? at(0) : model[model.size() / 2];
        std::vector<WallTime> since;
        for (const WallTime t : model) {
            if (t >= middle) {
                since.push_back(t);
            }
        }
        EXPECT_EQ(ring.since(middle), since) << "limit " << limit;
    }
}

TEST(HeardTimes, TrimmingToNothingAndRefilling) {
    HeardTimes ring(4);
    // Six pushes into four slots leave 2 to 5 with the head at slot 2, so the trim and refill
    // start from a wrapped ring.
    for (int64_t s = 0; s < 6; ++s) {
        ring.push(at(s));
    }
    ring.dropBefore(at(100));
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(ring.since(at(0)).empty());
    ring.push(at(200));
    ring.push(at(201));
    EXPECT_EQ(contents(ring), (std::vector<WallTime>{at(200), at(201)}));
    ring.dropBefore(at(0)); // nothing older
    EXPECT_EQ(ring.size(), 2u);
}

} // namespace
} // namespace corvane::tools::records
