/*
 * Computes the waterfall's picture on the CPU: the ring's state and the view's inputs become one
 * set of uniforms, and each pixel is then coloured from those and the ring's bytes. A pixel's y
 * picks a row by age and its x a run of bins, whose loudest byte is placed on the colour ramp. The
 * uniforms index straight into the ring's storage, so they have to be made again after the buffer
 * gains a row or is reset.
 */
#include "CorvaneClient/Display/WaterfallUniforms.hpp"

#include "common/DBU8.hpp"

#include <algorithm>

namespace corvane::app {

WaterfallUniforms WaterfallUniforms::of(const WaterfallBuffer& buffer, const WaterfallInputs& in, float width,
                                        float height) {
    WaterfallUniforms u;
    // After 2049 rows the newest is in slot 2048 % 2048 = 0; an empty ring has no newest row and
    // takes 0 as well.
    u.head = buffer.count > 0 ? static_cast<uint32_t>((buffer.count - 1) % WaterfallBuffer::capacity) : 0;
    u.rowsWritten = static_cast<uint32_t>(buffer.rowsHeld());
    u.bins = static_cast<uint32_t>(buffer.bins);
    u.viewLo = in.viewLo;
    u.viewHi = in.viewHi;
    u.floorU8 =
        ((std::isnan(in.floorDB) ? -100.0f : in.floorDB) + common::DBU8::offset) * common::DBU8::scale;
    u.rangeU8 = (in.rangeDB > 1 ? in.rangeDB : 1.0f) * common::DBU8::scale;
    u.width = width;
    u.height = height;
    u.fadeU8 = in.fadeDB > 0 ? in.fadeDB * common::DBU8::scale : 0.0f;
    return u;
}

namespace {

// GLSL's mix: x * (1 - a) + y * a.
inline float blend(float x, float y, float a) {
    return x * (1.0f - a) + y * a;
}

inline RGB blend(const RGB& x, const RGB& y, float a) {
    return {blend(x[0], y[0], a), blend(x[1], y[1], a), blend(x[2], y[2], a)};
}

// Needs at least one bin, since bins - 1 is unsigned and would wrap at 0; colour returns before
// calling it in that case.
inline uint32_t binAt(const WaterfallUniforms& u, float fraction) {
    const float b = blend(u.viewLo, u.viewHi, fraction) * static_cast<float>(u.bins);
    // Held in float first: a NaN or a value past the row is clamped before the cast.
    return static_cast<uint32_t>(std::clamp(std::isnan(b) ? 0.0f : b, 0.0f, static_cast<float>(u.bins - 1)));
}

inline uint8_t channelByte(float c) {
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

} // namespace

RGB WaterfallPixels::colour(const WaterfallUniforms& u, const uint8_t* storage, const uint8_t* flags,
                            const WaterfallStops& stops, float x, float y) {
    const auto age = static_cast<uint32_t>(y * u.rowsPerPixel);
    if (age >= u.rowsWritten || u.bins == 0) {
        return WaterfallUniforms::ground;
    }
    // Adding the capacity first keeps the unsigned subtraction from going below zero: head 1 and
    // age 3 give slot 2046.
    const uint32_t slot = (u.head + u.capacity - age) % u.capacity;
    if (x < 2.0f && flags[slot] != 0) {
        return {u.markR, u.markG, u.markB};
    }
    const uint32_t b0 = binAt(u, x / u.width);
    const uint32_t b1 = binAt(u, (x + 1.0f) / u.width);
    // Both ends are included, so a pixel reads at most maxScan + 1 bins and shares its edge bin
    // with the next pixel.
    const uint32_t hi = std::min(b1, b0 + WaterfallUniforms::maxScan);
    const uint8_t* row = storage + static_cast<size_t>(slot) * u.bins;
    uint32_t level = 0;
    for (uint32_t b = b0; b <= hi; ++b) {
        level = std::max<uint32_t>(level, row[b]);
    }
    const auto v = static_cast<float>(level);
    // With a floor of 40 and a fade of 20, a byte of 30 is halfway from the coldest stop to the
    // ground. Without a fade, levels under the floor clamp to the coldest stop below.
    if (v < u.floorU8 && u.fadeU8 > 0) {
        const float t = std::clamp((u.floorU8 - v) / u.fadeU8, 0.0f, 1.0f);
        return blend(stops[0], WaterfallUniforms::ground, t);
    }
    const float scaled = std::clamp((v - u.floorU8) / std::max(u.rangeU8, 1.0f), 0.0f, 1.0f) * 5.0f;
    // Six stops make five segments: floor 40, range 80 and byte 70 give 1.875, which is 0.875 of
    // the way from stop 1 to stop 2. At the top of the range the value is 5, and the cap at 4
    // keeps i + 1 inside the array while the blend reaches the last stop.
    const uint32_t i = std::min(static_cast<uint32_t>(scaled), 4u);
    return blend(stops[i], stops[i + 1], scaled - static_cast<float>(i));
}

std::vector<uint32_t> WaterfallPixels::image(const WaterfallUniforms& u, const WaterfallBuffer& buffer,
                                             const WaterfallStops& stops) {
    const auto w = static_cast<size_t>(std::max(u.width, 0.0f));
    const auto h = static_cast<size_t>(std::max(u.height, 0.0f));
    std::vector<uint32_t> out(w * h);
    for (size_t py = 0; py < h; ++py) {
        for (size_t px = 0; px < w; ++px) {
            const RGB c = colour(u, buffer.storage.data(), buffer.clipped.flags.data(), stops,
                                 static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f);
            out[py * w + px] = 0xFF000000u | uint32_t{channelByte(c[0])} << 16 |
                               uint32_t{channelByte(c[1])} << 8 | uint32_t{channelByte(c[2])};
        }
    }
    return out;
}

} // namespace corvane::app
