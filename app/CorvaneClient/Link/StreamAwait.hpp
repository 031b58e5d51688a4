/*
 * Lets a coroutine wait for a StreamBuffer's next message or for its own cancel. await_ready takes
 * a message already there; otherwise await_suspend registers two wakes, buffer and stop token,
 * which both post the same resume to the main queue, and await_resume removes them and picks the
 * result.
 */
#pragma once

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvane::app {

// co_await: the stream's next message, on the main thread. None when the stream ended (its error,
// if any, stays in the buffer) or the task was cancelled. A burst of messages costs one post.
template <class T> class NextMessage {
public:
    NextMessage(MainQueue& queue, StreamBuffer<T>& buffer) : queue_(queue), buffer_(buffer) {}

    bool await_ready() {
        buffer_.rearm();
        item_ = buffer_.tryPop();
        return item_.has_value() || buffer_.finished();
    }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) {
        token_ = h.promise().stopToken();
        // Returning false continues the coroutine at once, and await_resume then gives none.
        if (token_.stop_requested()) {
            return false;
        }
        shared_ = std::make_shared<Shared>();
        shared_->handle = h;
        // Both wakes may post; the flag lets the first resume and makes the second do nothing. The
        // closure owns Shared, so a late post never touches the awaiter, which may be gone.
        auto resume = [s = shared_] {
            if (!s->resumed) {
                s->resumed = true;
                s->handle.resume();
            }
        };
        MainQueue& queue = queue_;
        stopWake_.emplace(token_, [&queue, resume] { queue.post(resume); });
        buffer_.onReady([&queue, resume] { queue.post(resume); });
        return true;
    }
    std::optional<T> await_resume() {
        stopWake_.reset();
        if (shared_) {
            buffer_.onReady(nullptr);
        }
        // A message popped in await_ready is delivered even to a cancelled task.
        if (item_) {
            return std::move(item_);
        }
        if (token_.stop_requested()) {
            return std::nullopt;
        }
        buffer_.rearm();
        return buffer_.tryPop();
    }

private:
    struct Shared {
        std::coroutine_handle<> handle;
        bool resumed = false;
    };
    MainQueue& queue_;
    StreamBuffer<T>& buffer_;
    std::optional<T> item_;
    std::stop_token token_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::stop_callback<std::function<void()>>> stopWake_;
};

template <class T> NextMessage<T> nextMessage(MainQueue& queue, StreamBuffer<T>& buffer) {
    return NextMessage<T>(queue, buffer);
}

} // namespace corvane::app
