/*
 * Checks what WriteCoalescer applies, rejects and counts, with a FakeStore standing in for the
 * engine. Some tests call enqueue() and flush() directly, so the batch boundaries are fixed and
 * exact results can be expected. Others hand run() a read function that returns false at the end
 * of the stream, and then look at the summary it answers. In each test the coalescer is made from
 * the store, so the store is declared first and outlives it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/FakeWriteStore.hpp"

namespace {

using namespace corvane::server::testing;

// A key is the target plus the kind of parameter, and for gain also the element, with case
// respected. A newer write takes over the place of the older one: offset 100, bandwidth 12500,
// offset 300 gives offset 300 first, then the bandwidth. Manual and automatic squelch share one
// key, so the later mode wins.
TEST(WriteCoalescer, OneBatchKeepsTheNewestWritePerKeyInFirstArrivalOrder) {
    struct Case {
        const char* name;
        std::vector<v1::ParamWrite> writes;
        std::vector<std::string> applied;
    };
    const std::vector<Case> cases = {
        {"offset A, bandwidth B, offset C",
         {offset("chan_1", 100), bandwidth("chan_1", 12500), offset("chan_1", 300)},
         {"chan_1 offset 300", "chan_1 bandwidth 12500"}},
        {"manual then automatic squelch",
         {squelch("chan_1", -40, false), squelch("chan_1", -55, true)},
         {"chan_1 auto squelch -55"}},
        {"automatic then manual squelch",
         {squelch("chan_1", -55, true), squelch("chan_1", -40, false)},
         {"chan_1 squelch -40"}},
        {"gain elements are separate keys, compared as written",
         {gain("cap_1", "LNA", 10), gain("cap_1", "VGA", 20), gain("cap_1", "lna", 30),
          gain("cap_1", "LNA", 16)},
         {"cap_1 gain LNA 16", "cap_1 gain VGA 20", "cap_1 gain lna 30"}},
        {"targets are separate keys",
         {offset("chan_1", 1), offset("chan_2", 2), offset("chan_1", 3)},
         {"chan_1 offset 3", "chan_2 offset 2"}},
    };
    for (const Case& c : cases) {
        FakeStore store;
        WriteCoalescer coalescer = store.coalescer();
        for (const auto& write : c.writes)
            coalescer.enqueue(write);
        coalescer.flush();
        EXPECT_EQ(describe(store.applied()), c.applied) << c.name;
        // Received counts the replaced writes too, while applied counts only those that survived:
        // 3 and 2 in the first case.
        EXPECT_EQ(coalescer.summary().writes_received(), c.writes.size()) << c.name;
        EXPECT_EQ(coalescer.summary().writes_applied(), c.applied.size()) << c.name;
        EXPECT_TRUE(store.rejected().empty()) << c.name;
    }
}

TEST(WriteCoalescer, RefusalsBecomeOneRejectionPerAppliedWrite) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer();
    coalescer.enqueue(offset("gone", 1, 5)); // replaced below: no event
    coalescer.enqueue(offset("gone", 2, 6));
    coalescer.enqueue(offset("broken", 3, 7));
    coalescer.enqueue(offset("chan_1", 4, 8));
    coalescer.flush();

    auto rejected = store.rejected();
    ASSERT_EQ(rejected.size(), 2u);
    // Tag 6 shows that the rejection belongs to the write that survived; tag 5 was replaced before
    // the flush and gets no event.
    EXPECT_EQ(rejected[0].tag(), 6u);
    EXPECT_EQ(rejected[0].error().code(), "CHANNEL_NOT_FOUND");
    EXPECT_EQ(rejected[0].error().message(), "no such channel");
    EXPECT_EQ(rejected[0].error().target(), "gone");
    // Anything but an EngineError is still a refusal, never an escape.
    EXPECT_EQ(rejected[1].tag(), 7u);
    EXPECT_EQ(rejected[1].error().code(), "INTERNAL");
    EXPECT_EQ(rejected[1].error().message(), "engine fell over");
    EXPECT_EQ(coalescer.summary().writes_received(), 4u);
    // Of the four received, one was replaced and two were refused, which leaves only the write to
    // chan_1.
    EXPECT_EQ(coalescer.summary().writes_applied(), 1u);
}

TEST(WriteCoalescer, RunAnswersOnlyAfterTheLastWriteWasApplied) {
    struct Case {
        const char* name;
        std::vector<v1::ParamWrite> writes;
        std::uint64_t received, applied;
        std::size_t rejections;
    };
    // Writes without a parameter still share a key per target, so ten of them collapse into the
    // last, and a single rejection with tag 10 is expected.
    std::vector<v1::ParamWrite> tenWithoutParam;
    for (std::uint64_t tag = 1; tag <= 10; ++tag)
        tenWithoutParam.push_back(noParam("chan_1", tag));
    std::vector<v1::ParamWrite> burst;
    for (int i = 0; i < 50; ++i)
        burst.push_back(offset("chan_1", i));
    const std::vector<Case> cases = {
        {"no writes", {}, 0, 0, 0},
        {"ten without a parameter", tenWithoutParam, 10, 0, 1},
        {"a burst to one key", burst, 50, 1, 0},
    };
    for (const Case& c : cases) {
        FakeStore store;
        WriteCoalescer coalescer = store.coalescer();
        v1::WriteSummary summary = coalescer.run(readerOf(c.writes));
        EXPECT_EQ(summary.writes_received(), c.received) << c.name;
        // A burst read faster than the pause may still straddle a batch boundary.
        EXPECT_LE(summary.writes_applied(), c.name == std::string("a burst to one key") ? 50u : c.applied)
            << c.name;
        // Together with the upper bound this pins the exact count for every case but the burst,
        // which may land anywhere from 1 to 50.
        EXPECT_GE(summary.writes_applied(), c.applied) << c.name;
        auto rejected = store.rejected();
        if (c.rejections == 1) {
            ASSERT_EQ(rejected.size(), 1u) << c.name;
            EXPECT_EQ(rejected[0].tag(), 10u);
            EXPECT_EQ(rejected[0].error().message(), "param is required");
        } else {
            EXPECT_TRUE(rejected.empty()) << c.name;
        }
        if (!c.writes.empty()) {
            // The store's record also holds writes it refused: the case without a parameter has an
            // applied count of 0, yet its last write must appear here.
            auto applied = store.applied();
            ASSERT_FALSE(applied.empty()) << c.name;
            EXPECT_EQ(describe(applied.back()), describe(c.writes.back())) << c.name;
        }
    }
}

// No helper thread can start, for want of a thread or of memory for one: each write is applied
// before the next is read, and the call still answers its counts.
TEST(WriteCoalescer, WithoutAHelperThreadEachWriteIsAppliedAsItIsRead) {
    // Passed to run() in place of the real thread start, so that the failure to get a thread can
    // be produced at will.
    const corvane::engine::JThreadStart atTheLimit =
        [](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const corvane::engine::JThreadStart outOfMemory =
        [](std::function<void(std::stop_token)>) -> std::jthread { throw std::bad_alloc(); };
    for (const auto& [name, refuse] :
         {std::pair{"at the thread limit", atTheLimit}, std::pair{"out of memory", outOfMemory}}) {
        FakeStore store;
        WriteCoalescer coalescer = store.coalescer();
        // The first and last write share a key, yet both must be applied: without a helper thread
        // nothing waits long enough to be merged.
        const std::vector<v1::ParamWrite> writes = {offset("chan_1", 1), bandwidth("chan_1", 12500),
                                                    offset("chan_1", 3)};
        std::size_t reads = 0;
        std::vector<std::size_t> appliedAtRead;
        const auto read = [&](v1::ParamWrite& write) {
            // Notes how many writes the store has before each read. Three writes take four reads,
            // the last one reporting the end, so {0, 1, 2, 3} means each write was applied before
            // the next was asked for.
            appliedAtRead.push_back(store.applied().size());
            if (reads == writes.size())
                return false;
            write = writes[reads++];
            return true;
        };
        v1::WriteSummary summary;
        // The exception from the refused start must stay inside run(), whichever of the two types
        // it is.
        ASSERT_NO_THROW(summary = coalescer.run(read, refuse)) << name;
        EXPECT_EQ(appliedAtRead, (std::vector<std::size_t>{0, 1, 2, 3})) << name;
        EXPECT_EQ(summary.writes_received(), 3u) << name;
        EXPECT_EQ(summary.writes_applied(), 3u) << name;
    }
}

TEST(WriteCoalescer, ABrokenStreamEndsTheReadingAndKeepsWhatWasRead) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer();
    int reads = 0;
    auto read = [&](v1::ParamWrite& write) -> bool {
        if (++reads == 1) {
            write = offset("chan_1", 7);
            return true;
        }
        // An exception from the read function counts as the end of the stream: run() still applies
        // what it holds and returns its summary instead of passing the exception on.
        throw std::runtime_error("stream broke");
    };
    v1::WriteSummary summary = coalescer.run(read);
    EXPECT_EQ(describe(store.applied()), (std::vector<std::string>{"chan_1 offset 7"}));
    EXPECT_EQ(summary.writes_received(), 1u);
    EXPECT_EQ(summary.writes_applied(), 1u);
}

TEST(WriteCoalescer, KeysBeyondTheRetainedNumberAreDroppedAndMadeAgain) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer();
    // Ten more keys than are retained, so the number of slots is sure to exceed the limit.
    const std::size_t keys = WriteCoalescer::kRetainedKeys + 10;
    for (std::size_t i = 0; i < keys; ++i)
        coalescer.enqueue(offset("chan_" + std::to_string(i), 1));
    coalescer.flush(); // keeps the slots it is applying
    coalescer.flush(); // none pending: the idle ones go
    coalescer.enqueue(offset("chan_5", 2));
    // Replaces the write just before it, which shows that chan_5 merges as usual after the idle
    // slots were dropped.
    coalescer.enqueue(offset("chan_5", 3));
    coalescer.enqueue(offset("chan_new", 4));
    coalescer.flush();
    auto applied = describe(store.applied());
    // The first flush applied one write per key and the second none; the last adds two, as the two
    // writes to chan_5 became one.
    ASSERT_EQ(applied.size(), keys + 2);
    EXPECT_EQ(std::vector<std::string>(applied.end() - 2, applied.end()),
              (std::vector<std::string>{"chan_5 offset 3", "chan_new offset 4"}));
}

} // namespace
