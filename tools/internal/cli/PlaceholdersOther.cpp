#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newTranscribeCommand(App&) {
    return placeholderCommand("transcribe <recording>", "looking",
                              "Turn a recording's overs into speech records");
}

} // namespace corvane::tools::cli
