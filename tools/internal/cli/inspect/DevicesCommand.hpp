#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <string>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

struct Endpoint {
    std::string host;
    uint16_t port = 0;
};

// The device table, the checklist for an empty list, and with watch a line per plug or unplug.
MaybeError runDevices(const Context& ctx, App& app, bool watch, bool wide);
// Attaches an rtl_tcp endpoint; prints the id (or the descriptor with --json) and what happened.
Result<corvane::v1::DeviceDescriptor> runDevicesAttach(const Context& ctx, App& app, const std::string& kind,
                                                       const std::string& endpoint);
// "host:port" or "[v6 address]:port", the port 1 to 65535; failures have status 2.
Result<Endpoint> parseEndpoint(const std::string& text);
// The device's 1-based row in the daemon's state, or its id when the state does not list it.
std::string detachSelector(const Context& ctx, Client& client, const std::string& deviceID);

} // namespace corvane::tools::cli
