#pragma once

#include <cstddef>
#include <mutex>
#include <set>

namespace grpc {
class ClientContext;
} // namespace grpc

namespace corvane::link {

// The calls still open on one connection, so that closing the client ends them: gRPC C++ has no
// channel close.
class OpenCalls {
public:
    // False once closed: the call must not start.
    bool add(grpc::ClientContext* call);
    void remove(grpc::ClientContext* call);
    void cancelAll();
    bool closed() const;
    // How many calls are registered now.
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::set<grpc::ClientContext*> calls_;
    bool closed_ = false;
};

} // namespace corvane::link
