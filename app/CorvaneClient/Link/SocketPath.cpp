/*
 * Passes on what common::DefaultSocketPath returns, with no check.
 */
#include "CorvaneClient/Link/SocketPath.hpp"

#include "common/Paths.hpp"

namespace corvane::app {

std::string SocketPath::defaultPath() {
    return common::DefaultSocketPath();
}

} // namespace corvane::app
