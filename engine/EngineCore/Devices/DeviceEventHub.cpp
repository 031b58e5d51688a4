/*
 * Copies each published event into one queue per subscriber, so a slow reader delays neither the
 * publisher nor the other readers. The hub and its subscriptions share a Senders map; a
 * subscription holds it weakly and its own Queue strongly, which lets either side go first.
 * Publishing copies the queue list under the map's mutex and pushes after releasing it, so the two
 * kinds of mutex are not held together.
 */
#include "EngineCore/Devices/DeviceEventHub.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::engine {

struct DeviceEventSubscription::Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<DeviceEvent> events;
    bool finished = false;

    void push(const DeviceEvent& event) {
        {
            std::lock_guard lock(mutex);
            // A publish that copied the queue list before the subscriber left can still arrive
            // here; its event is dropped.
            if (finished)
                return;
            events.push_back(event);
        }
        ready.notify_one();
    }

    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        ready.notify_all();
    }
};

// The hub's map, shared so that a subscription that outlives its hub finds it gone safely.
struct DeviceEventSubscription::Senders {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<Queue>> queues;
    // Keys are not reused, so an erase by key cannot remove a later subscriber's queue.
    std::uint64_t nextKey = 0;
};

DeviceEventSubscription::DeviceEventSubscription(std::weak_ptr<Senders> senders, std::uint64_t key,
                                                 std::shared_ptr<Queue> queue)
    : senders_(std::move(senders)), key_(key), queue_(std::move(queue)) {}

// The source keeps its key but its queue is null, which makes its own leave() do nothing.
DeviceEventSubscription::DeviceEventSubscription(DeviceEventSubscription&& other) noexcept
    : senders_(std::move(other.senders_)), key_(other.key_), queue_(std::move(other.queue_)) {}

DeviceEventSubscription& DeviceEventSubscription::operator=(DeviceEventSubscription&& other) noexcept {
    if (this != &other) {
        leave();
        senders_ = std::move(other.senders_);
        key_ = other.key_;
        queue_ = std::move(other.queue_);
    }
    return *this;
}

DeviceEventSubscription::~DeviceEventSubscription() {
    leave();
}

void DeviceEventSubscription::leave() noexcept {
    if (!queue_)
        return;
    queue_->finish();
    if (auto senders = senders_.lock()) {
        std::lock_guard lock(senders->mutex);
        senders->queues.erase(key_);
    }
    queue_.reset();
    senders_.reset();
}

std::optional<DeviceEvent> DeviceEventSubscription::pop(std::chrono::milliseconds timeout) {
    if (!queue_)
        return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    // The predicate is tested before waiting, so a buffered event comes out at once even with a
    // zero timeout, and events queued before the finish are still handed out.
    queue_->ready.wait_for(lock, timeout, [&] { return !queue_->events.empty() || queue_->finished; });
    if (queue_->events.empty())
        return std::nullopt;
    DeviceEvent event = std::move(queue_->events.front());
    queue_->events.pop_front();
    return event;
}

bool DeviceEventSubscription::ended() const {
    if (!queue_)
        return true;
    std::lock_guard lock(queue_->mutex);
    return queue_->finished && queue_->events.empty();
}

DeviceEventHub::DeviceEventHub() : senders_(std::make_shared<DeviceEventSubscription::Senders>()) {}

DeviceEventHub::~DeviceEventHub() {
    finishAll();
}

DeviceEventSubscription DeviceEventHub::subscribe() {
    auto queue = std::make_shared<DeviceEventSubscription::Queue>();
    std::uint64_t key = 0;
    {
        std::lock_guard lock(senders_->mutex);
        key = senders_->nextKey++;
        senders_->queues.emplace(key, queue);
    }
    return DeviceEventSubscription(senders_, key, std::move(queue));
}

// Two overlapping calls may reach different queues in different orders. The registry's attach,
// detach and reconnect steps publish under the registry's mutex, which settles the order among
// them.
void DeviceEventHub::publish(const DeviceEvent& event) {
    std::vector<std::shared_ptr<DeviceEventSubscription::Queue>> queues;
    {
        std::lock_guard lock(senders_->mutex);
        queues.reserve(senders_->queues.size());
        for (const auto& [key, queue] : senders_->queues)
            queues.push_back(queue);
    }
    for (const auto& queue : queues)
        queue->push(event);
}

// The swap empties the shared map, so a later leave() finds no key to erase and new subscribers
// start from an empty map.
void DeviceEventHub::finishAll() {
    std::map<std::uint64_t, std::shared_ptr<DeviceEventSubscription::Queue>> queues;
    {
        std::lock_guard lock(senders_->mutex);
        queues.swap(senders_->queues);
    }
    for (const auto& [key, queue] : queues)
        queue->finish();
}

std::size_t DeviceEventHub::subscriberCount() const {
    std::lock_guard lock(senders_->mutex);
    return senders_->queues.size();
}

} // namespace corvane::engine
