#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newRecordCommand(App&) {
    return placeholderCommand("record <frequency|preset|channel>", "listening",
                              "Record a channel or the raw capture to a file");
}
CommandPtr newPlayCommand(App&) {
    return placeholderCommand("play <file.cf32>", "listening", "Listen to a recording as if it were a radio");
}

} // namespace corvane::tools::cli
