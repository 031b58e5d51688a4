#include "EngineCore/FloatRing.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane::engine {
namespace {

// A producer pushing a counting sequence in uneven pieces (sending again what a full ring dropped)
// and a consumer popping it: the consumer gets the whole sequence, in order.
TEST(FloatRingConcurrency, ProducerAndConsumerKeepTheStreamInOrder) {
    FloatRing ring(257);
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        std::vector<float> piece(61);
        int next = 0;
        while (next < kTotal) {
            const int n = std::min<int>(1 + next % 61, kTotal - next);
            for (int i = 0; i < n; ++i) {
                piece[i] = static_cast<float>(next + i);
            }
            next += static_cast<int>(ring.push(std::span<const float>(piece.data(), n)));
            if (ring.free() == 0) {
                std::this_thread::yield();
            }
        }
    });
    std::vector<float> out(97);
    float expected = 0.0f;
    bool ordered = true;
    while (expected < kTotal) {
        const int64_t n = ring.pop(out);
        for (int64_t i = 0; i < n; ++i) {
            ordered = ordered && out[i] == expected;
            expected += 1.0f;
        }
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(ring.available(), 0);
}

} // namespace
} // namespace corvane::engine
