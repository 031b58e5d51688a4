/*
 * Checks the waterfall's drawing on the CPU, from the ring of rows to the colour of single pixels.
 * A WaterfallBuffer is filled first, WaterfallUniforms::of then turns it and the view's inputs
 * into a block of numbers, and WaterfallPixels computes colours from that block, the stored bytes,
 * the clip flags and the ramp. Levels are bytes with two steps to the decibel, starting at -120
 * dBFS, so floors, ranges and fades are compared in those steps. The uniforms describe the buffer
 * at the moment they are made, so the rows must be appended before.
 */
#include "CorvaneClient/Display/WaterfallUniforms.hpp"
#include "EnvironmentLocale.hpp"
#include "common/DBU8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::app::testing::kLocaleSet;

// The theme's level ramp, as bytes over 255.
WaterfallStops stops() {
    // Scales each byte to 0 to 1, the form in which the ramp is blended.
    auto c = [](int r, int g, int b) { return RGB{r / 255.0f, g / 255.0f, b / 255.0f}; };
    // Six stops leave five equal stretches, so a level's fraction of the range times 5 gives the
    // stop to start from and the share of the next one.
    return {c(0x10, 0x26, 0x2B), c(0x14, 0x55, 0x5A), c(0x2F, 0xB6, 0xA3),
            c(0xC9, 0xC0, 0x6A), c(0xE8, 0x81, 0x4A), c(0xF6, 0xE6, 0xDA)};
}

// With no rows, nothing is appended and the buffer keeps 0 bins, whatever width was asked for.
WaterfallBuffer filled(int64_t rows, int64_t bins, float dB) {
    WaterfallBuffer w;
    for (int64_t i = 0; i < rows; ++i) {
        w.append(std::vector<float>(static_cast<size_t>(bins), dB), static_cast<uint64_t>(i + 1),
                 v1::SampleTime());
    }
    return w;
}

TEST(WaterfallUniformsTest, FromTheBufferAndTheViewsInputs) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        int64_t rows;
        // In order: the low and high ends of the view as fractions of the row, the floor in dBFS,
        // the fade in dB and the range in dB.
        WaterfallInputs in;
        // The slot of the newest row: after 3000 rows it is 2999 mod 2048 = 951.
        uint32_t head;
        // Counts the rows still held, so it stops at the capacity of 2048.
        uint32_t rowsWritten;
        // Twice the distance from -120 dBFS: a floor of -95 gives 50.
        float floorU8;
        // Two steps to the decibel and never under 2, which keeps the division by the range away
        // from zero.
        float rangeU8;
        float fadeU8;
    };
    // NaN compares false with everything, so a plain clamp can let it through. Each input needs
    // its own fallback: -100 dBFS for the floor, 1 dB for the range and none for the fade.
    const float nan = std::nanf("");
    for (const Case& c : {
             Case{"no rows", 0, {}, 0, 0, 40, 80, 0},
             Case{"one row", 1, {0, 1, -95, 0, 40}, 0, 1, 50, 80, 0},
             Case{"3000 rows", 3000, {0, 1, -89, 6, 40}, 951, 2048, 62, 80, 12},
             Case{"2048 rows", 2048, {}, 2047, 2048, 40, 80, 0},
             Case{"a floor of NaN stands at -100 dBFS", 5, {0, 1, nan, 0, 40}, 4, 5, 40, 80, 0},
             Case{"a range of 0.5 dB is 1 dB", 5, {0, 1, -120, 0, 0.5f}, 4, 5, 0, 2, 0},
             Case{"a range of exactly 1 dB", 5, {0, 1, -120, 0, 1}, 4, 5, 0, 2, 0},
             Case{"a negative range", 5, {0, 1, -120, 0, -10}, 4, 5, 0, 2, 0},
             Case{"a range of NaN", 5, {0, 1, -120, 0, nan}, 4, 5, 0, 2, 0},
             Case{"a range of 1.5 dB", 5, {0, 1, -120, 0, 1.5f}, 4, 5, 0, 3, 0},
             Case{"a fade of NaN is none", 5, {0, 1, -30, nan, 40}, 4, 5, 180, 80, 0},
         }) {
        SCOPED_TRACE(c.name);
        const WaterfallBuffer w = filled(c.rows, 8, -90);
        const WaterfallUniforms u = WaterfallUniforms::of(w, c.in, 640, 480);
        EXPECT_EQ(u.head, c.head);
        EXPECT_EQ(u.rowsWritten, c.rowsWritten);
        EXPECT_EQ(u.capacity, 2048u);
        // A buffer that never got a row has no row length, so the bins are 0 although the capacity
        // is already set.
        EXPECT_EQ(u.bins, c.rows > 0 ? 8u : 0u);
        EXPECT_EQ(u.floorU8, c.floorU8);
        EXPECT_EQ(u.rangeU8, c.rangeU8);
        EXPECT_EQ(u.fadeU8, c.fadeU8);
        EXPECT_EQ(u.width, 640);
        EXPECT_EQ(u.height, 480);
        EXPECT_EQ(u.rowsPerPixel, 1);
        EXPECT_EQ(u.viewLo, c.in.viewLo);
        EXPECT_EQ(u.viewHi, c.in.viewHi);
        EXPECT_FLOAT_EQ(u.markR, 184.0f / 255);
        EXPECT_FLOAT_EQ(u.markG, 72.0f / 255);
        EXPECT_FLOAT_EQ(u.markB, 60.0f / 255);
    }
    // The block the shader reads is fifteen 4-byte fields without padding.
    static_assert(sizeof(WaterfallUniforms) == 60);
}

// The colour of one pixel of a fixture, as bytes.
struct Pixel {
    int r;
    int g;
    int b;
    // EXPECT_EQ needs this comparison.
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel bytes(const RGB& c) {
    // Rounds to the nearest byte; plain truncation could turn a blend that lands just under a
    // whole value into the byte below.
    auto b = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    return {b(c[0]), b(c[1]), b(c[2])};
}

// GoogleTest finds this by its name and argument type, so a failed comparison prints the three
// channels instead of raw memory.
void PrintTo(const Pixel& p, std::ostream* os) {
    *os << p.r << "," << p.g << "," << p.b;
}

TEST(WaterfallPixelsTest, RampFadeMarkAndGround) {
    const WaterfallStops s = stops();
    // The background colour, the same as 0xFF0B0D0F in the packed images.
    const Pixel ground{11, 13, 15};
    const Pixel first = bytes(s[0]);
    const Pixel last = bytes(s[5]);
    const Pixel mark{184, 72, 60};
    // Eight bins: 0..3 at -100 dBFS (byte 40), 4 at -90 (60), 5 at -80 (80), 6 at -60 (120), 7 at 0 (240).
    WaterfallBuffer w;
    const std::vector<float> row = {-100, -100, -100, -100, -90, -80, -60, 0};
    // The rows are all alike, so a pixel's height matters only for the clipped row and for the end
    // of the rows held.
    for (int i = 0; i < 100; ++i) {
        w.append(row, static_cast<uint64_t>(i), v1::SampleTime());
    }
    // Age 3 is the fourth row from the top, which the cases reach with y = 3.5.
    w.clipped.flags[static_cast<size_t>(w.slotOfAge(3))] = 1;
    struct Case {
        const char* name;
        WaterfallInputs in;
        float x;
        float y;
        Pixel colour;
    };
    // A drawable 8 pixels wide over the whole row: pixel x reads bins x and x + 1.
    for (const Case& c : {
             // In the fade cases byte 40 lies under the floor. A floor of -94 is byte 52, 12 steps
             // above and the whole 6 dB fade, so the ground is left. A floor of -97 is byte 46, 6
             // of the 12 steps, so the colour is halfway.
             Case{
                 "under the floor without a fade: the first stop", {0, 1, -90, 0, 40}, 0.5f + 2, 0.5f, first},
             Case{"at the floor: the first stop", {0, 1, -90, 0, 40}, 3.5f, 0.5f, bytes(s[0])},
             // Bins 4 and 5: byte 80, 40 over a floor of 40 and a range of 80, halfway up the ramp.
             Case{"halfway up the range: between the third and fourth stops",
                  {0, 1, -100, 0, 40},
                  4.5f,
                  0.5f,
                  bytes({s[2][0] * 0.5f + s[3][0] * 0.5f, s[2][1] * 0.5f + s[3][1] * 0.5f,
                         s[2][2] * 0.5f + s[3][2] * 0.5f})},
             Case{"over the range: the last stop", {0, 1, -100, 0, 40}, 7.5f, 0.5f, last},
             Case{"a fade of 6 dB over the floor's 12 steps down: the ground",
                  {0, 1, -94, 6, 40},
                  2.5f,
                  0.5f,
                  ground},
             Case{"half the fade down: halfway to the ground",
                  {0, 1, -97, 6, 40},
                  2.5f,
                  0.5f,
                  bytes({(s[0][0] + ground.r / 255.0f) / 2, (s[0][1] + ground.g / 255.0f) / 2,
                         (s[0][2] + ground.b / 255.0f) / 2})},
             Case{"a clipped row in column 0", {0, 1, -100, 0, 40}, 0.5f, 3.5f, mark},
             Case{"a clipped row in column 1", {0, 1, -100, 0, 40}, 1.5f, 3.5f, mark},
             Case{"a clipped row leaves column 2", {0, 1, -100, 0, 40}, 2.5f, 3.5f, first},
             Case{"below the rows held: the ground", {0, 1, -100, 0, 40}, 7.5f, 100.5f, ground},
             Case{"the last row held", {0, 1, -100, 0, 40}, 7.5f, 99.5f, last},
             Case{"a window of bin 0 only", {0, 0, -100, 0, 40}, 7.5f, 0.5f, first},
         }) {
        SCOPED_TRACE(c.name);
        const WaterfallUniforms u = WaterfallUniforms::of(w, c.in, 8, 120);
        EXPECT_EQ(bytes(WaterfallPixels::colour(u, w.storage.data(), w.clipped.flags.data(), s, c.x, c.y)),
                  c.colour);
    }
    // No rows at all: the ground everywhere.
    const WaterfallBuffer empty;
    // The default inputs are enough here: with no rows held, no pixel has a level to look up.
    const WaterfallUniforms none = WaterfallUniforms::of(empty, {}, 4, 4);
    for (uint32_t p : WaterfallPixels::image(none, empty, s)) {
        EXPECT_EQ(p, 0xFF0B0D0Fu);
    }
}

TEST(WaterfallPixelsTest, TheLoudestBinUnderEachColumnWithinTheScanCap) {
    const WaterfallStops s = stops();
    struct Case {
        const char* name;
        int64_t bins;
        int64_t carrier; // the one loud bin
        float width;
        float x;
        bool loud;
    };
    // A column takes the highest byte among the bins it scans, so a single loud bin colours all of
    // it. At 1024 pixels for 1024 bins, the pixel at 510.5 reads bins 510 and 511 and misses the
    // carrier at 512.
    for (const Case& c : {
             // 2048 bins over 20 pixels: a column covers 102.4 bins but scans 65. Column 2's centre
             // 2.5 starts at bin 256, its right edge 3.5 at 358.4.
             Case{"a bin left of the column", 2048, 255, 20, 2.5f, false},
             Case{"the column's first bin", 2048, 256, 20, 2.5f, true},
             Case{"64 bins on is the last scanned", 2048, 320, 20, 2.5f, true},
             Case{"65 bins on is not, though the column covers it", 2048, 321, 20, 2.5f, false},
             Case{"the newest row of a carrier line", 1024, 512, 1024, 512.5f, true},
             Case{"next to a carrier line", 1024, 512, 1024, 510.5f, false},
         }) {
        SCOPED_TRACE(c.name);
        WaterfallBuffer w;
        std::vector<float> row(static_cast<size_t>(c.bins), -110);
        // 0 dBFS is byte 240, far over the floor of 40 plus the range of 80, and gives the last
        // stop. The other bins at -110 lie under the floor and give the first, so the colour tells
        // whether the carrier was scanned.
        row[static_cast<size_t>(c.carrier)] = 0;
        w.append(row, 1, v1::SampleTime());
        const WaterfallUniforms u = WaterfallUniforms::of(w, {0, 1, -100, 0, 40}, c.width, 10);
        EXPECT_EQ(bytes(WaterfallPixels::colour(u, w.storage.data(), w.clipped.flags.data(), s, c.x, 0.5f)),
                  bytes(c.loud ? s[5] : s[0]));
    }
}

TEST(WaterfallPixelsTest, TheNewestRowIsTheTopPixelRow) {
    // Rows of rising levels: row n at -120 + 0.5 n dBFS; with a floor of -120 and a range of 127.5
    // dB each pixel row's colour steps down the ramp.
    WaterfallBuffer w;
    // More rows than the ring holds, so the newest row is in slot 951 and the oldest in 952, right
    // after it.
    for (int n = 0; n < 3000; ++n) {
        w.append(
            std::vector<float>(4, static_cast<float>(n % 256) * common::DBU8::step - common::DBU8::offset),
            static_cast<uint64_t>(n), v1::SampleTime());
    }
    // The drawable is 52 pixel rows taller than the ring, which leaves room under the oldest row
    // for the ground.
    const WaterfallUniforms u = WaterfallUniforms::of(w, {0, 1, -120, 0, 127.5f}, 4, 2100);
    const auto image = WaterfallPixels::image(u, w, stops());
    ASSERT_EQ(image.size(), 4u * 2100u);
    // Ages 0 and 1 sit just before the wrap, 255 further back, and 2047 is the oldest row held,
    // found only by wrapping to slot 952.
    for (int age : {0, 1, 255, 2047}) {
        const int n = 2999 - age;
        // Age 0 is row 2999, whose byte is 2999 mod 256 = 183; 183 / 255 * 5 is about 3.59, so the
        // colour is stop 3 with 59 percent of stop 4.
        const float v = static_cast<float>(n % 256) / 255.0f * 5.0f;
        // A byte of 255 gives exactly 5, and without the cap the next stop would be read past the
        // end of the ramp.
        const int i = std::min(static_cast<int>(v), 4);
        const auto& st = stops();
        RGB want{};
        for (int k = 0; k < 3; ++k) {
            want[static_cast<size_t>(k)] =
                st[static_cast<size_t>(i)][static_cast<size_t>(k)] * (1 - (v - i)) +
                st[static_cast<size_t>(i + 1)][static_cast<size_t>(k)] * (v - i);
        }
        const Pixel p = bytes(want);
        // The image is stored row by row, 4 pixels each, so this is the last column of the row for
        // that age.
        const uint32_t got = image[static_cast<size_t>(age) * 4 + 3];
        // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7, under the alpha byte.
        EXPECT_EQ((Pixel{static_cast<int>(got >> 16 & 0xFF), static_cast<int>(got >> 8 & 0xFF),
                         static_cast<int>(got & 0xFF)}),
                  p)
            << age;
    }
    // Below the 2048 rows held: the ground.
    EXPECT_EQ(image[2048u * 4], 0xFF0B0D0Fu);
}

} // namespace
} // namespace corvane::app
