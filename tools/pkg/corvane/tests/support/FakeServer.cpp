/*
 * Runs a gRPC server inside the test process and replays its event log to each watcher.
 * appendLocked numbers events and wakes the handler threads; replayEvents, one run per open
 * stream, walks the log with its own position, so watchers do not consume one another's events.
 * The stop flag, the log and the watcher count share one mutex.
 */
#include "FakeServer.hpp"

#include <stdexcept>
#include <utility>

namespace corvane::tools::testing {

grpc::Status daemonRefusal(grpc::ServerContext* ctx, const std::string& code, const std::string& message,
                           const std::string& target, grpc::StatusCode status) {
    corvane::v1::ErrorDetail detail;
    detail.set_code(code);
    detail.set_message(message);
    detail.set_target(target);
    // A key ending in -bin is how gRPC metadata carries raw bytes, which a serialized message
    // needs.
    ctx->AddTrailingMetadata("corvane-error-bin", detail.SerializeAsString());
    return grpc::Status(status, code + ": " + message);
}

corvane::v1::ClientInfo callerOf(const grpc::ServerContext* ctx) {
    corvane::v1::ClientInfo who;
    for (const auto& [k, v] : ctx->client_metadata()) {
        // gRPC's string references are not null-terminated, so the length goes along.
        const std::string key(k.data(), k.size());
        const std::string value(v.data(), v.size());
        if (key == "corvane-client-id") {
            who.set_client_id(value);
        } else if (key == "corvane-client-kind") {
            who.set_kind(value);
        } else if (key == "corvane-client-label") {
            who.set_label(value);
        }
    }
    return who;
}

FakeServer::FakeServer() : socket_(dir_.path() + "/d.sock") {}

// The fake has stopped serving already; this only covers one that threw before it started.
FakeServer::~FakeServer() {
    stopServing();
}

bool FakeServer::awaitWatcher(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return watchers_ > 0; });
}

void FakeServer::startServing(std::initializer_list<grpc::Service*> services) {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + socket_, grpc::InsecureServerCredentials());
    for (grpc::Service* service : services) {
        builder.RegisterService(service);
    }
    server_ = builder.BuildAndStart();
    if (!server_) {
        throw std::runtime_error("the fake daemon did not start on " + socket_);
    }
}

void FakeServer::stopServing() {
    {
        // The flag changes under the lock, so a waiter cannot test it and then miss the wake-up.
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (server_) {
        // Calls still open after two seconds are cancelled.
        server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
        server_.reset();
    }
}

void FakeServer::appendLocked(corvane::v1::Event e) {
    e.set_seq(++seq_);
    events_.push_back(std::move(e));
    cv_.notify_all();
}

grpc::Status FakeServer::replayEvents(std::unique_lock<std::mutex>& lock, grpc::ServerContext* ctx,
                                      const corvane::v1::EventScope& scope,
                                      grpc::ServerWriter<corvane::v1::Event>* writer) {
    // With events 11 to 13 logged, since 12 starts at 13; without a since the stream starts after
    // 13.
    const uint64_t since = scope.has_since_seq() ? scope.since_seq() : seq_;
    size_t next = 0;
    while (next < events_.size() && events_[next].seq() <= since) {
        ++next;
    }
    // The position is fixed before the count rises, so an event appended after awaitWatcher
    // returns is not skipped.
    ++watchers_;
    cv_.notify_all();
    while (waitFor(lock, ctx, [&] { return next < events_.size(); })) {
        const corvane::v1::Event e = events_[next++];
        // Write may block on a slow reader, so it runs on a copy with the lock free.
        lock.unlock();
        const bool written = writer->Write(e);
        lock.lock();
        if (!written) {
            break;
        }
    }
    --watchers_;
    return grpc::Status::OK;
}

} // namespace corvane::tools::testing
