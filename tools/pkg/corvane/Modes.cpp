/*
 * Converts modes between user text and schema values, and gives the FM deviation used for audio
 * scaling. ParseMode accepts what ModeName prints for the modes in its table: RAW_IQ becomes
 * "raw_iq", which is read back as "rawiq".
 */
#include "pkg/corvane/Modes.hpp"

#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace corvane::tools {

Result<v1::DemodMode> ParseMode(std::string_view text) {
    static const std::map<std::string, v1::DemodMode> words = {
        {"am", v1::AM},   {"nfm", v1::NFM}, {"fm", v1::NFM},     {"wfm", v1::WFM},   {"usb", v1::USB},
        {"lsb", v1::LSB}, {"cw", v1::CW},   {"raw", v1::RAW_IQ}, {"iq", v1::RAW_IQ}, {"rawiq", v1::RAW_IQ}};
    std::string key;
    // Separators are dropped before the lookup, so " Raw-IQ " is found under "rawiq".
    for (char c : LowerASCII(TrimSpace(text))) {
        if (c != '_' && c != '-') {
            key += c;
        }
    }
    const auto it = words.find(key);
    if (it == words.end()) {
        return Error::text(Quote(text) + " is not a mode; one of am, nfm, wfm, usb, lsb, cw, raw_iq");
    }
    return it->second;
}

std::string ModeName(int mode) {
    if (mode == 0) {
        return "unspecified";
    }
    if (!v1::DemodMode_IsValid(mode)) {
        return std::to_string(mode);
    }
    std::string name = v1::DemodMode_Name(static_cast<v1::DemodMode>(mode));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

uint32_t FullScaleDeviationHz(int mode, uint32_t bandwidthHz) {
    if (mode == v1::WFM) {
        return 75000;
    }
    if (mode != v1::NFM) {
        return 0;
    }
    // A fifth of the bandwidth, rounded to nearest and held within 2500 to 5000: 16000 gives 3200,
    // and 0 counts as 12500. The 64-bit type keeps the addition from wrapping.
    const uint64_t b = bandwidthHz == 0 ? 12500 : bandwidthHz;
    return static_cast<uint32_t>(std::clamp<uint64_t>((b + 2) / 5, 2500, 5000));
}

} // namespace corvane::tools
