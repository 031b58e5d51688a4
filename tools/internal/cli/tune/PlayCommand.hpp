#pragma once

#include "internal/cli/tune/PlayRecording.hpp"

#include <corvane/v1/control.pb.h>

#include <string>

namespace corvane::tools::cli {

// The refusal of --over, --from and --to given with what they cannot go with; none when they fit.
MaybeError refuseSpan(const PlaySpan& span, const std::string& arg, bool json);

// What plays from a file device: "demo.cf32, 3.0 s at 2.4 MSPS, looping".
std::string playedSource(const std::string& path, const v1::DeviceDescriptor& device);

} // namespace corvane::tools::cli
