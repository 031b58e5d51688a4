#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineCore/DeviceState.hpp"
#include "EngineCore/FeatureValue.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainElement.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine {

// One radio as the registry reports it.
struct DeviceDescriptor {
    DeviceID id;
    std::string driver; // "rtlsdr", "hackrf", "rtltcp" or "file"
    std::string model;
    std::string serial;      // may be empty
    std::string usbLocation; // tells radios of one model apart; empty without USB
    DeviceState state = DeviceState::available;
    std::vector<FrequencyRange> tuningRanges;
    std::vector<std::uint64_t> sampleRates; // samples per second
    SampleFormat nativeFormat = SampleFormat::cu8;
    std::vector<GainElement> gainElements; // in the driver's order
    bool providesTimestamps = false;
    FeatureMap features;

    // True when one of tuningRanges holds hz; false without ranges.
    bool canTune(std::uint64_t hz) const noexcept;

    // The first element with exactly this name (case-sensitive).
    std::optional<GainElement> gainElement(std::string_view name) const;

    friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::DeviceDescriptor> {
    std::size_t operator()(const corvane::engine::DeviceDescriptor& descriptor) const noexcept;
};
