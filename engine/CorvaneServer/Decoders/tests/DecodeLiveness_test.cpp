/*
 * Checks the status text DecodeLiveness builds from its record count and last record time, with
 * times passed in so that no test waits.
 */
#include "CorvaneServer/Decoders/DecodeLiveness.hpp"

#include <gtest/gtest.h>

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

TEST(DecodeLiveness, DetailCountsRecordsAndSaysHowLongAgoTheLastCame) {
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    struct Case {
        std::uint64_t records;
        std::optional<std::chrono::steady_clock::duration> ago;
        std::string detail;
    };
    // Both a count and a time are needed before records are mentioned. Ages under 2 s read as just
    // now, and longer ones drop the fraction: 12,700 ms gives 12 s.
    const Case cases[] = {
        {0, std::nullopt, "decoding with aprs: no records yet"},
        {0, 1s, "decoding with aprs: no records yet"},
        {3, std::nullopt, "decoding with aprs: no records yet"},
        {1, 0s, "decoding with aprs: 1 record, last just now"},
        {1, 1900ms, "decoding with aprs: 1 record, last just now"},
        {2, 2000ms, "decoding with aprs: 2 records, last 2 s ago"},
        {3, 12700ms, "decoding with aprs: 3 records, last 12 s ago"},
    };
    for (const Case& c : cases) {
        DecodeLiveness liveness;
        liveness.records = c.records;
        if (c.ago)
            liveness.lastRecord = t0;
        // Without an age, the text is asked for at t0 itself.
        EXPECT_EQ(liveness.detail("aprs", t0 + c.ago.value_or(0s)), c.detail);
    }
}

} // namespace
} // namespace corvane::server
