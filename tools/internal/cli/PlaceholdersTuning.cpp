#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newTuneCommand(App&) {
    return placeholderCommand("tune <frequency|preset|channel --band BAND>", "listening",
                              "Listen to a frequency through the speakers");
}
CommandPtr newSetCommand(App&) {
    return placeholderCommand("set [parameter value]", "adjusting", "Adjust what is playing, while it plays");
}
CommandPtr newStopCommand(App&) {
    return placeholderCommand("stop [channel|all]", "adjusting",
                              "Stop a channel, or everything on the radio (which frees it)");
}
CommandPtr newRecordCommand(App&) {
    return placeholderCommand("record <frequency|preset|channel>", "listening",
                              "Record a channel or the raw capture to a file");
}
CommandPtr newListenCommand(App&) {
    return placeholderCommand("listen <frequency|preset|channel>", "data",
                              "Stream a channel's decoded audio, for tools");
}
CommandPtr newPlayCommand(App&) {
    return placeholderCommand("play <file.cf32>", "listening", "Listen to a recording as if it were a radio");
}

} // namespace corvane::tools::cli
