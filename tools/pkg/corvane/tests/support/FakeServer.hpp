#pragma once

#include "TempDir.hpp"

#include <corvane/v1/control.grpc.pb.h>

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::tools::testing {

// A refusal in the daemon's shape: the status and the error-detail trailer.
grpc::Status daemonRefusal(grpc::ServerContext* ctx, const std::string& code, const std::string& message,
                           const std::string& target = "",
                           grpc::StatusCode status = grpc::StatusCode::FAILED_PRECONDITION);

// The caller as its corvane-client-* metadata names it.
corvane::v1::ClientInfo callerOf(const grpc::ServerContext* ctx);

// What the in-process fakes of the daemon share: a Unix socket in a fresh temporary directory, the
// gRPC server on it, one lock over the fake's state, and the event log WatchEvents replays as the
// daemon does. A fake starts serving at the end of its constructor and stops first thing in its
// destructor, while its services and the state they touch still exist.
class FakeServer {
public:
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    const std::string& socketPath() const { return socket_; }
    const std::string& dir() const { return dir_.path(); }
    // Waits until a WatchEvents stream is open (or the time passes).
    bool awaitWatcher(std::chrono::seconds limit);

protected:
    FakeServer();
    ~FakeServer();

    void startServing(std::initializer_list<grpc::Service*> services);
    // Ends every waiting call and the server; later calls do nothing.
    void stopServing();

    // Numbers the event after the last, keeps it for replay and wakes every watcher. Under mu_.
    void appendLocked(corvane::v1::Event e);
    // One WatchEvents call: the events after the caller's snapshot (with none, those still to come),
    // until the call or the fake ends. Called with mu_ held by lock.
    grpc::Status replayEvents(std::unique_lock<std::mutex>& lock, grpc::ServerContext* ctx,
                              const corvane::v1::EventScope& scope,
                              grpc::ServerWriter<corvane::v1::Event>* writer);
    // Waits until pred holds; false when the call or the fake ended first. Called with mu_ held.
    template <class Pred>
    bool waitFor(std::unique_lock<std::mutex>& lock, grpc::ServerContext* ctx, Pred pred) {
        while (!pred()) {
            if (stopping_ || ctx->IsCancelled()) {
                return false;
            }
            cv_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    uint64_t seq_ = 0;
    std::deque<corvane::v1::Event> events_;

private:
    corvane::testing::TempDir dir_;
    std::string socket_;
    int watchers_ = 0;
    std::unique_ptr<grpc::Server> server_;
};

} // namespace corvane::tools::testing
