#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "EngineCore/DemodMode.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainRequest.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// deviceID absent lets the allocator choose the radio; takeOver consents to taking a radio that
// clients are using.

// Demodulated audio at a frequency (audio record and decode jobs).
struct ChannelRequest {
    std::uint64_t frequencyHz = 0;
    std::uint32_t bandwidthHz = 0;
    DemodMode mode = DemodMode::nfm;
    std::optional<DeviceID> deviceID;
    bool takeOver = false;

    friend bool operator==(const ChannelRequest&, const ChannelRequest&) = default;
};

// Raw IQ at a frequency and rate (IQ record and IQ decode jobs).
struct CaptureIQRequest {
    std::uint64_t frequencyHz = 0;
    std::uint64_t sampleRateHz = 0;
    std::optional<DeviceID> deviceID;
    bool takeOver = false;

    friend bool operator==(const CaptureIQRequest&, const CaptureIQRequest&) = default;
};

// A whole capture to retune at will (scan and monitor jobs).
struct ExclusiveCaptureRequest {
    FrequencyRange rangeHz;
    std::optional<DeviceID> deviceID;
    bool takeOver = false;
    std::vector<GainRequest> gains = {};

    friend bool operator==(const ExclusiveCaptureRequest&, const ExclusiveCaptureRequest&) = default;
};

using AllocationRequest = std::variant<ChannelRequest, CaptureIQRequest, ExclusiveCaptureRequest>;

} // namespace corvane::engine
