#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"
#include "common/ThreadStart.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"

#include <grpcpp/client_context.h>

#include <pthread.h>

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace corvane::app {

// The call a pump runs and its consumer cancels; the context lives as long as either needs it.
struct PumpCall {
    grpc::ClientContext context;
    std::atomic<bool> cancelledByUs{false};
};

// Runs one server-streaming call on its own thread (name at most 15 bytes) into a buffer of the
// given capacity (0: unbounded). body(context, sink) starts the call, gives every message to the
// sink and returns the call's final status. Our own cancel ends the stream normally; a CANCELLED
// the daemon sent is "CANCELED" like any other failure. onEnd, when given, runs on the pump thread
// once the stream has ended, however it ended. The thread comes from `start` (empty: a plain
// thread); when none can start, or the stream cannot be made, this throws that failure and no call
// was made.
template <class T, class Body>
std::unique_ptr<ClientStream<T>> pump(std::shared_ptr<link::OpenCalls> calls, std::size_t capacity,
                                      std::string threadName, Body body, std::function<void()> onEnd = {},
                                      const JThreadStart& start = {}) {
    auto buffer = std::make_shared<StreamBuffer<T>>(capacity);
    auto call = std::make_shared<PumpCall>();
    auto cancel = [call] {
        call->cancelledByUs.store(true);
        call->context.TryCancel();
    };
    auto entry = [buffer, call, calls, name = std::move(threadName), body = std::move(body),
                  onEnd = std::move(onEnd)](std::stop_token) {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        if (!calls->add(&call->context)) {
            buffer->finish(CorvaneError(CorvaneError::canceled, "the connection to the daemon is closed", {},
                                        grpc::StatusCode::CANCELLED));
            if (onEnd) {
                onEnd();
            }
            return;
        }
        const grpc::Status status =
            body(call->context, [&buffer](T&& message) { buffer->push(std::move(message)); });
        calls->remove(&call->context);
        if (status.ok() ||
            (status.error_code() == grpc::StatusCode::CANCELLED && call->cancelledByUs.load())) {
            buffer->finish(std::nullopt);
        } else {
            buffer->finish(CorvaneError::fromCall(status, call->context.GetServerTrailingMetadata()));
        }
        if (onEnd) {
            onEnd();
        }
    };
    // The stream first: once the thread runs, only a move that cannot fail is left.
    auto stream = std::make_unique<ClientStream<T>>(buffer, std::move(cancel));
    stream->adopt(startJThread(start, std::move(entry)));
    return stream;
}

} // namespace corvane::app
