/*
 * Queues items between the loop thread and the main thread under a mutex, counting events apart
 * from the rest because only they are limited. events_ must match the events in items_, so push()
 * and pop() change both under the same lock.
 */
#include "CorvaneClient/Link/MirrorHandoff.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

bool isRefusal(const MirrorItem& item) {
    const auto* event = std::get_if<corvane::v1::Event>(&item);
    return event != nullptr && event->body_case() == corvane::v1::Event::kWriteRejected;
}

bool isDroppable(const MirrorItem& item) {
    return std::holds_alternative<corvane::v1::Event>(item) && !isRefusal(item);
}

} // namespace

MirrorHandoff::MirrorHandoff(std::size_t eventLimit) : eventLimit_(eventLimit) {}

bool MirrorHandoff::push(MirrorItem item) {
    bool dropped = false;
    {
        std::lock_guard lock(mu_);
        const bool isEvent = std::holds_alternative<corvane::v1::Event>(item);
        bool kept = true;
        // With a limit of 3 and a refusal, e1 and e2 waiting, pushing e3 erases e1 and the count
        // stays 3. With three refusals waiting, e3 itself goes, while a fourth refusal is kept.
        if (isEvent && events_ >= eventLimit_) {
            // A re-sync's snapshot brings back any other event, but no refusal: refusals always stay.
            const auto oldest = std::find_if(items_.begin(), items_.end(), isDroppable);
            if (oldest != items_.end()) {
                items_.erase(oldest);
                --events_;
                dropped = true;
            } else if (!isRefusal(item)) {
                // Only refusals wait: this event is the one to go.
                kept = false;
                dropped = true;
            }
        }
        if (kept) {
            items_.push_back(std::move(item));
            events_ += isEvent ? 1 : 0;
        }
    }
    // Only the push that turns the flag from false to true announces, and it does so after
    // releasing the lock.
    if (!pending_.exchange(true) && announce_) {
        announce_();
    }
    return dropped;
}

std::optional<MirrorItem> MirrorHandoff::pop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) {
        return std::nullopt;
    }
    MirrorItem out = std::move(items_.front());
    items_.pop_front();
    if (std::holds_alternative<corvane::v1::Event>(out)) {
        --events_;
    }
    return out;
}

} // namespace corvane::app
