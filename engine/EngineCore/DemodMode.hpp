#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::engine {

enum class DemodMode : std::uint8_t { am, nfm, wfm, usb, lsb, cw, rawIQ };

inline constexpr std::array<DemodMode, 7> allDemodModes = {DemodMode::am,   DemodMode::nfm, DemodMode::wfm,
                                                           DemodMode::usb,  DemodMode::lsb, DemodMode::cw,
                                                           DemodMode::rawIQ};

// "am", "nfm", "wfm", "usb", "lsb", "cw", "rawIQ".
std::string_view text(DemodMode mode) noexcept;

// Exactly one of the seven texts (case-sensitive); nothing otherwise.
std::optional<DemodMode> demodModeFromText(std::string_view text) noexcept;

// The daemon's bandwidth for a channel request whose bandwidth is 0.
std::uint32_t defaultBandwidthHz(DemodMode mode) noexcept;

} // namespace corvane::engine
