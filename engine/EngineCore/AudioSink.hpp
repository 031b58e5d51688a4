#pragma once

#include "EngineCore/AudioTap.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// Everything that consumes a channel's output. Implementations are shared by reference
// (std::shared_ptr) between the channel and whoever made them.
class AudioSink {
public:
    virtual ~AudioSink() = default;

    virtual SinkID id() const = 0;
    virtual AudioTap tap() const = 0;
    // One block of the tapped output and the capture time of the block it came from. Called on the
    // capture's DSP thread: must not block, allocate or throw. The buffer is borrowed for the call.
    virtual void write(SampleBuffer samples, const SampleTime& at) noexcept = 0;
    // Drops whatever is buffered but not yet played or delivered.
    virtual void flush() = 0;
    // Stops for good; later writes are harmless.
    virtual void close() = 0;
};

} // namespace corvane::engine
