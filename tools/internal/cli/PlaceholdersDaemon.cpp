#include "internal/cli/Commands.hpp"

namespace corvane::tools::cli {

CommandPtr newJobsCommand(App&) {
    return placeholderCommand("jobs", "looking", "List the work the daemon is doing in the background");
}
CommandPtr newDecodersCommand(App&) {
    return placeholderCommand("decoders", "looking", "List the decoders the daemon has installed");
}
CommandPtr newDevicesSeenCommand(App&) {
    return placeholderCommand("devices-seen", "looking", "The transmitters the kept records have heard");
}

} // namespace corvane::tools::cli
