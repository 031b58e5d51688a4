#pragma once

#include <exception>
#include <functional>

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>

#include "CorvaneServer/ClientContext.hpp"

namespace corvane::server {

class SessionStore;

// One handler body, run for the calling client. It reports failure by throwing: an EngineError, an
// RPCError (a status of its own, trailer included), or anything else.
using HandlerBody = std::function<void(const ClientContext& client)>;

// The calling client, built from the call's metadata. A call without a usable id gets one fresh
// "cli_" identifier, so build it once per call and pass it on.
ClientContext callingClient(const grpc::ServerContext& context);

// Runs every handler body: the client is built once, and whatever escapes the body becomes the
// call's status. An EngineError maps through rpcError and adds the "corvane-error-bin" trailer, an
// RPCError passes unchanged, any other exception becomes INTERNAL with its description. Without this
// gRPC would answer UNKNOWN with no trailer.
grpc::Status runHandler(grpc::ServerContext* context, const HandlerBody& body);

// The unary form: touches the client's presence before the body runs, so a refused call counts too.
grpc::Status runUnary(SessionStore& store, grpc::ServerContext* context, const HandlerBody& body);

// The status of a failed call, with its trailer added to `context`.
grpc::Status failedCall(grpc::ServerContext* context, std::exception_ptr error);

} // namespace corvane::server
