/*
 * Maps each demodulation mode to its text and default bandwidth through one table, which is
 * indexed by mode in one direction and searched by text in the other.
 */
#include "EngineCore/DemodMode.hpp"

namespace corvane::engine {

namespace {

struct ModeRow {
    DemodMode mode;
    std::string_view text;
    std::uint32_t bandwidthHz;
};

// Rows must keep the enumerators' order, because lookups by mode use the value as an unchecked
// index: cw is 5 and reads the sixth row.
constexpr ModeRow modeTable[] = {
    {DemodMode::am, "am", 10000},       {DemodMode::nfm, "nfm", 12500}, {DemodMode::wfm, "wfm", 200000},
    {DemodMode::usb, "usb", 2800},      {DemodMode::lsb, "lsb", 2800},  {DemodMode::cw, "cw", 500},
    {DemodMode::rawIQ, "rawIQ", 12500},
};

} // namespace

std::string_view text(DemodMode mode) noexcept {
    return modeTable[static_cast<std::size_t>(mode)].text;
}

std::optional<DemodMode> demodModeFromText(std::string_view text) noexcept {
    for (const auto& row : modeTable) {
        if (row.text == text)
            return row.mode;
    }
    return std::nullopt;
}

std::uint32_t defaultBandwidthHz(DemodMode mode) noexcept {
    return modeTable[static_cast<std::size_t>(mode)].bandwidthHz;
}

} // namespace corvane::engine
