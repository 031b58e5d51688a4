#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineCore/Capture/CaptureSnapshot.hpp"
#include "EngineCore/Channels/ChannelTelemetry.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

namespace corvane::engine {
class CaptureGapLog;
}

namespace corvane::server {

class WakeStream;

// What a record runner reads and asks about its signal: the frames, the channel's telemetry, the
// capture's anchor, level and gaps, and whether the signal is still covered. The daemon's forms sit
// over a channel lease or a capture-IQ lease; tests drive a fake. Every member is called from the
// runner's own thread.
class RecordSource {
public:
    enum class Coverage : std::uint8_t {
        covered, // the channel lies inside its capture, or the capture's radio is attached
        outside, // out of its capture, or the radio is detached
        gone,    // the channel no longer exists
    };

    struct Frame {
        std::vector<std::byte> payload; // float32 audio, or cf32 IQ
        std::uint64_t sampleStart = 0;  // capture samples
        std::uint64_t sampleCount = 0;
        std::uint64_t droppedSamples = 0; // lost before this frame
    };

    virtual ~RecordSource() = default;

    // The capture's id text, for the anchors the recording stores.
    virtual std::string captureID() const = 0;
    // Attaches the sink or tap. Throws what the engine throws when it refuses.
    virtual void open() = 0;
    // Poked when frames arrive; finished when the input ends by itself or at close().
    virtual WakeStream& wake() = 0;
    // The next frame, reusing `into`'s storage; false when none waits.
    virtual bool next(Frame& into) = 0;
    // The next telemetry item without waiting; none when none waits (IQ sources have none).
    virtual std::optional<engine::ChannelTelemetry> telemetry() = 0;
    virtual Coverage coverage() = 0;
    // The capture's snapshot; none once the capture is gone.
    virtual std::optional<engine::CaptureSnapshot> snapshot() = 0;
    virtual std::shared_ptr<engine::CaptureGapLog> gapLog() = 0;
    virtual std::optional<engine::CaptureLevelPublication> level() = 0;
    // Detaches the sink or tap; a second call does nothing.
    virtual void close() = 0;
    // Gives the lease back.
    virtual void release() = 0;
};

} // namespace corvane::server
