// Its own program: AllocationCounter.hpp replaces the global operator new to count allocations per thread.
#include "EngineCore/Capture/CaptureDSPCore.hpp"

#include "CaptureTestSupport.hpp"

#include "EngineCore/tests/support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::engine {
namespace {

using testing::allocationsOnThisThread;
using testing::drain;
using testing::makeCore;
using testing::RawBlock;

TEST(CaptureDSPCoreAllocation, DeliverAllocatesNothingAfterWarmUp) {
    auto core = makeCore(2'400'000);
    const CaptureID radio;
    std::vector<RawBlock> blocks;
    for (SampleFormat format :
         {SampleFormat::cu8, SampleFormat::cs8, SampleFormat::cs16, SampleFormat::cf32, SampleFormat::f32}) {
        blocks.emplace_back(format, 40000);
    }
    std::uint64_t radioIndex = 0;
    std::int64_t during = 0;
    auto deliverAll = [&] {
        for (RawBlock& block : blocks) {
            const std::int64_t before = allocationsOnThisThread();
            core->deliver(block.buffer(), SampleTime{radio, radioIndex});
            during += allocationsOnThisThread() - before;
            radioIndex += 40000;
        }
    };
    deliverAll(); // warm-up: the first calls on this thread
    drain(core->ring());
    during = 0;

    for (int round = 0; round < 8; ++round) {
        core->expectNewAnchor(); // anchors and their stream
        deliverAll();            // 12 ring slots a round: the ring fills, overruns and gaps follow
        if (round == 6) {
            drain(core->ring());
        }
    }
    EXPECT_EQ(during, 0);
    const std::int64_t probe = allocationsOnThisThread(); // the counter sees allocations at all
    auto counted = std::make_unique<int>(1);
    EXPECT_GT(allocationsOnThisThread(), probe);
    EXPECT_GT(core->stats().overruns, 0);
    EXPECT_GT(core->gaps()->count(), 0u);
}

} // namespace
} // namespace corvane::engine
