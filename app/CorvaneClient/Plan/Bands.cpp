/*
 * Answers questions about a band plan: which band holds a frequency, which mode, width and raster
 * apply there, and what lies next to a range. Modes fall through in steps, from the channel's word
 * to the band's word to the sideband rule, with defaultMode entering at the band. Lists are
 * scanned from the front, and the pointers or references returned lead into them rather than to
 * copies, plain being the exception.
 */
#include "CorvaneClient/Plan/Bands.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::app {

namespace {

constexpr uint64_t kSidebandSplitHz = 10'000'000;

// Only the space character is dropped; tabs and hyphens still count. "70 CM" and "70cm" give the
// same key.
std::string bandKey(std::string_view text) {
    std::string key = lowerCased(text);
    std::erase(key, ' ');
    return key;
}

// printf's "%g": six significant digits, whatever the locale.
std::string general(double value) {
    // to_chars writes no terminating zero, so the string is cut at r.ptr. 1234.5678 becomes
    // "1234.57".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

} // namespace

std::string Band::modeWord() const {
    if (const auto m = DemodMode::named(mode)) {
        return DemodMode::word(*m);
    }
    return upperCased(mode);
}

// The result may be this band or an element of bands, so both must outlive it. Parts are compared
// exactly, without the case and blank folding that resolve does.
const Band& Band::planOwner(const std::vector<Band>& bands) const {
    if (!channels.empty() || aliases.empty()) {
        return *this;
    }
    for (const Band& b : bands) {
        if (std::find(b.parts.begin(), b.parts.end(), aliases.front()) != b.parts.end()) {
            return b;
        }
    }
    return *this;
}

const std::vector<PlanChannel>& Band::plan(const std::vector<Band>& bands) const {
    return planOwner(bands).channels;
}

uint64_t Band::channelWidthHz(const std::vector<Band>& bands) const {
    std::vector<uint64_t> hz;
    for (const auto& c : plan(bands)) {
        hz.push_back(c.hz);
    }
    // Sorting keeps the unsigned differences from wrapping, and dropping duplicates keeps two
    // channels on one frequency from giving a spacing of 0. Frequencies 4500, 1000, 3000, 1000
    // become 1000, 3000, 4500, with spacings 2000 and 1500, so the answer is 1500.
    std::sort(hz.begin(), hz.end());
    hz.erase(std::unique(hz.begin(), hz.end()), hz.end());
    if (hz.size() < 3) {
        return stepHz;
    }
    uint64_t smallest = hz[1] - hz[0];
    for (size_t i = 2; i < hz.size(); ++i) {
        smallest = std::min(smallest, hz[i] - hz[i - 1]);
    }
    return smallest;
}

v1::DemodMode Band::modeAt(uint64_t atHz) const {
    return DemodMode::named(mode).value_or(sideband(atHz));
}

v1::DemodMode Band::sideband(uint64_t atHz) {
    return atHz < kSidebandSplitHz ? v1::LSB : v1::USB;
}

v1::DemodMode Band::modeOf(const PlanChannel& channel) const {
    if (const auto m = DemodMode::named(channel.mode)) {
        return *m;
    }
    return modeAt(channel.hz);
}

uint32_t Band::bandwidthOf(const PlanChannel& channel) const {
    return channel.bandwidthHz != 0 ? channel.bandwidthHz : bandwidthHz;
}

uint64_t Band::snapped(uint64_t hz) const {
    if (stepHz == 0) {
        return hz;
    }
    // A frequency below the band counts as its lower edge; the unsigned subtraction would wrap
    // otherwise.
    const uint64_t offset = hz < minHz ? 0 : hz - minHz;
    // Adding half a step makes the integer division round to nearest. With minHz 1000000 and
    // stepHz 25000, 1040000 gives (40000 + 12500) / 25000 = 2, so 1050000. The cap can return
    // maxHz even where it is off the raster.
    const uint64_t n = (offset + stepHz / 2) / stepHz;
    return std::min(minHz + n * stepHz, maxHz);
}

std::vector<Band> Bands::plain() {
    std::vector<Band> out;
    for (const Band& b : builtIn()) {
        if (!b.isGroup()) {
            out.push_back(b);
        }
    }
    return out;
}

const Band* Bands::band(uint64_t containingHz, const std::vector<Band>& bands) {
    for (const Band& b : bands) {
        if (!b.isGroup() && b.contains(containingHz)) {
            return &b;
        }
    }
    return nullptr;
}

v1::DemodMode Bands::defaultMode(uint64_t atHz, const std::vector<Band>& bands) {
    const Band* b = band(atHz, bands);
    return b == nullptr ? v1::NFM : b->modeAt(atHz);
}

// List order outranks the kind of match: an earlier band's alias wins over a later band's name.
const Band* Bands::resolve(std::string_view text, const std::vector<Band>& bands) {
    const std::string key = bandKey(text);
    for (const Band& b : bands) {
        if (bandKey(b.name) == key || std::any_of(b.aliases.begin(), b.aliases.end(),
                                                  [&](const auto& a) { return bandKey(a) == key; })) {
            return &b;
        }
    }
    return nullptr;
}

BandNeighbours Bands::neighbours(uint64_t lowHz, uint64_t highHz, const std::vector<Band>& bands) {
    BandNeighbours n;
    for (const Band& b : bands) {
        if (b.isGroup()) {
            continue;
        }
        // The strict comparison keeps the first band on a tie. For the range 100 to 200, bands
        // 50–100 and 210–300 are neighbours, while 150–250 overlaps it and is neither.
        if (b.maxHz <= lowHz && (n.below == nullptr || b.maxHz > n.below->maxHz)) {
            n.below = &b;
        }
        if (b.minHz >= highHz && (n.above == nullptr || b.minHz < n.above->minHz)) {
            n.above = &b;
        }
    }
    return n;
}

bool Bands::abut(uint64_t lowHz, uint64_t highHz, const Band& band) {
    // An overlapping band leaves the gap at 0 and so abuts. For 100 to 200 the limit is 10: a band
    // starting at 210 abuts, one at 211 does not. highHz must not be below lowHz.
    uint64_t gap = 0;
    if (band.minHz >= highHz) {
        gap = band.minHz - highHz;
    } else if (band.maxHz <= lowHz) {
        gap = lowHz - band.maxHz;
    }
    return gap <= (highHz - lowHz) / 10;
}

bool Bands::tunable(const Band& band, const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& ranges) {
    if (ranges.empty()) {
        return true;
    }
    // Sharing a single frequency is enough; the band need not fit inside a range.
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const auto& r) { return r.min_hz() <= band.maxHz && r.max_hz() >= band.minHz; });
}

std::optional<std::string>
Bands::outOfRangeWords(const Band& band,
                       const google::protobuf::RepeatedPtrField<v1::FrequencyRange>& ranges) {
    if (ranges.empty() || tunable(band, ranges)) {
        return std::nullopt;
    }
    // At least one range exists past the check above, so begin() can be read.
    uint64_t lo = ranges.begin()->min_hz();
    uint64_t hi = ranges.begin()->max_hz();
    for (const auto& r : ranges) {
        lo = std::min(lo, r.min_hz());
        hi = std::max(hi, r.max_hz());
    }
    // "outside" is left for a band in a gap between ranges: 40–50 MHz against ranges 24–30 and
    // 60–70, shown as 24 – 70 MHz.
    const char* word = band.maxHz < lo ? "below" : band.minHz > hi ? "above" : "outside";
    return std::string(word) + " what this radio tunes (" + general(static_cast<double>(lo) / 1e6) +
           " \u2013 " + general(static_cast<double>(hi) / 1e6) + " MHz)";
}

} // namespace corvane::app
