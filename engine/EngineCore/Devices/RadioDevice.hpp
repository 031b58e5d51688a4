#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/DeviceState.hpp"
#include "EngineCore/GainState.hpp"
#include "EngineCore/GainValue.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// Receives each sample block on the radio's streaming thread. The buffer borrows the driver's memory
// in the radio's native format and is valid only during the call: copy what you keep, never block.
using SampleDelivery = std::function<void(const SampleBuffer&, const SampleTime&)>;

// Told of a state a radio reached by itself (a link that dropped, a stream that died); called from
// whatever thread saw the change, outside the radio's lock.
using DeviceStateCallback = std::function<void(DeviceState)>;

// Every radio the daemon drives. A capture calls open, setSampleRate, tune, startStreaming, and ends with
// stopStreaming and close. Operations may come from any thread; each radio guards its state with one
// lock of its own. Failures are EngineErrors whose target is the radio's "dev_<ULID>", except feature
// and argument errors, which name what was wrong.
class RadioDevice {
public:
    virtual ~RadioDevice() = default;

    // A copy of the current descriptor; its state is the one last set by the registry or the radio.
    virtual DeviceDescriptor descriptor() const = 0;

    // One entry per gain element of the descriptor, in its order.
    virtual std::vector<GainState> gains() const = 0;

    // Ready to tune and stream. An open radio stays as it is; on failure nothing stays open.
    virtual void open() = 0;

    // Stops streaming first, then releases the driver handle or connection. Never fails.
    virtual void close() noexcept = 0;

    // centerHz must lie in one of the descriptor's tuning ranges (ends included), else FREQ_OUT_OF_RANGE.
    // Allowed while streaming.
    virtual void tune(std::uint64_t centerHz) = 0;

    // samplesPerSecond must be one of the descriptor's rates, else RATE_UNSUPPORTED. USB radios refuse
    // it while a stream runs.
    virtual void setSampleRate(std::uint64_t samplesPerSecond) = 0;

    // element: one of the descriptor's gain elements, else GAIN_ELEMENT_UNKNOWN; a dB value is snapped
    // to the element's steps first. Allowed while streaming.
    virtual void setGain(const std::string& element, const GainValue& value) = 0;

    // Returns once the stream is started. Blocks carry captureID and a sample index counted from the
    // radio's start. DEVICE_BUSY "device already has a capture" when a stream already runs.
    virtual void startStreaming(const CaptureID& captureID, SampleDelivery delivery) = 0;

    // After it returns no further delivery is made. Does nothing without a stream. Never fails.
    virtual void stopStreaming() noexcept = 0;

    // Samples the radio and its driver may hold queued before the delivery callback.
    virtual std::uint64_t inFlightSamples() const { return 0; }

    // The gain in dB the hardware really runs with; none when automatic, unknown or unreadable. The
    // default is the dB value of the first entry of gains() with that element name.
    virtual std::optional<double> settledGainDB(const std::string& element);
};

} // namespace corvane::engine
