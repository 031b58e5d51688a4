#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/EventQueue.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server {

class SessionEventLog;

// A reader's hold on its event stream: the queue it reads, registered with the log. Destroying the
// handle (or reset()) closes the queue and removes the subscriber; the log itself only ever closes
// queues, so a handle may outlive the log.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(std::weak_ptr<SessionEventLog> log, std::uint64_t key,
                      std::shared_ptr<EventQueue> queue);
    ~EventSubscription();
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    // The oldest undelivered event, waiting up to `timeout`; null on time-out and at the end.
    EventPtr pop(std::chrono::milliseconds timeout) const;
    // True once the stream was finished (shutdown, reset) and everything buffered was taken.
    bool ended() const;
    // Events this reader lost by falling more than the queue's capacity behind.
    std::uint64_t dropped() const;
    const std::shared_ptr<EventQueue>& queue() const noexcept { return queue_; }

    // Ends the stream now and unregisters it; idempotent.
    void reset();

private:
    std::weak_ptr<SessionEventLog> log_;
    std::uint64_t key_ = 0;
    std::shared_ptr<EventQueue> queue_;
};

// The session's numbered events: the sequence counter, the replay history (a fixed ring of the newest
// 256) and the live subscribers. Numbering, retention and the offer to every subscriber happen in one
// critical section, and so do replay and registration, so a reader that replays from a snapshot's
// seq sees every later event once, in order. Nothing here waits on anything but the queues' own
// short locks; the store may emit with its own mutex held (lock order: store, then log).
class SessionEventLog : public std::enable_shared_from_this<SessionEventLog> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::size_t historyCapacity = 256;

    static std::shared_ptr<SessionEventLog> create();
    explicit SessionEventLog(Passkey) {}

    // Numbers the event (from 1), stamps caused_by, retains it and offers it to every subscriber whose
    // scope admits it. `body` carries the body oneof; its seq and caused_by are overwritten.
    std::uint64_t emit(corvane::v1::Event body, const std::optional<engine::CaptureID>& captureID,
                       const ClientContext& by);
    // The same for an event the caller made, kept as it is after the stamps (its own deleter, say).
    std::uint64_t emit(std::shared_ptr<corvane::v1::Event> body,
                       const std::optional<engine::CaptureID>& captureID, const ClientContext& by);

    // A new stream that buffers the newest 256 undelivered events: with sinceSeq, first every retained
    // event above it that the scope admits, then live events.
    EventSubscription events(const EventScopeFilter& scope, std::optional<std::uint64_t> sinceSeq);
    // Registers a queue the caller made (no replay). After finish() the queue is closed at once.
    EventSubscription addSubscriber(const EventScopeFilter& scope, std::shared_ptr<EventQueue> queue);
    // Closes every subscriber's queue and forgets them; streams opened later end at once.
    void finish();

    // The last number given out; 0 before the first event.
    std::uint64_t seq() const;
    // The retained events, oldest first.
    std::vector<EventPtr> history() const;
    std::size_t subscriberCount() const;

private:
    friend class EventSubscription;

    struct Retained {
        std::optional<engine::CaptureID> captureID;
        EventPtr event;
    };
    struct Subscriber {
        std::uint64_t key;
        EventScopeFilter scope;
        std::shared_ptr<EventQueue> queue;
    };

    // Needs mutex_.
    EventSubscription registerLocked(const EventScopeFilter& scope, std::shared_ptr<EventQueue> queue);
    void remove(std::uint64_t key);

    mutable std::mutex mutex_;
    std::uint64_t seq_ = 0;
    std::array<Retained, historyCapacity> history_;
    std::size_t historyStart_ = 0; // index of the oldest retained event
    std::size_t historySize_ = 0;
    std::vector<Subscriber> subscribers_;
    std::uint64_t nextKey_ = 1;
    bool finished_ = false;
};

} // namespace corvane::server
