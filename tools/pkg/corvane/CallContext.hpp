#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/DaemonStatus.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"
#include "pkg/corvane/link/PrintableMetadata.hpp"

#include <grpcpp/client_context.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane::tools {

// Who this client is, sent on every call as three metadata pairs.
struct ClientIdentity {
    std::string id;
    std::string kind = "cli";
    std::string label;
};

// One RPC's grpc::ClientContext built from our Context: the identity pairs in the order id, kind,
// label, the context's deadline, and a stop_callback that cancels the call.
class CallContext {
public:
    CallContext(const Context& ctx, const ClientIdentity& identity);
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    grpc::ClientContext& context() { return cc_; }
    // The daemon error of a failed status, with the trailer the server sent.
    Error failure(const grpc::Status& status);

private:
    grpc::ClientContext cc_;
    std::optional<std::stop_callback<std::function<void()>>> stop_;
};

using link::OpenCalls;
using link::printableMetadata;

} // namespace corvane::tools
