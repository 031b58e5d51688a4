#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newScanCommand(App&) {
    return placeholderCommand("scan [low..high]", "looking", "Sweep a range and list the signals on it");
}
CommandPtr newMonitorCommand(App&) {
    return placeholderCommand("monitor <band|range>", "looking",
                              "Park on a band and log the transmissions on it");
}
CommandPtr newDecodeCommand(App&) {
    return placeholderCommand("decode <decoder>", "looking", "Run a decoder and print what it hears");
}
CommandPtr newTranscribeCommand(App&) {
    return placeholderCommand("transcribe <recording>", "looking",
                              "Turn a recording's overs into speech records");
}
CommandPtr newWatchCommand(App&) {
    return placeholderCommand("watch <decoder>", "looking",
                              "Decode with a filter, and fire a notifier when it matches");
}
CommandPtr newRecordingsCommand(App&) {
    return placeholderCommand("recordings", "looking", "List the recordings the daemon has kept");
}
CommandPtr newRecordsCommand(App&) {
    return placeholderCommand("records", "looking", "Search the records kept decode jobs have written");
}
CommandPtr newTrackCommand(App&) {
    return placeholderCommand("track <protocol>", "looking",
                              "A live table of the transmitters a protocol is hearing");
}
CommandPtr newBookmarksCommand(App&) {
    return placeholderCommand("bookmarks", "looking", "List the frequencies you have kept");
}

} // namespace corvane::tools::cli
