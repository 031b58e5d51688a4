/*
 * Works out where a capture sits so that a wanted frequency keeps clear of its edges and the span
 * stays within the tunable ranges. captureCentre picks a preferred centre from the band,
 * placedCentre pulls it towards the wanted frequency, and clampCentre is applied last of these, so
 * a range limit beats the edge margin. No state is kept between calls.
 */
#include "CorvaneClient/Plan/CaptureCentring.hpp"

#include <algorithm>
#include <limits>

namespace corvane::app {

namespace {

constexpr int64_t maxHz = std::numeric_limits<int64_t>::max();

// The mirror's unsigned values never reach 2^63; a larger one is held at the top.
int64_t taken(uint64_t hz) {
    return CaptureCentring::signedHz(hz).value_or(maxHz);
}

} // namespace

std::optional<int64_t> CaptureCentring::signedHz(uint64_t hz) {
    if (hz > static_cast<uint64_t>(maxHz)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(hz);
}

int64_t CaptureCentring::clampCentre(int64_t centre, int64_t span, const Ranges& ranges) {
    if (ranges.empty()) {
        return std::max<int64_t>(centre, 0);
    }
    const int64_t half = span / 2;
    // Stays in use when no range matches, even if another lies nearer: with ranges 100-200 and
    // 500-600 and span 40, a centre of 300 goes to 180.
    const corvane::v1::FrequencyRange* used = &*ranges.begin();
    for (const auto& r : ranges) {
        if (taken(r.min_hz()) - half <= centre && centre <= taken(r.max_hz()) + half) {
            used = &r;
            break;
        }
    }
    const int64_t min = taken(used->min_hz());
    const int64_t max = taken(used->max_hz());
    int64_t low = min + half;
    int64_t high = max - half;
    // Crossed limits mean the span is wider than the range: 100-130 with span 40 gives 120 and
    // 110, so the range's own ends take over.
    if (high < low) {
        low = min;
        high = max;
    }
    return std::min(std::max(centre, low), high);
}

int64_t CaptureCentring::captureCentre(const Band& band, uint64_t hz, uint64_t rate, const Ranges& ranges) {
    const int64_t lo = taken(band.minHz);
    const int64_t hi = taken(band.maxHz);
    const int64_t span = taken(rate);
    const int64_t half = span / 2;
    const int64_t target = taken(hz);
    int64_t preferred = 0;
    // Past this test the span is less than the band's width, so the two limits in the else branch
    // cannot cross.
    if (span >= hi - lo) {
        preferred = lo + (hi - lo) / 2;
    } else {
        preferred = std::min(std::max(target, lo + half), hi - half);
    }
    return std::max<int64_t>(placedCentre(preferred, hz, rate, band.bandwidthHz, ranges), 0);
}

int64_t CaptureCentring::placedCentre(int64_t preferred, uint64_t hz, uint64_t rate, uint32_t width,
                                      const Ranges& ranges) {
    const int64_t half = taken(rate) / 2;
    const int64_t target = taken(hz);
    const int64_t margin = width;
    // When the limits cross the upper one wins: it is applied last.
    const int64_t centre = std::min(std::max(preferred, target - half + margin), target + half - margin);
    return clampCentre(centre, taken(rate), ranges);
}

CaptureCentring::Usable CaptureCentring::usable(int64_t centre, uint64_t span, uint32_t width) {
    const int64_t half = taken(span) / 2;
    return {centre - half + width, centre + half - width};
}

int64_t CaptureCentring::placedAround(int64_t target, const Usable& part, uint64_t span) {
    // Multiplied before dividing, so less is lost to truncation: a span of 15 gives 5, not 3.
    const int64_t threeEighths = 3 * taken(span) / 8;
    // Only part.low is tested, so a target inside the part counts as above it. With span 800 a
    // target of 1500 on that side gets centre 1200.
    return target >= part.low ? target - threeEighths : target + threeEighths;
}

int64_t CaptureCentring::pannedFrom(int64_t centre, int64_t target, const Usable& part, uint64_t span) {
    const int64_t eighth = taken(span) / 8;
    return target >= part.low ? centre + eighth : centre - eighth;
}

int64_t CaptureCentring::stationWindow(uint64_t span, uint32_t width) {
    const int64_t s = taken(span);
    // Negative when the width exceeds half the span; the outer max turns that into 0.
    const int64_t room = s / 2 - width;
    return std::max<int64_t>(std::min(room, 4 * s / 10), 0);
}

std::optional<uint64_t> CaptureCentring::widenedRate(uint32_t width, uint64_t currentRate,
                                                     const std::vector<uint64_t>& rates) {
    // Widened to 64 bits first, so the sum cannot wrap for a large width. A width of 200 needs
    // 250.
    const uint64_t needed = uint64_t{width} + width / 4;
    if (currentRate >= needed || rates.empty()) {
        return std::nullopt;
    }
    std::optional<uint64_t> pick;
    for (uint64_t r : rates) {
        // Compares against the best so far, so the rates may come in any order.
        if (r >= needed && (!pick || r < *pick)) {
            pick = r;
        }
    }
    if (!pick) {
        pick = *std::max_element(rates.begin(), rates.end());
    }
    // The largest rate may still be no gain: needing 250 with 120 and 180 offered, a current rate
    // of 100 moves to 180, but 180 stays.
    if (*pick <= currentRate) {
        return std::nullopt;
    }
    return pick;
}

CaptureCentring::Order CaptureCentring::firstOrder(uint32_t newWidth, uint32_t oldWidth) {
    return newWidth < oldWidth ? Order::widthFirst : Order::modeFirst;
}

const char* CaptureCentring::words(Order order) {
    return order == Order::widthFirst ? "width first" : "mode first";
}

int64_t CaptureCentring::highestTarget(const Ranges& ranges, uint64_t span) {
    if (ranges.empty()) {
        return maxHz;
    }
    int64_t top = 0;
    for (const auto& r : ranges) {
        top = std::max(top, taken(r.max_hz()));
    }
    const int64_t half = taken(span) / 2;
    // Compared by subtraction because top + half could overflow before a test on the sum.
    return top > maxHz - half ? maxHz : top + half;
}

} // namespace corvane::app
