#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/bandplan/Band.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// How a band view is called, for the wording of its usage errors.
struct BandUsage {
    std::string verb;
    std::string examples; // for "needs a frequency" errors
    std::string freqHint; // an example frequency
    std::string spanHint; // an example span
};

// What openBand needs; zero means not given.
struct BandOptions {
    uint64_t freq = 0; // Hz
    uint64_t span = 0; // Hz
    std::string freqInput;
    bool retune = false;
    std::string device; // selector
    std::optional<bandplan::Band> band;
    std::string verb;
};

// The flags of a band view. The view binds bins, rate, count and the span text itself (with its
// own defaults); bindCommon binds the three every view shares.
struct BandFlags {
    std::string bandName; // --band
    std::optional<bandplan::Band> band;
    uint64_t freq = 0;
    uint64_t span = 0;
    std::string freqInput;
    uint32_t bins = 0;
    double rate = 0; // rows per second
    int count = 0;   // rows to print, 0: endless
    int width = 0;   // columns
    bool retune = false;
    std::string device;

    // Binds --band, --device and --retune to this record, which must outlive the command.
    void bindCommon(Command& cmd);
    // Reads the one optional argument, the band and the span, and checks count and rate; every
    // refusal is a usage error.
    MaybeError parse(const App& app, const std::vector<std::string>& args, const std::string& spanText,
                     const BandUsage& usage);
};

// With a band: its centre as the frequency and, without a span, a rate the radio has that holds
// it. A group wider than the radio's widest rate is refused. Needs vs.device.
MaybeError resolveBandFlag(VerbSession& vs, App& app, BandOptions& o);
// How far apart the table's bands inside the group lie: the gap between the first two, or "far".
std::string groupGapPhrase(const bandplan::Band& group);
// Picks the radio and reuses, retunes or creates a capture the radio can do; on success
// vs.Session.Capture is the one to draw. o is resolved in place (band centre, snapped span).
MaybeError openBand(VerbSession& vs, const Context& ctx, App& app, BandOptions& o);

} // namespace corvane::tools::cli
