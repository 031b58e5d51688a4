// Its own program: AllocationCounter.hpp replaces the global operator new to count allocations per thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneServer/WriteCoalescer.hpp"
#include "EngineCore/tests/support/AllocationCounter.hpp"

namespace {

namespace v1 = corvane::v1;
using corvane::engine::testing::allocationsOnThisThread;
using corvane::server::WriteCoalescer;

constexpr int kKinds = 5;
// Texts longer than any small-string buffer; kept as strings, since setting from a C string would build a
// temporary std::string each time.
const std::string kChannel = "chan_01JF3Z9K4Q8W2M6T0V5R7XBCDE";
const std::string kLNA = "LNA_ELEMENT_WITH_A_LONG_NAME";
const std::string kVGA = "VGA_ELEMENT_WITH_A_LONG_NAME";

// Fills a message with a write of one of five keys; on a message that last held the same key this
// only overwrites what is there.
void rewrite(v1::ParamWrite& write, int kind, int round) {
    write.set_tag(static_cast<std::uint64_t>(round));
    write.set_target_id(kChannel);
    switch (kind) {
    case 0:
        write.set_offset_hz(round);
        break;
    case 1:
        write.set_bandwidth_hz(12500);
        break;
    case 2:
        write.set_squelch_auto_db(-50);
        break;
    case 3:
        write.mutable_gain()->set_element(kLNA);
        write.mutable_gain()->set_db(round % 40);
        break;
    default:
        write.mutable_gain()->set_element(kVGA);
        write.mutable_gain()->set_auto_(true);
        break;
    }
}

TEST(WriteCoalescerAllocation, EnqueueAndFlushAllocateNothingOnceEveryKeyWasSeen) {
    std::uint64_t applied = 0;
    WriteCoalescer coalescer([&](const v1::ParamWrite&) { ++applied; }, [](const v1::WriteRejected&) {});
    // One reusable message per key, as a reader parsing into the same message each time would hold.
    std::vector<v1::ParamWrite> writes(kKinds);
    auto round = [&](int n) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            for (int kind = 0; kind < kKinds; ++kind) {
                rewrite(writes[kind], kind, n + repeat);
                coalescer.enqueue(std::move(writes[kind]));
            }
        }
        coalescer.flush();
    };
    // Each key's messages rotate between the caller, the pending slot and the batch: once all three
    // have held the key, nothing is left to allocate.
    for (int n = 0; n < 8; n += 2)
        round(n);
    applied = 0;

    std::int64_t before = allocationsOnThisThread();
    for (int n = 0; n < 1000; n += 2)
        round(n);
    EXPECT_EQ(allocationsOnThisThread() - before, 0);
    EXPECT_EQ(applied, 5u * 500u);
}

} // namespace
