/*
 * Turns a frequency into words and names a bookmark from it: a plan channel's name wins, and the
 * frequency's words stand in when no channel is found.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"

#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

namespace corvane::app {

std::string BookmarkNaming::frequencyWords(uint64_t hz) {
    const double f = static_cast<double>(hz);
    if (hz < 1000) {
        return std::to_string(hz) + " Hz";
    }
    // The unit is picked on the whole hertz: 136000 is below 1,000,000, so it is divided by 1e3
    // and reads 136.0 kHz.
    if (hz < 1'000'000) {
        return fixedText(f / 1e3, 1) + " kHz";
    }
    if (hz < 1'000'000'000) {
        return fixedText(f / 1e6, hz % 1000 == 500 ? 4 : 3) + " MHz";
    }
    return fixedText(f / 1e9, 3) + " GHz";
}

std::string BookmarkNaming::name(uint64_t hz, const std::vector<Band>& bands) {
    if (auto channel = Plans::name(hz, bands)) {
        return *std::move(channel);
    }
    return frequencyWords(hz);
}

} // namespace corvane::app
