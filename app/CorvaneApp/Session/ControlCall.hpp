#pragma once

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

// A capture or channel confirms a write within 20 looks 50 ms apart, about a second.
inline constexpr int settleSleeps = 20;

// The link's call keeps its 10 s deadline, so a daemon that hangs frees the pool thread in time: the
// calls without one wait on threads of their own and never hold the pool.
template <class Stub, class Request, class Response>
Task<Response> AppSession::daemonCall(Stub& (DaemonConnection::*stub)() const,
                                      grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                                      Request request) {
    return unaryCall(stub, method, std::move(request), DaemonConnection::unaryDeadline);
}

// A radio opening over a slow link or a loaded daemon can take longer than any bound: an object the
// daemon made after the window gave up would be held by nobody, and one it ended would be reported
// as still there. The call has a thread of its own (offWaiting); the session's stop still ends it.
template <class Stub, class Request, class Response>
Task<Response> AppSession::objectCall(Stub& (DaemonConnection::*stub)() const,
                                      grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&,
                                                                   Response*),
                                      Request request) {
    return unaryCall(stub, method, std::move(request), DaemonConnection::noDeadline);
}

template <class Stub, class Request, class Response>
Task<Response> AppSession::unaryCall(Stub& (DaemonConnection::*stub)() const,
                                     grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&,
                                                                  Response*),
                                     Request request, std::chrono::milliseconds deadline) {
    auto fn = [daemon = f_.daemon, stub, method, request = std::move(request),
               deadline](std::stop_token stop) {
        return daemon->call(((*daemon).*stub)(), method, request, stop, deadline);
    };
    auto call =
        deadline == DaemonConnection::noDeadline ? offWaiting(std::move(fn)) : offThread(std::move(fn));
    co_return co_await call;
}

template <class Holds> Task<bool> AppSession::confirm(int sleeps, Holds holds) {
    auto alive = alive_;
    for (int i = 0;; ++i) {
        if (!*alive) {
            co_return false;
        }
        if (holds()) {
            co_return true;
        }
        if (i == sleeps) {
            co_return false;
        }
        // A sleep cut short counts as a finished one.
        co_await sleepFor(std::chrono::milliseconds(50));
    }
}

} // namespace corvane::app
