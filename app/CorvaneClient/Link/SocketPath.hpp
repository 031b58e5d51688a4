#pragma once

#include <string>

namespace corvane::app {

// Where the daemon's socket is when the caller does not say: CORVANE_SOCKET when set and not empty,
// else the data directory's corvane.sock (XDG, the password database for an empty HOME).
struct SocketPath {
    static std::string defaultPath();
};

} // namespace corvane::app
