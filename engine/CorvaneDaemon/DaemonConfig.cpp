/*
 * Gives a new configuration its platform paths, so that a caller need only replace what differs.
 */
#include "CorvaneDaemon/DaemonConfig.hpp"

#include <utility>

#include "CorvaneServer/DaemonPaths.hpp"

namespace corvane::daemon {

// The parameters hide the members of the same names, so each std::move takes from the argument.
DaemonConfig::DaemonConfig(std::string socketPath, std::optional<std::string> pidfile, std::string version)
    : socketPath(std::move(socketPath)), pidfile(std::move(pidfile)),
      // The default data directory's decoders, whatever dataPath becomes.
      decoderSearchPath{server::defaultDataDirectory() + "/decoders"}, storePath(server::defaultStorePath()),
      recordingsPath(server::defaultRecordingsPath()), dataPath(server::defaultDataDirectory()),
      programLocator(server::ProgramLocator::daemonDefault()), version(std::move(version)) {}

} // namespace corvane::daemon
