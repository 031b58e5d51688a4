#pragma once

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The advice at the end of every retune refusal.
inline constexpr const char* kRetuneHint =
    "Call again with take_over: true to move it anyway, or stop what is listening first";

// "chan_… (146.520 MHz, mcp:corv mcp)"; the owner is "-" when the channel has none.
std::string listenerDescription(const v1::Channel& channel, const std::string& frequency);

// Refused when the capture's active channels (but leaveOut) would fall silent if it moved to hz.
std::optional<std::string> retuneRefusal(const v1::GetStateResponse& state, const v1::Capture& capture,
                                         uint64_t hz, const std::string& leaveOut);
// A tune to hz of the given width on the radio refuses to move a capture others listen on;
// nothing is refused with take_over, without a radio, or when the channel fits the capture.
std::optional<std::string> refuseRetune(const v1::GetStateResponse& state, const std::string& deviceID,
                                        uint64_t hz, uint32_t width, bool takeOver);
// The channels another client made (ours is this server's client id), named, with the effect
// sentence and the action words of the hint.
std::optional<std::string> othersChannels(const v1::GetStateResponse& state,
                                          const std::vector<v1::Channel>& channels, const std::string& ours,
                                          const std::string& effect, const std::string& action);
// set touching another client's channel, or a gain under one.
std::optional<std::string> refuseSetOthers(const v1::GetStateResponse& state, const std::string& setting,
                                           const std::optional<v1::Channel>& channel,
                                           const std::optional<v1::Capture>& capture,
                                           const std::string& ours);
// set freq moving the capture under other listeners.
std::optional<std::string> refuseSetRetune(const v1::GetStateResponse& state,
                                           const std::optional<v1::Channel>& channel,
                                           const std::optional<v1::Capture>& capture,
                                           const std::string& value);

} // namespace corvane::tools::cli
