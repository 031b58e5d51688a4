/*
 * Numbers events, keeps the newest in a ring and pushes each one to the queues whose scope admits
 * it, all under one mutex. emit fills the ring slot and then the queues; events copies matching
 * ring entries into a new queue before registerLocked lists it, so live events follow the replayed
 * ones. The returned handle holds the log weakly and the queue strongly, and its key leads back to
 * the entry that remove erases. Events are shared by pointer, so one pushed out of the ring stays
 * alive while a queue or reader still holds it.
 */
#include "CorvaneServer/Session/SessionEventLog.hpp"

#include <algorithm>
#include <utility>

namespace corvane::server {

EventSubscription::EventSubscription(std::weak_ptr<SessionEventLog> log, std::uint64_t key,
                                     std::shared_ptr<EventQueue> queue)
    : log_(std::move(log)), key_(key), queue_(std::move(queue)) {}

EventSubscription::~EventSubscription() {
    reset();
}

EventSubscription::EventSubscription(EventSubscription&& other) noexcept
    : log_(std::move(other.log_)), key_(std::exchange(other.key_, 0)), queue_(std::move(other.queue_)) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // The old stream must be closed and unregistered first: overwriting key_ would leave its
        // subscriber in the log until finish().
        reset();
        log_ = std::move(other.log_);
        key_ = std::exchange(other.key_, 0);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

EventPtr EventSubscription::pop(std::chrono::milliseconds timeout) const {
    return queue_ ? queue_->pop(timeout) : nullptr;
}

bool EventSubscription::ended() const {
    return !queue_ || queue_->ended();
}

std::uint64_t EventSubscription::dropped() const {
    return queue_ ? queue_->dropped() : 0;
}

void EventSubscription::reset() {
    // Closing comes first, so an emit that runs before the removal meets a queue that refuses
    // events. queue_ is kept, so pop still hands out what was buffered.
    if (queue_)
        queue_->close();
    if (key_ != 0) {
        if (auto log = log_.lock())
            log->remove(key_);
        key_ = 0;
    }
    log_.reset();
}

std::shared_ptr<SessionEventLog> SessionEventLog::create() {
    return std::make_shared<SessionEventLog>(Passkey());
}

std::uint64_t SessionEventLog::emit(corvane::v1::Event body,
                                    const std::optional<engine::CaptureID>& captureID,
                                    const ClientContext& by) {
    return emit(std::make_shared<corvane::v1::Event>(std::move(body)), captureID, by);
}

std::uint64_t SessionEventLog::emit(std::shared_ptr<corvane::v1::Event> body,
                                    const std::optional<engine::CaptureID>& captureID,
                                    const ClientContext& by) {
    // The event is in neither the ring nor a queue yet, so these stamps are set without the lock;
    // seq is set under it, so that numbers follow the order of delivery.
    auto* cause = body->mutable_caused_by();
    cause->set_client_id(by.id);
    cause->set_kind(by.kind);
    cause->set_label(by.label);

    EventPtr evicted; // released after the lock
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = ++seq_;
    body->set_seq(seq);
    EventPtr event = std::move(body);

    // Once full, the ring overwrites its oldest slot: event 257 takes slot 0 from event 1, and
    // historyStart_ moves to 1, where event 2 is now the oldest.
    if (historySize_ == historyCapacity) {
        Retained& oldest = history_[historyStart_];
        evicted = std::move(oldest.event);
        oldest = Retained{captureID, event};
        historyStart_ = (historyStart_ + 1) % historyCapacity;
    } else {
        history_[(historyStart_ + historySize_) % historyCapacity] = Retained{captureID, event};
        ++historySize_;
    }

    for (const Subscriber& subscriber : subscribers_) {
        if (subscriber.scope.admits(captureID))
            subscriber.queue->push(event);
    }
    return seq;
}

EventSubscription SessionEventLog::events(const EventScopeFilter& scope,
                                          std::optional<std::uint64_t> sinceSeq) {
    auto queue = std::make_shared<EventQueue>(EventQueue::defaultCapacity);
    std::lock_guard lock(mutex_);
    // The new queue has as many slots as the ring, 256, so even a full replay drops nothing. After
    // finish() the replay is skipped and the stream ends at once.
    if (sinceSeq && !finished_) {
        for (std::size_t i = 0; i < historySize_; ++i) {
            const Retained& retained = history_[(historyStart_ + i) % historyCapacity];
            if (retained.event->seq() > *sinceSeq && scope.admits(retained.captureID))
                queue->push(retained.event);
        }
    }
    return registerLocked(scope, std::move(queue));
}

EventSubscription SessionEventLog::addSubscriber(const EventScopeFilter& scope,
                                                 std::shared_ptr<EventQueue> queue) {
    std::lock_guard lock(mutex_);
    return registerLocked(scope, std::move(queue));
}

EventSubscription SessionEventLog::registerLocked(const EventScopeFilter& scope,
                                                  std::shared_ptr<EventQueue> queue) {
    if (finished_) {
        queue->close();
        // Key 0 marks a handle with no entry in the log; real keys start at 1, so reset() skips
        // the removal.
        return EventSubscription({}, 0, std::move(queue));
    }
    const std::uint64_t key = nextKey_++;
    subscribers_.push_back(Subscriber{key, scope, queue});
    return EventSubscription(weak_from_this(), key, std::move(queue));
}

void SessionEventLog::remove(std::uint64_t key) {
    std::shared_ptr<EventQueue> removed; // released after the lock
    std::lock_guard lock(mutex_);
    auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                              [key](const Subscriber& subscriber) { return subscriber.key == key; });
    // finish() may have dropped the entry already.
    if (found == subscribers_.end())
        return;
    removed = std::move(found->queue);
    subscribers_.erase(found);
}

void SessionEventLog::finish() {
    std::vector<Subscriber> finished;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        for (const Subscriber& subscriber : subscribers_)
            subscriber.queue->close();
        // Swapped out so that the log's references to the queues are released after the lock.
        finished.swap(subscribers_);
    }
}

std::uint64_t SessionEventLog::seq() const {
    std::lock_guard lock(mutex_);
    return seq_;
}

std::vector<EventPtr> SessionEventLog::history() const {
    std::lock_guard lock(mutex_);
    std::vector<EventPtr> events;
    events.reserve(historySize_);
    for (std::size_t i = 0; i < historySize_; ++i)
        events.push_back(history_[(historyStart_ + i) % historyCapacity].event);
    return events;
}

std::size_t SessionEventLog::subscriberCount() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

} // namespace corvane::server
