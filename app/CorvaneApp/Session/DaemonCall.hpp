#pragma once

// One unary call to the daemon, for the session's sources only (it pulls in gRPC).

#include "CorvaneClient/CorvaneError.hpp"
#include "CorvaneClient/DaemonConnection.hpp"

#include <grpcpp/client_context.h>

#include <chrono>
#include <stop_token>

namespace corvane::app {

// Runs fn(context, reply) with the link's deadline; a stop request cancels the call. Throws the
// call's CorvaneError.
template <class Reply, class Fn> Reply daemonCall(std::stop_token stop, Fn&& fn) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + DaemonConnection::unaryDeadline);
    std::stop_callback onStop(stop, [&context] { context.TryCancel(); });
    Reply reply;
    const grpc::Status status = fn(context, reply);
    if (!status.ok()) {
        throw CorvaneError::fromCall(status, context.GetServerTrailingMetadata());
    }
    return reply;
}

} // namespace corvane::app
