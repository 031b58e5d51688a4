#pragma once

#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace corvane::app {

namespace detail {

// What a task's handle and its frame share: the frame ends on its own, the handle may outlive it.
struct TaskShared {
    std::stop_source stop;
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    // While a task awaits this one, a cancel of the awaiting task cancels this one too.
    std::optional<std::stop_callback<std::function<void()>>> awaiterStop;
};

template <class T> struct TaskState : TaskShared { std::optional<T> value; };
template <> struct TaskState<void> : TaskShared {};

// At the end the frame goes first; only the shared state stays for the handle.
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto state = h.promise().state;
        h.destroy();
        state->done = true;
        state->awaiterStop.reset();
        auto next = std::exchange(state->continuation, {});
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
};

template <class T> struct PromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->error = std::current_exception(); }
    std::stop_token stopToken() const { return state->stop.get_token(); }
};

template <class T> struct Promise : PromiseBase<T> {
    template <class U> void return_value(U&& v) { this->state->value.emplace(std::forward<U>(v)); }
};
template <> struct Promise<void> : PromiseBase<void> {
    void return_void() {}
};

} // namespace detail

// An eager coroutine on the main thread: it runs at once up to its first wait and ends on its own.
// The handle only cancels (the stop token its waits look at), tells whether it ended, and can be
// awaited by another task. Tasks compare by identity.
template <class T = void> class Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(this->state); }
    };

    Task() = default;

    void cancel() const {
        if (state_) {
            state_->stop.request_stop();
        }
    }
    bool done() const { return !state_ || state_->done; }
    bool cancelled() const { return state_ && state_->stop.stop_requested(); }

    bool await_ready() const noexcept { return done(); }
    template <class P> void await_suspend(std::coroutine_handle<P> h) const {
        state_->continuation = h;
        if constexpr (requires { h.promise().stopToken(); }) {
            detail::TaskShared* shared = state_.get();
            state_->awaiterStop.emplace(h.promise().stopToken(), [shared] { shared->stop.request_stop(); });
        }
    }
    T await_resume() const {
        if (state_ && state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

    friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

private:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

// Resumes the waiting frame on the main queue once, whichever of the timer or the cancel comes first.
struct SleepShared {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool cancelled = false;
    std::shared_ptr<TimerHandle> timer;
};

} // namespace detail

// co_await: true after the delay, false (at once) when the task was cancelled.
class SleepFor {
public:
    SleepFor(MainQueue& queue, MainQueue::Duration delay) : queue_(queue), delay_(delay) {}

    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) {
        std::stop_token token = h.promise().stopToken();
        if (token.stop_requested()) {
            cancelled_ = true;
            return false;
        }
        shared_ = std::make_shared<detail::SleepShared>();
        shared_->handle = h;
        auto resume = [s = shared_](bool cancelled) {
            if (s->resumed) {
                return;
            }
            s->resumed = true;
            s->cancelled = cancelled;
            if (s->timer) {
                s->timer->cancel();
            }
            s->handle.resume();
        };
        shared_->timer = queue_.postAfter(delay_, [resume] { resume(false); });
        // A cancel wakes the task through the queue, never inside the code that cancelled it.
        stopWake_.emplace(token, [this, resume] { queue_.post([resume] { resume(true); }); });
        return true;
    }
    bool await_resume() {
        stopWake_.reset();
        return !(cancelled_ || (shared_ && shared_->cancelled));
    }

private:
    MainQueue& queue_;
    MainQueue::Duration delay_;
    bool cancelled_ = false;
    std::shared_ptr<detail::SleepShared> shared_;
    std::optional<std::stop_callback<std::function<void()>>> stopWake_;
};

// co_await: runs fn(stop_token) on the call pool and resumes on the main queue with its result or
// its exception. The call is given the task's stop token, so a cancel ends it early.
template <class Fn> class OffThread {
public:
    using Result = std::invoke_result_t<Fn, std::stop_token>;

    OffThread(MainQueue& queue, CallPool& pool, Fn fn) : queue_(queue), pool_(pool), fn_(std::move(fn)) {}

    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) {
        std::stop_token token = h.promise().stopToken();
        return pool_.submit([this, h, token, &queue = queue_]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn_(token);
                    ran_ = true;
                } else {
                    value_.emplace(fn_(token));
                }
            } catch (...) {
                error_ = std::current_exception();
            }
            queue.post([h] { h.resume(); });
        });
    }
    // A pool that no longer takes calls answers at once with CallRefused.
    Result await_resume() {
        if (!value_ && !error_ && !ran_) {
            throw CallRefused();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*value_);
        }
    }

private:
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    MainQueue& queue_;
    CallPool& pool_;
    Fn fn_;
    std::optional<Stored> value_;
    bool ran_ = false;
    std::exception_ptr error_;
};

// co_await: the running task's own stop token, without suspending.
struct CurrentStop {
    std::stop_token token;
    bool await_ready() const noexcept { return false; }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) noexcept {
        token = h.promise().stopToken();
        return false;
    }
    std::stop_token await_resume() const noexcept { return token; }
};

inline SleepFor sleepFor(MainQueue& queue, MainQueue::Duration delay) {
    return SleepFor(queue, delay);
}

template <class Fn> OffThread<Fn> offThread(MainQueue& queue, CallPool& pool, Fn fn) {
    return OffThread<Fn>(queue, pool, std::move(fn));
}

} // namespace corvane::app
