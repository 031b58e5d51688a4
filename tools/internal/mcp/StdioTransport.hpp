#pragma once

#include "internal/mcp/Server.hpp"
#include "pkg/corvane/base/Context.hpp"

namespace corvane::tools::mcp {

// Serves one session on the descriptors, one JSON-RPC message per line, until end of input or the
// context ends; then cancels the calls in flight and waits for them. A read failure is returned.
MaybeError serveStdio(const Context& ctx, const Server& server, int inFd, int outFd);

} // namespace corvane::tools::mcp
