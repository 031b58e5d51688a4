#pragma once

#include "internal/cli/mcp/McpServer.hpp"
#include "internal/cli/work/ScanCommand.hpp"
#include "pkg/corvane/base/Error.hpp"

#include <corvane/v1/control.pb.h>

#include <optional>
#include <string>

namespace corvane::tools::cli {

// What corv scan would have said of a finished sweep, in the call's own buffers: the first line with
// the span, floor and gain, then the table and notes (or the empty-scan line and hints).
std::string scanToolText(ToolApp& t, const v1::Scan& scan, const GainElements& elements,
                         const ScanOptions& o);
// A sweep failure with the terminal's advice rewritten into tool words.
Error scanToolFailure(const Error& err);
// A gain asked of a radio (or of every radio) that has no gain element to set.
std::optional<std::string> gainlessRadio(const v1::GetStateResponse& state, const std::string& deviceID,
                                         const std::string& gain);

} // namespace corvane::tools::cli
