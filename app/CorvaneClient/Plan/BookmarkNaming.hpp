#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::app {

struct BookmarkNaming {
    // 500 Hz, 25.0 kHz, 145.500 MHz, 446.00625 MHz, 1.296 GHz: from 1 MHz to below 1 GHz the words
    // end in " MHz".
    static std::string frequencyWords(uint64_t hz);
    // The plan channel's name at the frequency (within 6 kHz), else its frequency words.
    static std::string name(uint64_t hz, const std::vector<Band>& bands);
};

} // namespace corvane::app
