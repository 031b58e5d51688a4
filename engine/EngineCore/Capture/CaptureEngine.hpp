#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/Capture/CaptureSnapshot.hpp"
#include "EngineCore/Capture/CaptureTap.hpp"
#include "EngineCore/Channels/ChannelConfig.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/GainValue.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SpectrumLadder.hpp"

namespace corvane::engine {

// One radio streaming at one centre and rate, with its channels and raw-IQ taps, as the session
// store, job leases and bulk streams drive it. Shared by reference. id, deviceID and spectrum may
// be read from any thread without waiting; everything else runs on the engine's serial object.
// While detached, retune, setSampleRate and setGain throw EngineError::deviceDetached(deviceID).
class CaptureEngine {
public:
    virtual ~CaptureEngine() = default;

    virtual CaptureID id() const = 0;
    // Changes only when deviceRebound binds a radio with another identifier.
    virtual DeviceID deviceID() const = 0;
    virtual CaptureSnapshot snapshot() = 0;
    // The same ladder for the capture's whole life.
    virtual SpectrumLadder& spectrum() = 0;

    // Opens the radio, sets rate and centre, starts the DSP thread and streaming; nothing when
    // already started. On failure everything is undone and the error passed on.
    virtual void start() = 0;
    // Ends the capture for good: streaming, radio, DSP thread, channels, taps, anchor stream.
    // Never throws.
    virtual void stop() = 0;
    // On success every channel is told the capture moved.
    virtual void retune(std::uint64_t centerHz) = 0;
    // Rebuilds every channel for the new rate; streaming resumes if it was on.
    virtual void setSampleRate(std::uint64_t sampleRate) = 0;
    virtual void setGain(const std::string& element, const GainValue& value) = 0;

    // A new channel with a new identifier, processing from the next block on. Throws the error of
    // building its DSP core.
    virtual std::shared_ptr<ChannelEngine> addChannel(const ChannelConfig& config) = 0;
    // Takes the channel out of the DSP table and closes it; an unknown one is ignored.
    virtual void removeChannel(const ChannelID& id) = 0;
    // Null when the capture has no such channel.
    virtual std::shared_ptr<ChannelEngine> channel(const ChannelID& id) = 0;
    // In the order the channels were added.
    virtual std::vector<std::shared_ptr<ChannelEngine>> channels() = 0;

    // The tap receives every block from the next block on (twice if added twice). Never throws.
    virtual void addTap(std::shared_ptr<CaptureTap> tap) = 0;
    // Takes the first tap with that identifier off the table and closes it; an unknown one is ignored.
    virtual void removeTap(const StreamID& id) = 0;

    // The radio is gone: marks the capture detached and stops streaming; channels, taps and the DSP
    // thread stay. Never throws.
    virtual void deviceLost() = 0;
    // Binds the re-found radio, opens it at the capture's rate and centre and resumes streaming;
    // attached again only when every step succeeded.
    virtual void deviceRebound(std::shared_ptr<RadioDevice> device) = 0;
};

} // namespace corvane::engine
