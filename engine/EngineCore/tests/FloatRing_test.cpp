#include "EngineCore/FloatRing.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace corvane::engine {
namespace {

std::vector<float> ramp(int n, float first) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(FloatRing, AFullRingKeepsTheFirstFloatsOfAPushAndCountsTheRest) {
    FloatRing ring(10);
    EXPECT_EQ(ring.push(ramp(8, 0)), 8);
    EXPECT_EQ(ring.push(ramp(5, 100)), 2);
    EXPECT_EQ(ring.dropped(), 3);
    EXPECT_EQ(ring.available(), 10);
    EXPECT_EQ(ring.free(), 0);
    std::vector<float> out(10);
    EXPECT_EQ(ring.pop(out), 10);
    EXPECT_EQ(out[8], 100.0f);
    EXPECT_EQ(out[9], 101.0f);
    EXPECT_EQ(ring.capacity(), 10);
}

TEST(FloatRing, WrapsAroundTheEndOfItsStorage) {
    FloatRing ring(8);
    std::vector<float> out(10);
    ring.push(ramp(5, 0));
    EXPECT_EQ(ring.pop(out), 5);
    EXPECT_EQ(ring.push(ramp(6, 10)), 6); // elements 5, 6, 7, 0, 1, 2
    EXPECT_EQ(ring.pop(out), 6);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), ramp(6, 10));
    EXPECT_EQ(ring.dropped(), 0);
}

TEST(FloatRing, FlushDiscardsOnTheNextPop) {
    FloatRing ring(16);
    std::vector<float> out(16);
    ring.push(ramp(4, 0));
    ring.requestFlush();
    EXPECT_EQ(ring.pop(out), 0);
    ring.push(ramp(3, 50));
    EXPECT_EQ(ring.pop(out), 3);
    EXPECT_EQ(out[0], 50.0f);

    // A pop with no room returns 0 and leaves a pending flush for the next real pop.
    ring.push(ramp(2, 0));
    ring.requestFlush();
    EXPECT_EQ(ring.pop(std::span<float>(out.data(), 0)), 0);
    EXPECT_EQ(ring.available(), 2);
    EXPECT_EQ(ring.pop(out), 0);
    EXPECT_EQ(ring.available(), 0);

    // Floats pushed between the request and the pop that acts on it are kept: a consumer that waits
    // for a full batch must not lose the first values of a restarted stream.
    ring.push(ramp(4, 0));
    ring.requestFlush();
    ring.push(ramp(3, 70));
    EXPECT_EQ(ring.pop(out), 0);
    EXPECT_EQ(ring.available(), 3);
    EXPECT_EQ(ring.pop(out), 3);
    EXPECT_EQ(out[0], 70.0f);

    ring.push(ramp(5, 0));
    ring.clear();
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.pop(out), 0);
}

TEST(FloatRing, EmptyPushesAndPopsChangeNothing) {
    FloatRing ring(4);
    EXPECT_EQ(ring.push({}), 0);
    EXPECT_EQ(ring.push(std::span<const float>(static_cast<const float*>(nullptr), 0)), 0);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.dropped(), 0);
    std::vector<float> out(4);
    EXPECT_EQ(ring.pop(out), 0);
}

TEST(FloatRingDeathTest, ZeroCapacityIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FloatRing(0), "capacity");
}

} // namespace
} // namespace corvane::engine
