#include "CorvaneClient/Display/WaterfallBuffer.hpp"
#include "EnvironmentLocale.hpp"
#include "common/DBU8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::app::testing::kLocaleSet;

v1::SampleTime bufferAt(uint64_t sample, const std::string& capture = "cap_a") {
    v1::SampleTime t;
    t.set_capture_id(capture);
    t.set_sample_index(sample);
    return t;
}

// The level bin 0 of row `number` carries, so that a slot tells which row it holds.
float numberLevel(int64_t number) {
    return static_cast<float>(number % 256) * common::DBU8::step - common::DBU8::offset;
}

// A row whose every bin holds `level`, except bin 0, which carries the row's number.
std::vector<float> bufferRow(int64_t bins, float level, int64_t number) {
    std::vector<float> r(static_cast<size_t>(bins), level);
    if (bins > 0) {
        r[0] = numberLevel(number);
    }
    return r;
}

TEST(WaterfallBufferTest, ByteScaleClampsRoundsAndSendsNaNToZero) {
    ASSERT_TRUE(kLocaleSet);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float dB;
        int byte;
    };
    for (const Case& c :
         {Case{-200, 0}, Case{-120, 0}, Case{-119.75f, 1}, Case{-119.25f, 2}, Case{0, 240}, Case{10, 255},
          Case{7.5f, 255}, Case{7.25f, 255}, Case{-0.25f, 240}, Case{-0.26f, 239}, Case{1e30f, 255},
          Case{-1e30f, 0}, Case{inf, 255}, Case{-inf, 0}, Case{std::nanf(""), 0}, Case{-std::nanf(""), 0}}) {
        SCOPED_TRACE(c.dB);
        EXPECT_EQ(WaterfallBuffer::byteOf(c.dB), c.byte);
    }
    // A level decoded from a DB_U8 byte maps back to that byte.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(WaterfallBuffer::byteOf(static_cast<float>(b) * common::DBU8::step - common::DBU8::offset),
                  b)
            << b;
    }
}

TEST(WaterfallBufferTest, AppendWritesTheScaleIntoTheRowsSlot) {
    WaterfallBuffer w;
    EXPECT_EQ(w.bins, 0);
    EXPECT_TRUE(w.storage.empty());
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.clipped.capacity, 2048);
    const std::vector<float> levels = {-200, -120, -119.75f, -119.25f, 0, 10, std::nanf("")};
    w.append(levels, 41, bufferAt(1000));
    EXPECT_EQ(w.bins, 7);
    EXPECT_EQ(w.storage.size(), 7u * 2048u);
    EXPECT_EQ(w.count, 1);
    EXPECT_EQ(w.newestSeq, 41u);
    EXPECT_EQ(w.slotOfAge(0), 0);
    EXPECT_EQ(std::vector<uint8_t>(w.slot(0).begin(), w.slot(0).end()),
              (std::vector<uint8_t>{0, 0, 1, 2, 240, 255, 0}));
    EXPECT_EQ(w.clipped.count, 1);
    EXPECT_EQ(w.clipped.sampleIndex[0], 1000u);
    EXPECT_EQ(w.clipped.captureID[0], "cap_a");
}

TEST(WaterfallBufferTest, RingSlotsAfterManyRows) {
    struct Case {
        int64_t rows;
        int64_t newestSlot;
        int64_t held;
    };
    for (const Case& c :
         {Case{1, 0, 1}, Case{2048, 2047, 2048}, Case{2049, 0, 2048}, Case{3000, 951, 2048}}) {
        SCOPED_TRACE(c.rows);
        WaterfallBuffer w;
        for (int64_t i = 0; i < c.rows; ++i) {
            // The slot the last row overwrites is flagged: the new row must start unflagged.
            if (i == c.rows - 1) {
                w.clipped.flags[static_cast<size_t>(i % 2048)] = 1;
            }
            w.append(bufferRow(2048, -90, i), static_cast<uint64_t>(i + 1),
                     bufferAt(static_cast<uint64_t>(i) * 100));
        }
        EXPECT_EQ(w.count, c.rows);
        EXPECT_EQ(w.clipped.count, c.rows);
        EXPECT_EQ(w.rowsHeld(), c.held);
        EXPECT_EQ(w.newestSeq, static_cast<uint64_t>(c.rows));
        EXPECT_EQ(w.slotOfAge(0), c.newestSlot);
        EXPECT_EQ(w.storage.size(), 2048u * 2048u);
        // Each held row sits in slot i mod 2048, with its own sample index beside it.
        for (int64_t age = 0; age < c.held; age += 97) {
            const int64_t number = c.rows - 1 - age;
            const int64_t slot = number % 2048;
            ASSERT_EQ(w.slotOfAge(age), slot);
            EXPECT_EQ(w.slot(slot)[0], WaterfallBuffer::byteOf(numberLevel(number))) << age;
            EXPECT_EQ(w.slot(slot)[1], WaterfallBuffer::byteOf(-90)) << age;
            EXPECT_EQ(w.clipped.sampleIndex[static_cast<size_t>(slot)], static_cast<uint64_t>(number) * 100);
        }
        EXPECT_EQ(w.clipped.flags[static_cast<size_t>(c.newestSlot)], 0);
    }
}

TEST(WaterfallBufferTest, AnotherRowLengthResetsTheRing) {
    struct Case {
        const char* name;
        int64_t firstBins;
        int64_t firstRows;
        int64_t nextBins;
    };
    for (const Case& c : {Case{"1024 after 5000 of 2048", 2048, 5000, 1024},
                          Case{"empty after 2048", 2048, 3, 0}, Case{"2048 after empty", 0, 2, 2048}}) {
        SCOPED_TRACE(c.name);
        WaterfallBuffer w;
        for (int64_t i = 0; i < c.firstRows; ++i) {
            w.append(bufferRow(c.firstBins, -50, i), static_cast<uint64_t>(i + 1),
                     bufferAt(static_cast<uint64_t>(i)));
        }
        w.clipped.flags[0] = 1;
        const uint64_t resets = w.resets;
        w.append(bufferRow(c.nextBins, -100, 0), 9001, bufferAt(77, "cap_b"));
        EXPECT_EQ(w.resets, resets + 1); // a reader copying by count starts again
        EXPECT_EQ(w.bins, c.nextBins);
        EXPECT_EQ(w.count, 1);
        EXPECT_EQ(w.newestSeq, 9001u);
        EXPECT_EQ(w.storage.size(), static_cast<size_t>(2048 * c.nextBins));
        EXPECT_EQ(w.clipped.count, 1);
        EXPECT_EQ(w.clipped.flags[0], 0);
        EXPECT_EQ(w.clipped.captureID[0], "cap_b");
        EXPECT_EQ(w.clipped.sampleIndex[1], 0u); // the old rows' records are gone with them
        if (c.nextBins > 1) {
            EXPECT_EQ(w.slot(0)[1], WaterfallBuffer::byteOf(-100));
            EXPECT_EQ(w.slot(1)[1], 0); // the old second row's bytes are cleared
        }
        // A reset to the same length counts too: the count alone would not show it.
        w.reset(c.nextBins);
        EXPECT_EQ(w.resets, resets + 2);
        EXPECT_EQ(w.count, 0);
    }
}

TEST(WaterfallBufferTest, ClipMarksFallOnlyOnTheNamedCapturesRows) {
    // The old radio's rows at samples 0..4000 stay in the ring when a new radio's rows, whose sample
    // indices restart near 0, arrive: the new capture's clipping must not mark the old rows.
    WaterfallBuffer w;
    for (uint64_t s = 0; s <= 4000; s += 1000) {
        w.append(bufferRow(16, -80, 0), s + 1, bufferAt(s, "cap_old"));
    }
    for (uint64_t s = 500; s <= 2500; s += 1000) {
        w.append(bufferRow(16, -80, 0), s + 10, bufferAt(s, "cap_new"));
    }
    struct Case {
        const char* name;
        uint64_t from;
        uint64_t to;
        std::string capture;
        std::vector<uint8_t> flags; // by row, oldest first
    };
    for (const Case& c : {
             Case{"new capture", 0, 3000, "cap_new", {0, 0, 0, 0, 0, 1, 1, 1}},
             Case{"old capture", 1000, 3000, "cap_old", {0, 1, 1, 1, 0, 0, 0, 0}},
             Case{"both ends included", 1500, 2500, "cap_new", {0, 0, 0, 0, 0, 0, 1, 1}},
             Case{"another capture", 0, 5000, "cap_other", {0, 0, 0, 0, 0, 0, 0, 0}},
             Case{"upside down", 3000, 0, "cap_new", {0, 0, 0, 0, 0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        WaterfallBuffer marked = w;
        int64_t expected = 0;
        for (uint8_t f : c.flags) {
            expected += f;
        }
        EXPECT_EQ(marked.markClipped(c.from, c.to, c.capture), expected);
        EXPECT_EQ(std::vector<uint8_t>(marked.clipped.flags.begin(), marked.clipped.flags.begin() + 8),
                  c.flags);
    }
    // The capture-blind mark keeps flagging by sample index alone.
    EXPECT_EQ(w.clipped.markClipped(0, 1000), 3);
}

TEST(WaterfallBufferTest, ClipMarksReachOnlyTheRowsStillHeld) {
    WaterfallBuffer w;
    for (uint64_t i = 0; i < 2048 + 10; ++i) {
        w.append(bufferRow(4, -80, 0), i, bufferAt(i * 10));
    }
    // Rows 0..9 were overwritten by 2048..2057: only the held rows in [0, 200] are flagged.
    EXPECT_EQ(w.markClipped(0, 200, "cap_a"), 11);
    EXPECT_EQ(w.markClipped(20'480, 30'000, "cap_a"), 10);
}

} // namespace
} // namespace corvane::app
