/*
 * Checks a grid of 16-bit hit counters, one run of level slices for each bin, that is fed one row
 * of levels at a time. The counters are read back through a byte snapshot, which the two helpers
 * turn into numbers and into the slice that was hit. The last constructor argument is the number
 * of rows after which counts are halved, so some cases set it far above the rows they add to keep
 * the raw hits.
 */
#include "EngineCore/DSP/Spectrum/PersistenceAccumulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane::engine {
namespace {

std::vector<std::uint16_t> counters(const PersistenceAccumulator& p) {
    std::vector<std::byte> bytes(p.snapshotBytes());
    EXPECT_EQ(p.snapshot(bytes), bytes.size());
    std::vector<std::uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The slice each bin was hit in (-1 when none), for a single row added.
std::vector<std::int64_t> hitSlices(const PersistenceAccumulator& p) {
    const auto c = counters(p);
    // The highest non-zero slice wins, so the answer only has meaning while each bin has at most
    // one hit slice.
    std::vector<std::int64_t> out(static_cast<std::size_t>(p.bins()), -1);
    for (std::int64_t b = 0; b < p.bins(); ++b)
        for (std::int64_t l = 0; l < p.levels(); ++l)
            if (c[static_cast<std::size_t>(b * p.levels() + l)] != 0)
                out[static_cast<std::size_t>(b)] = l;
    return out;
}

TEST(PersistenceAccumulatorTest, SliceTable) {
    struct Case {
        float db;
        std::int64_t slice;
    };
    // 100 dB over 50 slices is 2 dB a slice: -119 gives 0.5 and lands in slice 0, -20 gives 50 and
    // is held at 49, and -150 is held at 0.
    for (Case c : {Case{-120, 0}, Case{-119, 0}, Case{-118, 1}, Case{-20.5f, 49}, Case{-20, 49},
                   Case{-150, 0}, Case{10, 49}, Case{-70, 25}}) {
        PersistenceAccumulator p(1, 50, -120, 100, 1000);
        const float row[] = {c.db};
        p.add(row);
        EXPECT_EQ(hitSlices(p)[0], c.slice) << c.db;
    }
}

TEST(PersistenceAccumulatorTest, NonFiniteBinsAreSkippedButTheRowCounts) {
    PersistenceAccumulator p(3, 10, -100, 100, 2);
    // -50 is 50 above the floor at 10 a slice, so slice 5. INFINITY is left out, not held at the
    // top slice as a finite level above the range is.
    const float row[] = {NAN, -50, INFINITY};
    p.add(row);
    EXPECT_EQ(hitSlices(p), (std::vector<std::int64_t>{-1, 5, -1}));
    EXPECT_EQ(p.rows(), 1u);
    p.add(row); // the second row halves: 2 -> 1
    EXPECT_EQ(p.peak(), 1);
    EXPECT_EQ(p.rows(), 2u);

    p.add(std::span<const float>());
    EXPECT_EQ(p.rows(), 2u) << "an empty row is ignored";
}

TEST(PersistenceAccumulatorTest, RowsAreStretchedOrSqueezed) {
    struct Case {
        std::int64_t rowLength, bins;
    };
    for (Case c : {Case{512, 256}, Case{256, 512}, Case{256, 256}}) {
        // Value i + 0.5 lands in slice i, so the hit slice names the row index taken.
        PersistenceAccumulator p(c.bins, 512, 0, 512, 1000);
        std::vector<float> row(static_cast<std::size_t>(c.rowLength));
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<float>(i) + 0.5f;
        p.add(row);
        const auto slices = hitSlices(p);
        for (std::int64_t b = 0; b < c.bins; ++b) {
            // When 256 values are stretched into 512 bins, bins 1 and 2 both take index 1, and bin
            // 511 would take 256, so it is held at 255.
            const std::int64_t expected = c.rowLength == 2 * c.bins   ? 2 * b
                                          : c.bins == 2 * c.rowLength ? std::min((b + 1) / 2, c.rowLength - 1)
                                                                      : b;
            ASSERT_EQ(slices[static_cast<std::size_t>(b)], expected)
                << c.rowLength << " into " << c.bins << ", bin " << b;
        }
    }
}

TEST(PersistenceAccumulatorTest, HalvingAndSaturation) {
    PersistenceAccumulator p(2, 4, 0, 4, 4);
    const float row[] = {1.5f, 2.5f};
    for (int k = 0; k < 4; ++k)
        p.add(row);
    EXPECT_EQ(p.peak(), 2) << "4 hits halved at the fourth row";
    p.add(row);
    EXPECT_EQ(p.peak(), 3);
    EXPECT_EQ(counters(p), (std::vector<std::uint16_t>{0, 3, 0, 0, 0, 0, 3, 0}));

    // The long half-life keeps halving out of the way: 70,000 hits stop at 65535 instead of
    // wrapping to 4464, while the row count goes on.
    PersistenceAccumulator saturating(1, 1, 0, 1, 1'000'000);
    const float one[] = {0.5f};
    for (int k = 0; k < 70'000; ++k)
        saturating.add(one);
    EXPECT_EQ(saturating.peak(), 65535);
    EXPECT_EQ(saturating.rows(), 70'000u);
}

TEST(PersistenceAccumulatorTest, SnapshotSizes) {
    PersistenceAccumulator p(16, 8, -100, 80, 10);
    EXPECT_EQ(p.snapshotBytes(), 2u * 16 * 8);
    // One byte short must give 0 and write nothing; the 0xAB fill would show up a partial copy.
    std::vector<std::byte> small(p.snapshotBytes() - 1, std::byte{0xAB});
    EXPECT_EQ(p.snapshot(small), 0u);
    for (std::byte b : small)
        ASSERT_EQ(b, std::byte{0xAB});
    std::vector<std::byte> room(p.snapshotBytes() + 10);
    EXPECT_EQ(p.snapshot(room), 256u);
    EXPECT_EQ(p.peak(), 0);
    EXPECT_EQ(p.snapshot(std::span<std::byte>()), 0u);
}

TEST(PersistenceAccumulatorDeathTest, ConditionsAreChecked) {
    EXPECT_DEATH(PersistenceAccumulator(0, 10, -100, 100, 1), "bin");
    EXPECT_DEATH(PersistenceAccumulator(10, 0, -100, 100, 1), "level");
    EXPECT_DEATH(PersistenceAccumulator(10, 10, -100, NAN, 1), "range");
    EXPECT_DEATH(PersistenceAccumulator(10, 10, NAN, 100, 1), "floor");
    EXPECT_DEATH(PersistenceAccumulator(10, 10, -100, 100, 0), "half-life");
    // 2^40 * 2^40 is 2^80, past 64 bits, so the size has to be refused before it is used.
    EXPECT_DEATH(PersistenceAccumulator(std::int64_t{1} << 40, std::int64_t{1} << 40, -100, 100, 1),
                 "overflow");
}

} // namespace
} // namespace corvane::engine
