#pragma once

#include <cstdint>
#include <memory>

#include "CorvaneServer/Recording/RecordSource.hpp"

namespace corvane::engine {
class CaptureIQLease;
class ChannelLease;
} // namespace corvane::engine

namespace corvane::server {

class SessionStore;

// 2 MiB of floats at most.
inline constexpr std::int64_t audioRecordMaxSamples = 1 << 19;
// Audio samples the ring of an audio recording, or of a decode job on a channel's audio, holds: as
// long as the capture's own block ring holds at the capture's rate, and at least a second, at least
// AudioFrameSource::defaultRingSamples and at most audioRecordMaxSamples. A capture thread that was
// held up catches up with everything its ring kept at once, faster than the recorder's or the
// decoder's feeding thread (which also stall, on a closed part's sync or a busy core) may take it: a
// shorter ring loses audio the capture did not.
std::int64_t audioRecordRingSamples(std::uint64_t captureRateHz, std::uint32_t audioRateHz);

// A channel's demodulated audio and telemetry, over the channel lease a record job holds, through a
// ring of audioRecordRingSamples.
std::unique_ptr<RecordSource> channelRecordSource(std::shared_ptr<engine::ChannelLease> lease,
                                                  std::shared_ptr<SessionStore> session,
                                                  std::uint64_t captureRate, std::uint32_t audioRate);
// One capture block of cf32 (16384 samples) a slot of an IQ recording's frame ring.
inline constexpr std::int64_t iqRecordSlotBytes = 8 * 16384;
// 32 MiB of slots at most.
inline constexpr std::int64_t iqRecordMaxSlots = 256;
// Slots enough for a second of IQ at the rate, at least FrameRing::defaultSlots and at most
// iqRecordMaxSlots. The recorder's thread takes no frames while it closes a part, whose sidecar and
// manifest it syncs to disk, and a busy disk makes that take a good part of a second: a ring of a
// few blocks overflows on every such stall at a megasample a second.
std::int64_t iqRecordRingSlots(std::uint64_t sampleRateHz);

// A capture's raw IQ through a tap of its own, over the IQ lease a record job holds.
std::unique_ptr<RecordSource> captureIQRecordSource(std::shared_ptr<engine::CaptureIQLease> lease,
                                                    std::shared_ptr<SessionStore> session);

} // namespace corvane::server
