#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newScanCommand(App&) {
    return placeholderCommand("scan [low..high]", "looking", "Sweep a range and list the signals on it");
}
CommandPtr newMonitorCommand(App&) {
    return placeholderCommand("monitor <band|range>", "looking",
                              "Park on a band and log the transmissions on it");
}
CommandPtr newTranscribeCommand(App&) {
    return placeholderCommand("transcribe <recording>", "looking",
                              "Turn a recording's overs into speech records");
}

} // namespace corvane::tools::cli
