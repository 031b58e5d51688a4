#pragma once

#include <memory>

#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

class ChannelEngine;

// A channel held by a job. Valid from the grant until release(); release() may be called more than
// once and from any thread, only the first call acts. A borrowed lease gives nothing back.
class ChannelLease {
public:
    virtual ~ChannelLease() = default;

    virtual ChannelID channelID() const = 0;
    virtual CaptureID captureID() const = 0;
    virtual std::shared_ptr<ChannelEngine> engine() const = 0;
    // Destroys the channel the allocation opened; then, when no other channel remains on the capture,
    // destroys the capture the allocation created or retunes it back to where it was. May block.
    virtual void release() = 0;
};

} // namespace corvane::engine
