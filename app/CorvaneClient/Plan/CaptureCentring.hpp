#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <corvane/v1/common.pb.h>

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::app {

// Where a capture's centre goes and how far a channel may sit from it: plain arithmetic on signed
// 64-bit hertz, every division truncating.
struct CaptureCentring {
    using Ranges = google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>;

    // A frequency from outside (the mirror, a bookmark file, the entry) as signed hertz; none at
    // 2^63 and above, where the arithmetic would wrap.
    static std::optional<int64_t> signedHz(uint64_t hz);

    // The centre kept so that the span lies inside the first range that nearly holds it (else the
    // first range); a range narrower than the span holds the centre anywhere in it. No ranges: the
    // centre, not below 0.
    static int64_t clampCentre(int64_t centre, int64_t span, const Ranges& ranges);

    // The band's middle when the rate holds the band, else hz kept inside the band less half the rate;
    // then pulled so hz keeps one channel width clear of each edge (the upper limit wins), clamped.
    static int64_t captureCentre(const Band& band, uint64_t hz, uint64_t rate, const Ranges& ranges);

    // preferred pulled so hz keeps the width clear of each edge (the upper limit wins), clamped.
    static int64_t placedCentre(int64_t preferred, uint64_t hz, uint64_t rate, uint32_t width, const Ranges& ranges);

    // The part of a capture a channel of that width may take without touching an edge; empty
    // (low > high) for a channel wider than half the span.
    struct Usable {
        int64_t low = 0;
        int64_t high = 0;
        bool holds(int64_t hz) const { return low <= hz && hz <= high; }
        int64_t clamp(int64_t hz) const { return std::min(std::max(low, hz), high); }
    };
    static Usable usable(int64_t centre, uint64_t span, uint32_t width);

    // A target outside: the new centre puts it three eighths of the span from the centre on the side
    // it came from (before clamping).
    static int64_t placedAround(int64_t target, const Usable& part, uint64_t span);
    // A drag past an edge: one eighth of the span towards the pointer (before clamping).
    static int64_t pannedFrom(int64_t centre, int64_t target, const Usable& part, uint64_t span);

    // How far a pan keeps the station from the new centre: half the span less the width, at most
    // 40 % of the span, never below 0.
    static int64_t stationWindow(uint64_t span, uint32_t width);

    // The rate a capture of currentRate moves to so a channel of the width fits (a quarter more
    // room): the smallest offered rate that is enough, else the largest; none when nothing better.
    static std::optional<uint64_t> widenedRate(uint32_t width, uint64_t currentRate, const std::vector<uint64_t>& rates);

    // A mode change narrowing the width writes the width first; otherwise the mode goes first.
    enum class Order { widthFirst, modeFirst };
    static Order firstOrder(uint32_t newWidth, uint32_t oldWidth);
    static Order other(Order order) { return order == Order::widthFirst ? Order::modeFirst : Order::widthFirst; }
    static const char* words(Order order);

    // The highest frequency a radio of these ranges may be asked for with a capture of that span:
    // its top range end plus half the span; without ranges, the largest signed frequency.
    static int64_t highestTarget(const Ranges& ranges, uint64_t span);
};

} // namespace corvane::app
