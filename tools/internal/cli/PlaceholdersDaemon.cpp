#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newDevicesCommand(App&) {
    return placeholderCommand("devices", "looking", "List the radios the daemon can see");
}
CommandPtr newJobsCommand(App&) {
    return placeholderCommand("jobs", "looking", "List the work the daemon is doing in the background");
}
CommandPtr newDecodersCommand(App&) {
    return placeholderCommand("decoders", "looking", "List the decoders the daemon has installed");
}
CommandPtr newDevicesSeenCommand(App&) {
    return placeholderCommand("devices-seen", "looking", "The transmitters the kept records have heard");
}
CommandPtr newStateCommand(App&) {
    return placeholderCommand("state", "looking", "Show everything the daemon knows right now");
}
CommandPtr newDaemonCommand(App&) {
    return placeholderCommand("daemon", "daemon", "Start, stop and check the process that owns the radio");
}

MaybeError runOrientation(const Context&, App&, Command&) {
    return Error::text("corv orientation is not built yet");
}

} // namespace corvane::tools::cli
