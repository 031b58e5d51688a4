#pragma once

#include <cstdlib>
#include <cstring>

namespace corvane::common {

// gRPC's tcp trace prints every request's bytes on stderr, keys included. Each program drops the
// two variables at the top of main; CORVANE_GRPC_TRACE=1 keeps them for a developer who asks.
inline void quietGrpcTrace() {
    const char* keep = std::getenv("CORVANE_GRPC_TRACE");
    if (keep != nullptr && std::strcmp(keep, "1") == 0) {
        return;
    }
    ::unsetenv("GRPC_TRACE");
    ::unsetenv("GRPC_VERBOSITY");
}

} // namespace corvane::common
