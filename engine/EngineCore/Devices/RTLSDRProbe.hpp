#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineCore/FrequencyRange.hpp"

namespace corvane::engine {

// What one enumeration learnt about one RTL-SDR dongle.
struct RTLSDRProbe {
    std::uint32_t index = 0;  // librtlsdr's device index at the time of the probe
    std::string name;         // empty when the library gives none
    std::string manufacturer; // the USB strings; all empty when they could not be read
    std::string product;
    std::string serial;
    std::string tuner = "unknown"; // "unknown" when the dongle was not opened
    std::vector<double> gainsDB;   // the tuner's gain steps; empty when not opened
    std::vector<FrequencyRange> tuningRanges;
    // Why opening the dongle for the probe failed; none when it opened or was not tried.
    std::optional<std::int32_t> openError;

    friend bool operator==(const RTLSDRProbe&, const RTLSDRProbe&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::RTLSDRProbe> {
    std::size_t operator()(const corvane::engine::RTLSDRProbe& probe) const noexcept;
};
