#pragma once

#include "internal/cli/shell/Keys.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <corvane/v1/control.pb.h>

#include <memory>
#include <string>

namespace corvane::tools::cli {

// "1:05 / 3:00" from the playback's position and the total in whole seconds; ", paused" while paused,
// then "; space resumes" when keys are read.
std::string playbackProgress(const v1::Playback& playback, uint64_t totalSeconds, bool keys);

// The playback's length in words ("2 min 5 s"), or "playing" when its rate or length is unknown.
std::string playbackLength(const v1::Playback& playback);

// Shows the progress line until the daemon ends the playback, the event stream closes or ctx ends;
// a space from the key queue (none: no keys) pauses and resumes. Other events fold into the session.
MaybeError followPlayback(const Context& ctx, VerbSession& vs, const v1::Playback& playback,
                          std::shared_ptr<KeyQueue> keys);

} // namespace corvane::tools::cli
