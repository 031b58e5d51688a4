#pragma once

#include "CorvaneClient/Link/CorvaneError.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace corvane::app {

// What a pumped stream's consumer and its producer thread share: the waiting messages and how the
// stream ended. The producer never waits: with a capacity, the oldest waiting message makes room.
template <class T> class StreamBuffer {
public:
    // 0: unbounded.
    explicit StreamBuffer(std::size_t capacity) : capacity_(capacity) {}

    // How many waiting messages this push evicted (0 or 1). After the end nothing is kept.
    std::size_t push(T message) {
        std::size_t evicted = 0;
        {
            std::lock_guard lock(mu_);
            if (ended_) {
                return 0;
            }
            if (capacity_ > 0 && items_.size() >= capacity_) {
                items_.pop_front();
                evicted = 1;
                ++evictedTotal_;
            }
            items_.push_back(std::move(message));
        }
        cv_.notify_all();
        announce();
        return evicted;
    }

    // The first end wins; a normal end has no error.
    void finish(std::optional<CorvaneError> error) {
        {
            std::lock_guard lock(mu_);
            if (ended_) {
                return;
            }
            ended_ = true;
            error_ = std::move(error);
        }
        cv_.notify_all();
        announce();
    }

    std::optional<T> tryPop() {
        std::lock_guard lock(mu_);
        if (items_.empty()) {
            return std::nullopt;
        }
        T out = std::move(items_.front());
        items_.pop_front();
        return out;
    }

    enum class Pop { item, ended, timeout, stopped };

    // Waits up to the timeout for a message; the end is reported once every message was taken.
    Pop pop(T& out, std::stop_token stop, std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mu_);
        const bool ready = cv_.wait_for(lock, stop, timeout, [&] { return !items_.empty() || ended_; });
        if (!items_.empty()) {
            out = std::move(items_.front());
            items_.pop_front();
            return Pop::item;
        }
        if (ended_) {
            return Pop::ended;
        }
        (void)ready;
        return stop.stop_requested() ? Pop::stopped : Pop::timeout;
    }

    // True once ended and drained.
    bool finished() const {
        std::lock_guard lock(mu_);
        return ended_ && items_.empty();
    }
    bool ended() const {
        std::lock_guard lock(mu_);
        return ended_;
    }
    std::optional<CorvaneError> error() const {
        std::lock_guard lock(mu_);
        return error_;
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }
    std::uint64_t evicted() const {
        std::lock_guard lock(mu_);
        return evictedTotal_;
    }

    // Called on the producer's thread when something arrives while no announcement is pending, so
    // a burst costs one post; the consumer calls rearm() before it drains.
    void onReady(std::function<void()> fn) {
        {
            std::lock_guard lock(mu_);
            ready_ = std::move(fn);
        }
        pending_.store(false);
        if (size() > 0 || ended()) {
            announce();
        }
    }
    void rearm() { pending_.store(false); }

private:
    void announce() {
        if (pending_.exchange(true)) {
            return;
        }
        std::function<void()> fn;
        {
            std::lock_guard lock(mu_);
            fn = ready_;
        }
        if (fn) {
            fn();
        } else {
            pending_.store(false);
        }
    }

    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<T> items_;
    bool ended_ = false;
    std::optional<CorvaneError> error_;
    std::uint64_t evictedTotal_ = 0;
    std::function<void()> ready_;
    std::atomic<bool> pending_{false};
};

// A stream of messages fed by one producer thread. Dropping it cancels the call and joins the
// thread; the thread holds only the buffer and its call, never the stream or the connection.
template <class T> class ClientStream {
public:
    // Made before its producer starts, so that nothing can fail once a thread runs.
    ClientStream(std::shared_ptr<StreamBuffer<T>> buffer, std::function<void()> cancel)
        : buffer_(std::move(buffer)), cancel_(std::move(cancel)) {}
    ClientStream(const ClientStream&) = delete;
    ClientStream& operator=(const ClientStream&) = delete;
    ~ClientStream() { cancel(); }

    // The thread that feeds the buffer, once it started; dropping the stream joins it.
    void adopt(std::jthread producer) noexcept { producer_ = std::move(producer); }

    StreamBuffer<T>& buffer() { return *buffer_; }
    const std::shared_ptr<StreamBuffer<T>>& sharedBuffer() const { return buffer_; }

    // Ends the call as our own cancel (a normal end) and waits for the producer.
    void cancel() {
        if (cancel_) {
            cancel_();
            cancel_ = nullptr;
        }
        if (producer_.joinable()) {
            producer_.request_stop();
            producer_.join();
        }
        buffer_->finish(std::nullopt);
    }

private:
    std::shared_ptr<StreamBuffer<T>> buffer_;
    std::function<void()> cancel_;
    std::jthread producer_;
};

} // namespace corvane::app
