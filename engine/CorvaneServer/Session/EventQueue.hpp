#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/v1/control.pb.h"

namespace corvane::server {

// One numbered event, shared by the history and every subscriber that took it.
using EventPtr = std::shared_ptr<const corvane::v1::Event>;

// The buffer of one event reader: a fixed ring that keeps the newest `capacity` undelivered events.
// Pushing never waits and never allocates: a full queue drops its oldest event to make room, so a
// reader that falls behind sees a jump in `seq`. After close() the reader still gets what is
// buffered, then the end.
class EventQueue {
public:
    static constexpr std::size_t defaultCapacity = 256;

    explicit EventQueue(std::size_t capacity = defaultCapacity);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // False (nothing stored) once closed.
    bool push(EventPtr event);
    // The oldest buffered event, waiting up to `timeout` for one; null on time-out and at the end.
    EventPtr pop(std::chrono::milliseconds timeout);
    EventPtr tryPop();
    void close();

    bool closed() const;
    // Closed and nothing left to take.
    bool ended() const;
    std::size_t size() const;
    std::size_t capacity() const noexcept { return slots_.size(); }
    // Events dropped to make room; never decreases.
    std::uint64_t dropped() const;

private:
    EventPtr takeFront();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<EventPtr> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
};

} // namespace corvane::server
