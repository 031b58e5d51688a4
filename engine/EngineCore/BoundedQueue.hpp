#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

// What a full BoundedQueue gives up: the new item, or the oldest one waiting.
enum class BoundedQueueOverflow { dropNewest, dropOldest };

// The one hand-off from a producer to a consumer off the sample path. Pushing never waits: a full
// queue drops as its overflow mode says and hands back what it dropped, so the producer can count
// gaps. After close() nothing more is accepted; the consumer still gets what is buffered, then
// the end. A queue given a weight is also bounded by the total weight of what it holds (the bytes
// of large items, say): dropOldest then gives up as many of the oldest as the new item needs.
template <class T> class BoundedQueue {
public:
    enum class PushOutcome {
        enqueued,      // stored, nothing lost
        evictedOldest, // stored; the oldest waiting item (or items) given up, the first in `lost`
        refused,       // full in dropNewest mode, or heavier than the bound; the new item is in `lost`
        closed,        // the queue is closed; the new item is in `lost`
    };
    struct PushResult {
        PushOutcome outcome = PushOutcome::enqueued;
        std::optional<T> lost; // the first item given up; a weighed queue may give up more
        std::uint64_t lostCount = 0;
    };
    using Weigh = std::function<std::size_t(const T&)>;

    // capacity > 0 (precondition failure otherwise).
    BoundedQueue(std::size_t capacity, BoundedQueueOverflow overflow)
        : capacity_(capacity), overflow_(overflow) {
        precondition(capacity > 0, "BoundedQueue capacity must be > 0");
    }
    // Also at most weightCapacity in total by weigh. An item heavier than that alone never fits:
    // it is refused, and a dropOldest queue counts it among what it has given up.
    BoundedQueue(std::size_t capacity, BoundedQueueOverflow overflow, std::size_t weightCapacity, Weigh weigh)
        : BoundedQueue(capacity, overflow) {
        precondition(static_cast<bool>(weigh), "a weighed BoundedQueue needs its weigh function");
        weightCapacity_ = weightCapacity;
        weigh_ = std::move(weigh);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    PushResult push(T value) {
        PushResult result;
        std::vector<T> alsoLost; // a weighed queue's further evictions, destroyed after the unlock
        const std::size_t weight = weigh_ ? weigh_(value) : 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                result = {PushOutcome::closed, std::move(value), 1};
            } else if (fits(weight)) {
                store(std::move(value), weight);
            } else if (overflow_ == BoundedQueueOverflow::dropNewest) {
                result = {PushOutcome::refused, std::move(value), 1};
            } else if (weight > weightCapacity_) {
                result = {PushOutcome::refused, std::move(value), 1};
                ++evicted_;
            } else {
                result.outcome = PushOutcome::evictedOldest;
                while (!fits(weight)) {
                    std::optional<T> front = takeFront();
                    if (result.lost) {
                        alsoLost.push_back(std::move(*front));
                    } else {
                        result.lost = std::move(front);
                    }
                    ++result.lostCount;
                    ++evicted_;
                }
                store(std::move(value), weight);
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
    bool fits(std::size_t weight) const {
        return items_.size() < capacity_ &&
               (!weigh_ || (weight <= weightCapacity_ && weight_ <= weightCapacity_ - weight));
    }
    void store(T value, std::size_t weight) {
        items_.push_back(std::move(value));
        if (weigh_) {
            weights_.push_back(weight);
            weight_ += weight;
        }
    }
    std::optional<T> takeFront() {
        if (items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> front(std::move(items_.front()));
        items_.pop_front();
        if (weigh_) {
            weight_ -= weights_.front();
            weights_.pop_front();
        }
        return front;
    }

    const std::size_t capacity_;
    const BoundedQueueOverflow overflow_;
    std::size_t weightCapacity_ = 0;
    Weigh weigh_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    std::deque<std::size_t> weights_; // beside items_, for a weighed queue
    std::size_t weight_ = 0;
    bool closed_ = false;
    std::uint64_t evicted_ = 0;
};

} // namespace corvane::engine
