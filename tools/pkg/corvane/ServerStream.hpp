#pragma once

#include "common/ThreadStart.hpp"
#include "pkg/corvane/CallContext.hpp"
#include "pkg/corvane/base/Result.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"

#include <grpcpp/support/sync_stream.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace corvane::tools {

// One server stream pumped by its own thread into a bounded queue. The pump never drops: a full
// queue stalls the reading of the stream. The queue closes with the stream's final result: none
// for a normal end, the context's error when it was cancelled or expired, else the daemon error.
// Destroying the handle cancels the stream and joins its thread.
template <class Msg> class ServerStream {
public:
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;
    ~ServerStream() { cancel_(); } // the jthread then joins

    StreamQueue<Msg>& queue() const { return *queue_; }
    const std::shared_ptr<StreamQueue<Msg>>& sharedQueue() const { return queue_; }
    // Ends the stream; its queue then closes with the cancellation.
    void cancel() const { cancel_(); }

    // Starts reading a stream that open() begins on the given call context, on a thread from
    // `start` (empty: a plain one). When open() throws or no thread can start, the call is ended
    // and unregistered before it is freed, and the failure is the answer.
    template <class Open>
    static Result<std::unique_ptr<ServerStream>> start(const Context& ctx, const ClientIdentity& identity,
                                                       std::shared_ptr<OpenCalls> calls, size_t capacity,
                                                       Open open, const common::JThreadStart& start = {}) {
        auto child = WithCancel(ctx);
        std::unique_ptr<ServerStream> s(new ServerStream());
        s->queue_ = std::make_shared<StreamQueue<Msg>>(capacity);
        s->cancel_ = child.second;
        auto call = std::make_shared<CallContext>(child.first, identity);
        if (!calls->add(&call->context())) {
            s->queue_->close(Error::cancelled());
            return s;
        }
        std::shared_ptr<grpc::ClientReader<Msg>> reader;
        std::optional<std::string> failure;
        try {
            reader = open(&call->context());
        } catch (const std::exception& e) {
            failure = std::string("the stream could not open: ") + e.what();
        }
        if (!failure) {
            failure = common::threadStartFailure([&] {
                s->thread_ = common::startJThread(start, [q = s->queue_, call, calls, ctx = child.first,
                                                          r = reader](std::stop_token) mutable {
                    run(*r, *call, *q, ctx);
                    calls->remove(&call->context());
                    r.reset();
                });
            });
            if (failure) {
                failure = "the thread that reads the stream could not start: " + *failure;
            }
        }
        if (failure) {
            call->context().TryCancel();
            reader.reset();
            calls->remove(&call->context());
            return Error::text(*failure);
        }
        return s;
    }

private:
    ServerStream() = default;

    static void run(grpc::ClientReader<Msg>& reader, CallContext& call, StreamQueue<Msg>& q,
                    const Context& ctx) {
        Msg m;
        while (reader.Read(&m)) {
            if (!q.push(std::move(m), ctx)) {
                call.context().TryCancel();
                while (reader.Read(&m)) {
                }
                (void)reader.Finish();
                const MaybeError e = ctx.err();
                q.close(e ? *e : Error::cancelled());
                return;
            }
            m = Msg();
        }
        const grpc::Status status = reader.Finish();
        if (status.ok()) {
            q.close(std::nullopt);
        } else if (MaybeError e = ctx.err()) {
            q.close(*e);
        } else {
            q.close(call.failure(status));
        }
    }

    std::shared_ptr<StreamQueue<Msg>> queue_;
    CancelFunc cancel_;
    std::jthread thread_;
};

} // namespace corvane::tools
