#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Notifier.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::tools {

enum class Take { Value, Empty, Closed, Stopped };

// A bounded hand-off from one stream reader to one consumer that never drops: push waits for room
// (or for its context), and close(final) ends the stream with its final result, which the consumer
// reads once the values are drained. Every change also wakes the attached Notifier.
template <class T> class StreamQueue {
public:
    explicit StreamQueue(size_t capacity, std::shared_ptr<Notifier> notifier = nullptr)
        : capacity_(capacity == 0 ? 1 : capacity),
          notifier_(notifier ? std::move(notifier) : std::make_shared<Notifier>()) {}

    // Waits until there is room or ctx is done; false (value not taken) when ctx is done or the
    // queue is closed.
    bool push(T value, const Context& ctx) {
        std::shared_ptr<Notifier> n;
        {
            std::unique_lock lock(mu_);
            room_.wait_until(lock, ctx.stopToken(), ctx.deadline(),
                             [&] { return closed_ || values_.size() < capacity_; });
            // A done context wins over room that appeared at the same time.
            if (closed_ || values_.size() >= capacity_ || ctx.done()) {
                return false;
            }
            values_.push_back(std::move(value));
            n = notifier_;
        }
        ready_.notify_all();
        n->notify();
        return true;
    }

    Take tryPop(T& out) {
        std::unique_lock lock(mu_);
        return takeLocked(out, lock);
    }

    // Waits for a value, the close, or ctx (Stopped).
    Take pop(T& out, const Context& ctx) {
        std::unique_lock lock(mu_);
        ready_.wait_until(lock, ctx.stopToken(), ctx.deadline(), [&] { return closed_ || !values_.empty(); });
        const Take t = takeLocked(out, lock);
        return t == Take::Empty ? Take::Stopped : t;
    }

    // Ends the stream with its final result (none for a clean end); only the first close counts.
    // Values already queued stay readable.
    void close(MaybeError final) {
        std::shared_ptr<Notifier> n;
        {
            std::lock_guard lock(mu_);
            if (closed_) {
                return;
            }
            closed_ = true;
            final_ = std::move(final);
            n = notifier_;
        }
        ready_.notify_all();
        room_.notify_all();
        n->notify();
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }
    // The final result once closed (whether or not values remain); nullopt while open.
    std::optional<MaybeError> final() const {
        std::lock_guard lock(mu_);
        if (!closed_) {
            return std::nullopt;
        }
        return final_;
    }
    size_t size() const {
        std::lock_guard lock(mu_);
        return values_.size();
    }
    size_t capacity() const { return capacity_; }

    std::shared_ptr<Notifier> notifier() const {
        std::lock_guard lock(mu_);
        return notifier_;
    }
    // Shares a notifier with other queues; call before waiting on it.
    void setNotifier(std::shared_ptr<Notifier> notifier) {
        {
            std::lock_guard lock(mu_);
            notifier_ = notifier;
        }
        notifier->notify();
    }

private:
    Take takeLocked(T& out, std::unique_lock<std::mutex>& lock) {
        if (values_.empty()) {
            return closed_ ? Take::Closed : Take::Empty;
        }
        out = std::move(values_.front());
        values_.pop_front();
        lock.unlock();
        room_.notify_all();
        return Take::Value;
    }

    const size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable_any room_;
    std::condition_variable_any ready_;
    std::deque<T> values_;
    bool closed_ = false;
    MaybeError final_;
    std::shared_ptr<Notifier> notifier_;
};

} // namespace corvane::tools
