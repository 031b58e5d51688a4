/*
 * A bounded first-in, first-out ring under one mutex. When it is full, a push overwrites the
 * oldest event and counts the loss, so producers never wait for a slow reader. Closing refuses
 * further pushes but leaves queued events to be taken.
 */
#include "CorvaneServer/Session/EventQueue.hpp"

#include <utility>

#include "EngineCore/Precondition.hpp"

namespace corvane::server {

EventQueue::EventQueue(std::size_t capacity) : slots_(capacity) {
    engine::precondition(capacity > 0, "EventQueue capacity must be > 0");
}

bool EventQueue::push(EventPtr event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        if (count_ == slots_.size()) {
            // Drop the oldest: the slot at head_ takes the new event and head_ moves on.
            slots_[head_] = std::move(event);
            head_ = (head_ + 1) % slots_.size();
            ++dropped_;
        } else {
            // The first free slot, wrapping round: with 4 slots, head_ = 3 and count_ = 2, it is
            // (3 + 2) % 4 = 1.
            slots_[(head_ + count_) % slots_.size()] = std::move(event);
            ++count_;
        }
    }
    ready_.notify_one();
    return true;
}

EventPtr EventQueue::pop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Null means a time-out or a closed and empty queue; ended() tells the two apart.
    ready_.wait_for(lock, timeout, [&] { return count_ > 0 || closed_; });
    return takeFront();
}

EventPtr EventQueue::tryPop() {
    std::lock_guard lock(mutex_);
    return takeFront();
}

// The caller must hold mutex_.
EventPtr EventQueue::takeFront() {
    if (count_ == 0)
        return nullptr;
    EventPtr front = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return front;
}

void EventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Wakes every waiting reader, as none can expect another push.
    ready_.notify_all();
}

bool EventQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool EventQueue::ended() const {
    std::lock_guard lock(mutex_);
    return closed_ && count_ == 0;
}

std::size_t EventQueue::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t EventQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace corvane::server
