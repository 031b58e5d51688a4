#pragma once

#include "internal/cli/shell/App.hpp"

#include <string>

namespace corvane::tools::cli {

// The daemon's JOB_NOT_FOUND in words that say where to look; the daemon's error stays the cause.
// Any other error is returned unchanged.
Error recordingNotFound(const App& app, const std::string& reference, const Error& err);

} // namespace corvane::tools::cli
