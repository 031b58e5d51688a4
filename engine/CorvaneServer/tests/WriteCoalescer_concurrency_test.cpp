/*
 * Checks how WriteCoalescer behaves when writes arrive while others are being applied. A FakeStore
 * records what is applied and can hold a batch midway, which lets the first test place writes
 * inside a running flush() without relying on timing. The other two go through run(), where the
 * test's read function feeds writes while a helper thread applies them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/FakeWriteStore.hpp"

namespace {

using namespace corvane::server::testing;

TEST(WriteCoalescer, WritesArrivingDuringABatchGoInTheNextOne) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer();
    coalescer.enqueue(offset("chan_1", 1));
    coalescer.enqueue(bandwidth("chan_1", 10000));
    store.hold();
    auto first = std::async(std::launch::async, [&] { coalescer.flush(); });
    ASSERT_TRUE(store.waitForApplied(1)); // the batch is being applied now
    // Has the same key as the offset in the running batch, yet must neither change that batch nor
    // be lost. Nothing releases the store until both calls return, so an enqueue() that waited for
    // the batch would hang here.
    coalescer.enqueue(offset("chan_1", 2));
    coalescer.enqueue(squelch("chan_1", -30, false));
    store.release();
    first.get();
    EXPECT_EQ(describe(store.applied()),
              (std::vector<std::string>{"chan_1 offset 1", "chan_1 bandwidth 10000"}));

    coalescer.flush();
    EXPECT_EQ(describe(store.applied()),
              (std::vector<std::string>{"chan_1 offset 1", "chan_1 bandwidth 10000", "chan_1 offset 2",
                                        "chan_1 squelch -30"}));
    // The summary counts across batches: two writes from each.
    EXPECT_EQ(coalescer.summary().writes_applied(), 4u);
}

TEST(WriteCoalescer, RunAppliesBatchesWhileTheStreamIsStillOpen) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer();
    int reads = 0;
    bool appliedWhileOpen = false;
    auto read = [&](v1::ParamWrite& write) {
        ++reads;
        if (reads == 1) {
            write = offset("chan_1", 1);
            return true;
        }
        if (reads == 2) {
            // The stream stays open until the helper thread has applied the first write.
            appliedWhileOpen = store.waitForApplied(1);
            write = offset("chan_1", 2);
            return true;
        }
        return false;
    };
    v1::WriteSummary summary = coalescer.run(read);
    EXPECT_TRUE(appliedWhileOpen);
    // Both offsets share a key, but the first was applied before the second was read, so there was
    // nothing left to replace.
    EXPECT_EQ(describe(store.applied()), (std::vector<std::string>{"chan_1 offset 1", "chan_1 offset 2"}));
    EXPECT_EQ(summary.writes_received(), 2u);
    EXPECT_EQ(summary.writes_applied(), 2u);
}

TEST(WriteCoalescer, AFastWriterEndsWithEveryKeysLastValueApplied) {
    FakeStore store;
    WriteCoalescer coalescer = store.coalescer(std::chrono::milliseconds(1));
    constexpr int kWrites = 20000;
    const std::vector<std::string> channels = {"chan_a", "chan_b", "chan_c"};
    int next = 0;
    auto read = [&](v1::ParamWrite& write) {
        if (next == kWrites)
            return false;
        write = offset(channels[next % 3], next);
        ++next;
        return true;
    };
    v1::WriteSummary summary = coalescer.run(read);
    EXPECT_EQ(summary.writes_received(), static_cast<std::uint64_t>(kWrites));
    auto applied = store.applied();
    // How many writes are merged depends on timing, so the count is compared with the store's own
    // record, not with a fixed number.
    EXPECT_EQ(summary.writes_applied(), applied.size());
    // Per key, the values applied rise and end with the last one written.
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // Starts below zero because chan_a's first value is 0, which must still count as a rise.
        std::int64_t last = -1;
        for (const auto& write : applied) {
            if (write.target_id() != channels[c])
                continue;
            EXPECT_GT(write.offset_hz(), last);
            last = write.offset_hz();
        }
        // Steps back from the last write, 19999, to the newest index that is c modulo 3. For c = 0
        // that is 19999 - 19999 % 3 = 19998; for c = 1 it is 19999, and for c = 2 it is 19997.
        const std::int64_t lastWritten = kWrites - 1 - (kWrites - 1 - static_cast<std::int64_t>(c)) % 3;
        EXPECT_EQ(last, lastWritten) << channels[c];
    }
}

} // namespace
