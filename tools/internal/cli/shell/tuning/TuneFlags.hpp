#pragma once

#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The tuning flags and targets every verb that tunes shares: tune, listen, play, record, the channel
// views and the MCP tools.
namespace corvane::tools::cli {

// The tuning flags as given; an empty text means the flag was not given.
struct TuneFlags {
    std::string mode;
    std::string device;
    std::string squelch;
    std::string bw;
    std::string volume = "1";
    std::string gain;
    uint64_t rate = 0;
    bool noAudio = false;
    bool persistent = false;
    bool retune = false;

    // The request, checked in flag order; every refusal is a usage error. A default mode of
    // DEMOD_MODE_UNSPECIFIED and a default width of 0 mean the caller has none.
    Result<TuneOptions> parse(const std::string& input, uint64_t hz, v1::DemodMode defaultMode,
                              const std::string& defaultReason, uint32_t defaultWidth) const;
};

// The flags bind to the record, which must outlive the command.
void addTuneFlags(Command& cmd, TuneFlags& flags, bool withDevice);
// What a channel gets when --squelch is not given: the mode's automatic squelch (tune, play), or
// none (the taps that listen, draw or measure, which hear every sample unless asked).
enum class SquelchUnset { automatic, off };
void addSignalFlags(Command& cmd, TuneFlags& flags, bool withDevice, SquelchUnset unset);
void addRadioFlags(Command& cmd, TuneFlags& flags, bool withRate);

// What a tune target names, with a preset's mode, reason and width (unspecified/empty/0 otherwise).
struct TuneTarget {
    uint64_t hz = 0;
    v1::DemodMode mode = v1::DEMOD_MODE_UNSPECIFIED;
    std::string reason;
    uint32_t width = 0;
};
Result<TuneTarget> resolveTuneTarget(const std::optional<std::string>& arg, const std::string& band);

// "%s MHz is not a band I know; ..." when the digits fit a band as kHz; else empty.
std::string bandWarning(const std::string& input, uint64_t hz);
// Example lines, each indented by two blanks, with the comments ("# ...") in one column.
std::string exampleLines(const std::vector<std::pair<std::string, std::string>>& rows);
// The sentence with its first word inked as a label.
std::string leadWord(const ui::Style& style, const std::string& sentence);

} // namespace corvane::tools::cli
