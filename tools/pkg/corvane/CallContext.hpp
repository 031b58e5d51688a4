#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/DaemonStatus.hpp"

#include <grpcpp/client_context.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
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

// The calls still open on one connection, so that closing the client ends them: gRPC C++ has no
// channel close.
class OpenCalls {
public:
    // False once closed: the call must not start.
    bool add(grpc::ClientContext* call);
    void remove(grpc::ClientContext* call);
    void cancelAll();
    bool closed() const;

private:
    mutable std::mutex mu_;
    std::set<grpc::ClientContext*> calls_;
    bool closed_ = false;
};

// Metadata values must be printable ASCII: any other byte becomes "?".
std::string printableMetadata(const std::string& value);

} // namespace corvane::tools
