#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <optional>
#include <string>

namespace corvane::tools::cli {

// What `corv set` prints without arguments: the channel's settings, its radio's and its speaker's.
MaybeError showSettings(const VerbSession& vs, const std::optional<v1::Channel>& channel,
                        const std::optional<v1::Capture>& capture);
// "  label     value" on standard output; the value muted when it is not live.
void settingRow(const App& app, const std::string& label, const std::string& value, bool live);

// The snapshot's system-audio sink of the channel (the last one listed), or nullptr.
const v1::Sink* speakerSink(const v1::GetStateResponse& state, const std::string& channelID);
// The snapshot's device of the capture, or nullptr.
const v1::DeviceDescriptor* captureDevice(const v1::GetStateResponse& state, const v1::Capture* capture);
// "off (audio always on)", or "-40 dBFS" with " (auto)" for an automatic squelch.
std::string squelchWords(const v1::Channel& channel);

} // namespace corvane::tools::cli
