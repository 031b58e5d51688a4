// The writer's two ledgers at and past their limits: the clip ledger keeps the newest 256 ranges, the
// drop ledger the 1,024 with the highest starts, and merging keeps the drop ledger sorted and apart.

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/RecordingLedgers.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

namespace corvane::server {
namespace {

engine::CaptureLevelReading clipped(std::uint64_t end, std::uint64_t total, std::uint64_t clips) {
    engine::CaptureLevelReading reading;
    reading.sampleIndex = end;
    reading.totalSamples = total;
    reading.clippedSamples = clips;
    return reading;
}

TEST(RecordingLedgers, TheClipLedgerKeepsTheNewest256) {
    ClipLedger ledger;
    for (std::uint64_t i = 1; i <= 300; ++i) {
        ledger.note(clipped(i * 1000, 1000, 1));
        ledger.note(clipped(i * 1000, 1000, 5)); // the same range again is not a second range
    }
    ledger.note(clipped(500'000, 10'001, 1)); // below one in ten thousand
    ledger.note(clipped(500'000, 0, 0));
    ASSERT_EQ(ledger.intervals.size(), ClipLedger::capacity);
    EXPECT_EQ(ledger.intervals.front(), (SampleInterval{44'000, 45'000}));
    EXPECT_EQ(ledger.intervals.back(), (SampleInterval{299'000, 300'000}));
    EXPECT_EQ(ledger.clippedSamples(0, 45'000), 1000u) << "the 44 oldest were forgotten";
    EXPECT_EQ(ledger.clippedSamples(299'500, 1'000'000), 500u);
    // A reading that starts before sample 0 is floored there.
    ClipLedger early;
    early.note(clipped(100, 1000, 1));
    EXPECT_EQ(early.intervals.front(), (SampleInterval{0, 100}));
}

TEST(RecordingLedgers, TheDropLedgerMergesAndKeepsTheLatest1024) {
    DropLedger ledger;
    // Noted newest first, so the limit must drop by start, not by arrival.
    for (std::uint64_t i = 1100; i >= 1; --i)
        ledger.note(i * 100, i * 100 + 10);
    ASSERT_EQ(ledger.intervals.size(), DropLedger::capacity);
    EXPECT_EQ(ledger.intervals.front().from, 7'700u);
    EXPECT_EQ(ledger.intervals.back().from, 110'000u);
    for (std::size_t i = 1; i < ledger.intervals.size(); ++i)
        ASSERT_LT(ledger.intervals[i - 1].to, ledger.intervals[i].from) << "sorted and apart at " << i;

    // A range that touches one and overlaps the next joins all three.
    ledger.note(7'710, 7'805);
    EXPECT_EQ(ledger.intervals.front(), (SampleInterval{7'700, 7'810}));
    EXPECT_EQ(ledger.intervals.size(), DropLedger::capacity - 1);
    const auto gaps = ledger.gaps(7'750, 7'950);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].sample, 7'750u);
    EXPECT_EQ(gaps[0].samples, 60u);
    EXPECT_EQ(gaps[1].sample, 7'900u);
    EXPECT_EQ(gaps[1].samples, 10u);
}

} // namespace
} // namespace corvane::server
