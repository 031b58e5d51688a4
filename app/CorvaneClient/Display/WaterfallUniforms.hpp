#pragma once

#include "CorvaneClient/Display/WaterfallBuffer.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace corvane::app {

// What the waterfall view hands the renderer: the shown window as fractions of the capture's span,
// and the colour ramp's floor, fade and range in dB.
struct WaterfallInputs {
    float viewLo = 0;
    float viewHi = 1;
    float floorDB = NAN;
    float fadeDB = 0; // 0: no fade below the floor
    float rangeDB = 40;
    friend bool operator==(const WaterfallInputs&, const WaterfallInputs&) = default;
};

using RGB = std::array<float, 3>;
// The level ramp's six stops, coldest first, as red, green and blue fractions.
using WaterfallStops = std::array<RGB, 6>;

// The fragment function's inputs, levels in DB_U8 units (two a dB, 0 at -120 dBFS) like the ring's
// bytes, sizes in device pixels.
struct WaterfallUniforms {
    // The ground (#0B0D0F) where there is no row, and the clipped-row mark (#B8483C).
    static constexpr RGB ground = {11.0f / 255, 13.0f / 255, 15.0f / 255};
    static constexpr RGB mark = {184.0f / 255, 72.0f / 255, 60.0f / 255};
    // The widest scan of one pixel: more bins than a column covers at any width the pane gets, and
    // a bound on the work when the inputs are wrong.
    static constexpr uint32_t maxScan = 64;

    uint32_t head = 0;        // slot of the newest row
    uint32_t rowsWritten = 0; // rows in the ring
    uint32_t capacity = WaterfallBuffer::capacity;
    uint32_t bins = 0;
    float viewLo = 0;
    float viewHi = 1;
    float floorU8 = 40;
    float rangeU8 = 80;
    float width = 0;
    float height = 0;
    float rowsPerPixel = 1;
    float fadeU8 = 0;
    float markR = mark[0];
    float markG = mark[1];
    float markB = mark[2];

    // A floor that is not a number stands at -100 dBFS; a range at or below 1 dB (or not a number)
    // is 1 dB; a fade that is not a positive number is none.
    static WaterfallUniforms of(const WaterfallBuffer& buffer, const WaterfallInputs& inputs, float width,
                                float height);

    friend bool operator==(const WaterfallUniforms&, const WaterfallUniforms&) = default;
};

// The fragment function on the CPU, in the same single-precision steps, so that tests can hold a
// GPU frame against it.
struct WaterfallPixels {
    // The colour of the pixel whose centre is (x, y), y from the top; flags holds one byte a ring slot.
    static RGB colour(const WaterfallUniforms& u, const uint8_t* storage, const uint8_t* flags,
                      const WaterfallStops& stops, float x, float y);
    // The whole drawable, rows from the top, each pixel 0xFFRRGGBB with channels rounded to bytes.
    static std::vector<uint32_t> image(const WaterfallUniforms& u, const WaterfallBuffer& buffer,
                                       const WaterfallStops& stops);
};

} // namespace corvane::app
