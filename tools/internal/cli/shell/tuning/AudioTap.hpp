#pragma once

#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::tools::cli {

// The tuning flags listen refuses beside a channel id.
const std::vector<std::string>& tapTuneFlags();

// A running channel by its id, or the request for a channel to create.
using TapTarget = std::variant<std::string, TuneOptions>;

// The verb's argument as a channel id (no tuning flags allowed with it) or as a tune target; every
// refusal is a usage error. Without --squelch the squelch stays off, so a tool receives every sample.
Result<TapTarget> tapTarget(Command& cmd, const TuneFlags& flags, const std::string& verb,
                            const std::string& arg, const std::vector<std::string>& refusedFlags);

// Makes the session's channel the running one named by id (its clean-up does nothing), or creates
// capture and channel for the options (its clean-up is the teardown). Run the clean-up when done.
Result<std::function<void()>> openChannel(const Context& ctx, VerbSession& vs, const TuneOptions& opts,
                                          const std::string& channelID);

// "146.520 MHz NFM", or only the mode when the frequency is not known.
std::string audioWhat(const VerbSession& vs);

} // namespace corvane::tools::cli
