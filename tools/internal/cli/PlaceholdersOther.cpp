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
CommandPtr newAICommand(App&) {
    return placeholderCommand("ai", "daemon", "Show the provider keys and the model each feature uses");
}
CommandPtr newAskCommand(App&) {
    return placeholderCommand("ask [request]", "", "The assistant's test harness", true);
}
CommandPtr newWorkerCommand(App&) {
    return placeholderCommand("worker", "", "Processes the daemon runs to call a model provider", true);
}

} // namespace corvane::tools::cli
