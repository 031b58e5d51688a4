/*
 * Pins the sizes, views, ordering and time arithmetic of the sample value types, mostly by
 * comparing them with literal results. A buffer is a base pointer, a count and a format, and its
 * byte and float views follow from these three; the storage tests check that an owning allocation
 * hands out views of the same kind. The time tests compare positions in captures and map sample
 * indices to host nanoseconds. Cases that stop the process sit in suites whose names end in
 * DeathTest, which GoogleTest runs before the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <unordered_set>

#include "EngineCore/SampleTypes.hpp"

namespace corvane::engine {
namespace {

static_assert(std::is_trivially_copyable_v<SampleBuffer>);
static_assert(std::is_trivially_copyable_v<SampleTime>);

TEST(SampleFormat, SizesAndComplexity) {
    struct Row {
        SampleFormat format;
        std::int64_t bytes;
        bool complex;
    };
    const Row rows[] = {{SampleFormat::cu8, 2, true},
                        {SampleFormat::cs8, 2, true},
                        {SampleFormat::cs16, 4, true},
                        {SampleFormat::cf32, 8, true},
                        {SampleFormat::f32, 4, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(bytesPerSample(row.format), row.bytes);
        EXPECT_EQ(isComplex(row.format), row.complex);
    }
}

TEST(SampleBuffer, ViewsCoverTheSamples) {
    float data[960] = {};
    const SampleBuffer mono{data, 480, SampleFormat::f32};
    EXPECT_EQ(mono.byteCount(), 1920);
    EXPECT_EQ(mono.floats().size(), 480u);
    EXPECT_EQ(mono.bytes().size(), 1920u);

    // The same memory read as I/Q pairs: 480 samples of two floats cover all 960 elements, so 959
    // is the last valid index, and a write through the view must land in `data`.
    const SampleBuffer iq{data, 480, SampleFormat::cf32};
    EXPECT_EQ(iq.floats().size(), 960u);
    iq.floats()[959] = 0.5f;
    EXPECT_EQ(data[959], 0.5f);

    const SampleBuffer empty{nullptr, 0, SampleFormat::cf32};
    EXPECT_EQ(empty.byteCount(), 0);
    EXPECT_TRUE(empty.floats().empty());
    EXPECT_TRUE(empty.bytes().empty());

    const SampleBuffer bytes{data, 10, SampleFormat::cu8};
    EXPECT_EQ(bytes.byteCount(), 20);
}

TEST(SampleBufferDeathTest, FloatsOfAnIntegerFormatStopsTheProcess) {
    std::int16_t data[8] = {};
    const SampleBuffer buffer{data, 4, SampleFormat::cs16};
    EXPECT_DEATH((void)buffer.floats(), "float view of a sample buffer needs format cf32 or f32");
    // The count is valid by itself; only the product with 8 bytes per sample, about twice
    // PTRDIFF_MAX, overflows.
    const SampleBuffer huge{data, PTRDIFF_MAX / 4, SampleFormat::cf32};
    EXPECT_DEATH((void)huge.byteCount(), "overflows");
}

TEST(SampleStorage, AllocatesAlignedZeroFilledMemory) {
    const auto storage = SampleStorage::make(16384, SampleFormat::cf32);
    EXPECT_EQ(storage->capacity(), 16384);
    EXPECT_EQ(storage->format(), SampleFormat::cf32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage->base()) % 64, 0u);
    const SampleBuffer all = storage->view();
    // 16384 samples of 8 bytes make 131072 bytes, or 32768 floats at two per sample.
    EXPECT_EQ(all.byteCount(), 131072);
    const auto floats = all.floats();
    EXPECT_EQ(floats.size(), 32768u);
    EXPECT_TRUE(std::all_of(floats.begin(), floats.end(), [](float f) { return f == 0.0f; }));
    const SampleBuffer part = storage->view(100);
    EXPECT_EQ(part.base, storage->base());
    EXPECT_EQ(part.count, 100);

    // A capacity of zero still gives a non-null base, with a view of no samples.
    const SampleStorage none(0, SampleFormat::cf32);
    EXPECT_NE(none.base(), nullptr);
    EXPECT_EQ(none.view().count, 0);
}

TEST(SampleStorageDeathTest, ViewAboveCapacityStopsTheProcess) {
    const SampleStorage storage(16, SampleFormat::cu8);
    EXPECT_DEATH((void)storage.view(17), "larger than its capacity");
}

TEST(SampleTime, EqualityNeedsBothFieldsOrderUsesTheIndex) {
    const CaptureID a, b;
    const SampleTime t1{a, 100}, t2{b, 100}, t3{a, 200};
    EXPECT_NE(t1, t2);
    // Two captures at the same index are unequal, yet neither is less. An ordered set would
    // therefore merge them, while the hash set below keeps both.
    EXPECT_FALSE(t1 < t2);
    EXPECT_FALSE(t2 < t1);
    EXPECT_LT(t1, t3);
    EXPECT_GT(t3, t2);
    EXPECT_EQ(t1, (SampleTime{a, 100}));
    std::unordered_set<SampleTime> set{t1, t2, t3, SampleTime{a, 100}};
    EXPECT_EQ(set.size(), 3u);
}

TEST(CaptureAnchor, MapsIndicesToHostTime) {
    struct Row {
        CaptureAnchor anchor;
        std::uint64_t index;
        std::int64_t expected;
    };
    const std::int64_t t0 = 1'700'000'000'000'000'000;
    // 2'048'000 samples at that rate last one second, and a drift of 100 adds 100'000 ns to it, so
    // drift counts in parts per million. A rate of 0 gives the anchor time for any index.
    const Row rows[] = {
        {{t0, 0, 0}, 123456789, t0},
        {{t0, 2'048'000, 0}, 2'048'000, t0 + 1'000'000'000},
        {{t0, 2'048'000, 100}, 2'048'000, t0 + 1'000'100'000},
        {{t0, 2'048'000, 0}, 1, t0 + 488}, // 488.28 ns truncated
        {{-5, 1'000'000'000, 0}, 3, -2},
        // Far beyond the 64-bit range: saturates instead of wrapping.
        {{t0, 1, 0}, std::uint64_t{1} << 62, INT64_MAX},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.anchor.hostTimeNs(row.index), row.expected);
}

TEST(CaptureAnchor, MinusZeroDriftEqualsAndHashesLikeZero) {
    const CaptureAnchor a{10, 48000, 0.0}, b{10, 48000, -0.0};
    EXPECT_EQ(a, b);
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash over the raw bytes would
    // break the rule that equal values hash alike.
    EXPECT_EQ(std::hash<CaptureAnchor>{}(a), std::hash<CaptureAnchor>{}(b));
    EXPECT_NE(a, (CaptureAnchor{10, 48000, 1.0}));
}

} // namespace
} // namespace corvane::engine
