// tune/: tune, set, stop, listen, play, bands and presets (their shared tuning flags are
// shell/TuneFlags.hpp). It uses shell/ and tools/pkg/.
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// Bring-up, then the --persistent exit or the live view and teardown.
MaybeError runTune(const Context& ctx, VerbSession& vs, const TuneOptions& opts);

} // namespace corvane::tools::cli
