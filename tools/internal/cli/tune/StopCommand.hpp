#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <optional>
#include <string>

namespace corvane::tools::cli {

// Removes one channel and says what it was; hints at freeing the radio when it was the last one.
MaybeError stopChannel(const Context& ctx, VerbSession& vs, const std::optional<v1::Channel>& channel,
                       const std::optional<v1::Capture>& capture);
// Removes every channel and capture of one radio, which frees it.
MaybeError stopAll(const Context& ctx, VerbSession& vs, const std::string& deviceSelector);
// The radio stop all works on: the selector's, else the only one with a capture; none when no radio has one.
Result<std::optional<v1::DeviceDescriptor>> stopAllDevice(const v1::GetStateResponse& state,
                                                          const std::string& selector);
// "tuned, no channels", "146.520 MHz NFM and 1 other channel".
std::string deviceDoing(const v1::GetStateResponse& state, const v1::DeviceDescriptor& radio);

} // namespace corvane::tools::cli
