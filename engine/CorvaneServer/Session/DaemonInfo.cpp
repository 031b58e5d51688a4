/*
 * Copies the identity fields one by one into their protobuf message; a new field needs its own
 * setter here.
 */
#include "CorvaneServer/Session/DaemonInfo.hpp"

namespace corvane::server {

corvane::v1::DaemonInfo DaemonInfo::proto() const {
    corvane::v1::DaemonInfo wire;
    wire.set_version(version);
    wire.set_pid(pid);
    wire.set_started_at_ns(startedAtNs);
    wire.set_socket_path(socketPath);
    wire.set_recordings_cap_bytes(recordingsCapBytes);
    return wire;
}

} // namespace corvane::server
