#include "CorvaneServer/Decoders/RecordQueue.hpp"

#include <utility>

namespace corvane::server {

RecordQueue::RecordQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

bool RecordQueue::push(v1::DecodeRecord record) {
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return items_.size() < capacity_ || finished_ || abandoned_; });
        if (finished_ || abandoned_) {
            return false;
        }
        items_.push_back(std::move(record));
    }
    ready_.notify_one();
    return true;
}

void RecordQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
}

void RecordQueue::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        items_.clear();
    }
    ready_.notify_all();
    room_.notify_all();
}

std::optional<v1::DecodeRecord> RecordQueue::pop(std::chrono::milliseconds timeout) {
    std::optional<v1::DecodeRecord> front;
    {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || finished_ || abandoned_; });
        if (items_.empty()) {
            return std::nullopt;
        }
        front = std::move(items_.front());
        items_.pop_front();
    }
    room_.notify_one();
    return front;
}

bool RecordQueue::ended() const {
    std::lock_guard lock(mutex_);
    return (finished_ || abandoned_) && items_.empty();
}

std::size_t RecordQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace corvane::server
