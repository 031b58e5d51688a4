#pragma once

#include "internal/cli/charts/ChannelRun.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/tuning/AudioTap.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The flags scope, waveform and levels share: what to tune, which tap, and how often, how many and
// how wide to draw. Each view adds its own beside them.
struct AudioViewFlags {
    TuneFlags tune;
    std::string tap = "audio";
    double rate = 20;
    int count = 0;
    int width = 0;
};

// Each view's help for the shared flags, since each says what it draws.
struct AudioViewUsage {
    const char* tap;
    const char* rate;
    const char* count;
    const char* width;
};

// The view adds its own flags in `own`, between --tap and --rate: flags are checked in the order
// they were added, so a command line with several bad values names the same one first as before.
inline void addAudioViewFlags(Command& cmd, AudioViewFlags& flags, const AudioViewUsage& usage,
                              const std::function<void()>& own) {
    addSignalFlags(cmd, flags.tune, false, SquelchUnset::off);
    addRadioFlags(cmd, flags.tune, false);
    cmd.AddFlag(textFlag("tap", &flags.tap, usage.tap, "audio"));
    own();
    cmd.AddFlag(withDefault(numberFlag("rate", &flags.rate, "float", usage.rate), "20"));
    cmd.AddFlag(withDefault(numberFlag("count", &flags.count, "int", usage.count), "0"));
    cmd.AddFlag(withDefault(numberFlag("width", &flags.width, "int", usage.width), "0"));
}

// The verb's argument as the channel or tune target the view reads; a channel id refuses the
// tuning flags an audio view cannot honour on a channel already running.
inline Result<TapTarget> audioViewTarget(Command& cmd, const AudioViewFlags& flags, const std::string& verb,
                                         const std::vector<std::string>& args) {
    return tapTarget(cmd, flags.tune, verb, args.empty() ? "" : args[0], audioViewTuneFlags());
}

} // namespace corvane::tools::cli
