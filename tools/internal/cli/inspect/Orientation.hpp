#pragma once

#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Error.hpp"

#include <corvane/v1/control.pb.h>

#include <string>

namespace corvane::tools::cli {

// What a bare corv shows: the daemon, its radios, what plays, and what to try next. The state is
// absent after a failure, which err then holds.
std::string renderOrientation(const ui::Style& style, const corvane::v1::GetStateResponse* state,
                              const Error* err);
std::string orientDaemonLine(const ui::Style& style, const corvane::v1::DaemonInfo* info);
// "RTL2838UHIDIR (rtlsdr, serial 00000001) available, tunes 24.000 MHz to 1.766 GHz".
std::string deviceSummary(const ui::Style& style, const corvane::v1::DeviceDescriptor& device);
// "146.520 MHz NFM, squelch off, active (ch_…)".
std::string orientChannelLine(const ui::Style& style, const corvane::v1::GetStateResponse& state,
                              const corvane::v1::Channel& channel);

} // namespace corvane::tools::cli
