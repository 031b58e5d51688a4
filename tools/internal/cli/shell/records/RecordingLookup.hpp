#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <string>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// A job id, an id prefix or a recording URI, as the recording's job id.
Result<std::string> resolveRecordingID(const Context& ctx, Client& client, const std::string& reference);

// The daemon's JOB_NOT_FOUND in words that say where to look; the daemon's error stays the cause.
// Any other error is returned unchanged.
Error recordingNotFound(const App& app, const std::string& reference, const Error& err);

} // namespace corvane::tools::cli
