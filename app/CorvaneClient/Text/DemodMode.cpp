/*
 * Turns mode numbers into names and channel widths, and names back into modes. Names in both
 * directions rest on one table, kNamed, so a number outside it gets the fallback text.
 */
#include "CorvaneClient/Text/DemodMode.hpp"

#include "CorvaneClient/Text/TextCase.hpp"
#include "pkg/corvane/ModeBandwidth.hpp"

#include <array>

namespace corvane::app {

namespace {

constexpr std::array<v1::DemodMode, 7> kNamed = {v1::AM,  v1::NFM, v1::WFM,   v1::USB,
                                                 v1::LSB, v1::CW,  v1::RAW_IQ};

// Takes an int because a mode may hold a number the enum lacks. Callers check here before they
// cast it and ask protobuf, which names an unknown number with an empty string.
bool isNamed(int mode) {
    for (auto m : kNamed) {
        if (m == mode) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<v1::DemodMode> DemodMode::named(std::string_view text) {
    // wireName()'s text for RAW_IQ reads back here, word()'s does not: "raw IQ" becomes "RAW IQ",
    // without the underscore.
    const std::string upper = upperCased(text);
    for (auto m : kNamed) {
        if (upper == v1::DemodMode_Name(m)) {
            return m;
        }
    }
    return std::nullopt;
}

std::string DemodMode::word(int mode) {
    if (!isNamed(mode)) {
        return "unspecified";
    }
    return mode == v1::RAW_IQ ? "raw IQ" : v1::DemodMode_Name(static_cast<v1::DemodMode>(mode));
}

std::string DemodMode::wireName(int mode) {
    return isNamed(mode) ? v1::DemodMode_Name(static_cast<v1::DemodMode>(mode)) : "DEMOD_MODE_UNSPECIFIED";
}

uint32_t DemodMode::defaultBandwidthHz(int mode) {
    return tools::DefaultBandwidth(mode);
}

std::vector<uint32_t> DemodMode::offeredBandwidthsHz(int mode) {
    switch (mode) {
    case v1::AM:
        return {10000, 8000, 6000};
    case v1::NFM:
        return {12500, 25000, 6250};
    case v1::WFM:
        return {200000, 150000};
    case v1::USB:
    case v1::LSB:
        return {2800, 2400, 3000};
    case v1::CW:
        return {500, 250};
    // RAW_IQ ends here too, so callers must accept an empty list.
    default:
        return {};
    }
}

} // namespace corvane::app
