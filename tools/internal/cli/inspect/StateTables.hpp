#pragma once

#include "internal/cli/shell/parser/App.hpp"

#include <corvane/v1/control.pb.h>

#include <string>

namespace corvane::tools::cli {

// The flat form of a snapshot: devices, captures, channels, sinks and (when any) playbacks, one
// aligned table each under its title, every id and owner shown, nothing inked but the device table.
MaybeError printStateTables(const App& app, const corvane::v1::GetStateResponse& state);
// A capture's gains as "LNA=16dB,VGA=auto", or "-" without gains.
std::string captureGainsCell(const corvane::v1::GetStateResponse& state, const corvane::v1::Capture& capture);

} // namespace corvane::tools::cli
