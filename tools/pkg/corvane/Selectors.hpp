#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::tools {

namespace v1 = corvane::v1;

// What users type for a device, capture, channel or job, resolved in this order: exact id, id
// prefix, 1-based row number of the list as held, then (not for jobs) a frequency the object
// covers. A failure is a SelectorError.
Result<v1::DeviceDescriptor> ResolveDevice(const v1::GetStateResponse& state, std::string_view selector);
Result<v1::Capture> ResolveCapture(const v1::GetStateResponse& state, std::string_view selector);
Result<v1::Channel> ResolveChannel(const v1::GetStateResponse& state, std::string_view selector);
Result<v1::Job> ResolveJob(const std::vector<v1::Job>& jobs, std::string_view selector);

// The capture centre plus the channel's offset; none without its capture or below 0 Hz.
std::optional<uint64_t> ChannelFrequency(const v1::GetStateResponse& state, const v1::Channel& channel);
// Within half the channel's bandwidth of its frequency.
bool ChannelCovers(const v1::GetStateResponse& state, const v1::Channel& channel, uint64_t hz);
// Within half the sample rate of the centre (the lower edge stops at 0).
bool CaptureCovers(const v1::Capture& capture, uint64_t hz);
// The first capture on the device (an empty id: the first capture); none without one.
const v1::Capture* FindCapture(const v1::GetStateResponse* state, std::string_view deviceID);
// The sample rate of the channel's capture; 0 without one.
uint64_t ChannelCaptureRate(const v1::GetStateResponse& state, const v1::Channel& channel);

} // namespace corvane::tools
