#pragma once

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"

namespace corvane::server {

// The client's open stream, counted from construction to destruction. Closed on the handler thread
// before the handler returns, however it ends.
class OpenStream {
public:
    OpenStream(SessionStore& store, const ClientContext& client) : store_(store), client_(client) {
        store_.streamOpened(client_);
    }
    ~OpenStream() { store_.streamClosed(client_); }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;

private:
    SessionStore& store_;
    const ClientContext client_;
};

} // namespace corvane::server
