#pragma once

#include <cstdint>
#include <string>

namespace corvane::app {

struct BookmarkNaming {
    // 500 Hz, 25.0 kHz, 145.500 MHz, 446.00625 MHz, 1.296 GHz: from 1 MHz to below 1 GHz the words
    // end in " MHz".
    static std::string frequencyWords(uint64_t hz);
};

} // namespace corvane::app
