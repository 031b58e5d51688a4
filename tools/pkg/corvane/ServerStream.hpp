#pragma once

#include "pkg/corvane/CallContext.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"

#include <grpcpp/support/sync_stream.h>

#include <memory>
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

    // Starts reading a stream that open() begins on the given call context.
    template <class Open>
    static std::unique_ptr<ServerStream> start(const Context& ctx, const ClientIdentity& identity,
                                               std::shared_ptr<OpenCalls> calls, size_t capacity, Open open) {
        auto child = WithCancel(ctx);
        std::unique_ptr<ServerStream> s(new ServerStream());
        s->queue_ = std::make_shared<StreamQueue<Msg>>(capacity);
        s->cancel_ = child.second;
        auto call = std::make_shared<CallContext>(child.first, identity);
        if (!calls->add(&call->context())) {
            s->queue_->close(Error::cancelled());
            return s;
        }
        std::unique_ptr<grpc::ClientReader<Msg>> reader = open(&call->context());
        s->thread_ =
            std::jthread([q = s->queue_, call, calls, ctx = child.first, r = std::move(reader)]() mutable {
                run(*r, *call, *q, ctx);
                calls->remove(&call->context());
                r.reset();
            });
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
