#pragma once

#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// One raw-IQ receiver of a capture (the bulk stream's IQ frame tap). Shared by reference.
class CaptureTap {
public:
    virtual ~CaptureTap() = default;

    // Names the tap; removeTap finds it by this value.
    virtual StreamID id() const = 0;
    // iq: one processed block's cf32 samples (at most 16384), lent for the call; at: its first
    // sample. Called on the capture's DSP thread in block order: copy what is kept, never wait.
    virtual void write(SampleBuffer iq, const SampleTime& at) noexcept = 0;
    // Called once, when the tap is removed or the capture stops.
    virtual void close() = 0;
};

} // namespace corvane::engine
