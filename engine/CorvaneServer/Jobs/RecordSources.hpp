#pragma once

#include <memory>

#include "CorvaneServer/Recording/RecordSource.hpp"

namespace corvane::engine {
class CaptureIQLease;
class ChannelLease;
} // namespace corvane::engine

namespace corvane::server {

class SessionStore;

// A channel's demodulated audio and telemetry, over the channel lease a record job holds.
std::unique_ptr<RecordSource> channelRecordSource(std::shared_ptr<engine::ChannelLease> lease,
                                                  std::shared_ptr<SessionStore> session,
                                                  std::uint64_t captureRate, std::uint32_t audioRate);
// A capture's raw IQ through a tap of its own, over the IQ lease a record job holds.
std::unique_ptr<RecordSource> captureIQRecordSource(std::shared_ptr<engine::CaptureIQLease> lease,
                                                    std::shared_ptr<SessionStore> session);

} // namespace corvane::server
