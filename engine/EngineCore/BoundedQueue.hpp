#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

// What a full BoundedQueue gives up: the new item, or the oldest one waiting.
enum class BoundedQueueOverflow { dropNewest, dropOldest };

// The one hand-off from a producer to a consumer off the sample path. Pushing never waits: a full
// queue drops as its overflow mode says and hands back what it dropped, so the producer can count
// gaps. After close() nothing more is accepted; the consumer still gets what is buffered, then
// the end.
template <class T> class BoundedQueue {
public:
    enum class PushOutcome {
        enqueued,      // stored, nothing lost
        evictedOldest, // stored; the oldest waiting item was given up (in `lost`)
        refused,       // full in dropNewest mode; the new item is in `lost`
        closed,        // the queue is closed; the new item is in `lost`
    };
    struct PushResult {
        PushOutcome outcome = PushOutcome::enqueued;
        std::optional<T> lost;
    };

    // capacity > 0 (precondition failure otherwise).
    BoundedQueue(std::size_t capacity, BoundedQueueOverflow overflow)
        : capacity_(capacity), overflow_(overflow) {
        precondition(capacity > 0, "BoundedQueue capacity must be > 0");
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    PushResult push(T value) {
        PushResult result;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                result = {PushOutcome::closed, std::move(value)};
            } else if (items_.size() < capacity_) {
                items_.push_back(std::move(value));
            } else if (overflow_ == BoundedQueueOverflow::dropNewest) {
                result = {PushOutcome::refused, std::move(value)};
            } else {
                result = {PushOutcome::evictedOldest, std::move(items_.front())};
                items_.pop_front();
                ++evicted_;
                items_.push_back(std::move(value));
            }
        }
        if (result.outcome == PushOutcome::enqueued || result.outcome == PushOutcome::evictedOldest) {
            ready_.notify_one();
        }
        return result; // what was lost is destroyed by the caller, outside the lock
    }

    // The oldest item, waiting up to timeout for one; nothing on time-out and once ended(). A zero
    // (or negative) timeout never enters the timed wait, so polling an empty queue costs no system call.
    std::optional<T> pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (timeout > std::chrono::milliseconds::zero()) {
            ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
        }
        return takeFront();
    }

    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        return takeFront();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Closed and nothing left to take.
    bool ended() const {
        std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }
    // How many items dropOldest has given up since the last call. Counted under the lock as they go,
    // so a consumer that has seen ended() has them all: a producer's own count, made after push()
    // returns, can land after the consumer's last look.
    std::uint64_t takeEvictedCount() {
        std::lock_guard lock(mutex_);
        return std::exchange(evicted_, 0);
    }

private:
    std::optional<T> takeFront() {
        if (items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> front(std::move(items_.front()));
        items_.pop_front();
        return front;
    }

    const std::size_t capacity_;
    const BoundedQueueOverflow overflow_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
    std::uint64_t evicted_ = 0;
};

} // namespace corvane::engine
