/*
 * Runs posted tasks and timers on whichever thread calls runUntil(), runQueued() or advance(),
 * while other threads may post. Queued tasks go before timers, and in manual mode firing a timer
 * is what moves the clock. The mutex guards both queues and the virtual time, and is let go around
 * each callback so that it can post or read now() itself.
 */
#include "ManualMainQueue.hpp"

#include <algorithm>

namespace corvane::app::testing {

void ManualMainQueue::post(Task fn) {
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

std::shared_ptr<TimerHandle> ManualMainQueue::postAfter(Duration delay, Task fn) {
    auto handle = std::make_shared<TimerHandle>();
    {
        std::lock_guard lock(mu_);
        // Entries with the same due time keep their insertion order, so they fire in the order
        // they were posted.
        timers_.emplace(nowLocked() + delay, Timer{handle, std::move(fn)});
    }
    cv_.notify_all();
    return handle;
}

bool ManualMainQueue::isMainThread() const {
    return std::this_thread::get_id() == owner_;
}

ManualMainQueue::Duration ManualMainQueue::now() const {
    std::lock_guard lock(mu_);
    return nowLocked();
}

ManualMainQueue::Duration ManualMainQueue::nowLocked() const {
    return realTime_ ? Duration(Clock::now() - start_) : now_;
}

bool ManualMainQueue::runOneTask(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) {
        return false;
    }
    Task fn = std::move(tasks_.front());
    tasks_.pop_front();
    // The task is already off the queue and the lock released, so the task may post more work
    // without deadlocking.
    lock.unlock();
    fn();
    lock.lock();
    return true;
}

bool ManualMainQueue::fireNextTimer(std::unique_lock<std::mutex>& lock, Duration limit) {
    if (realTime_) {
        // In real time a timer may not fire early, however large the caller's limit; in manual
        // mode the limit alone decides.
        limit = std::min(limit, nowLocked());
    }
    while (!timers_.empty()) {
        auto it = timers_.begin();
        if (it->first > limit) {
            return false;
        }
        Timer timer = std::move(it->second);
        // The clock only moves forward, and it does so before the callback runs, so now() read
        // inside it gives the due time.
        if (!realTime_ && it->first > now_) {
            now_ = it->first;
        }
        timers_.erase(it);
        // Checked at firing time, so a task that ran just before can still cancel the timer. The
        // loop then tries the next one.
        if (timer.handle->cancelled()) {
            continue;
        }
        lock.unlock();
        timer.fn();
        lock.lock();
        return true;
    }
    return false;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    const auto giveUp = Clock::now() + realLimit;
    std::unique_lock lock(mu_);
    for (;;) {
        // The predicate runs unlocked because it may call now() or post(), which take the same
        // mutex.
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished) {
            return true;
        }
        if (runOneTask(lock)) {
            continue;
        }
        // No upper limit: in manual mode even a timer an hour away fires at once.
        if (fireNextTimer(lock, Duration::max())) {
            continue;
        }
        if (Clock::now() >= giveUp) {
            return false;
        }
        // The predicate may hang on more than this queue (the window's own events it runs, another
        // thread's flag): it is looked at again every slice, however quiet the queue is.
        const auto slice = std::min(giveUp, Clock::now() + lookAgain);
        if (realTime_) {
            // Until a post or the next timer's time, whichever comes first; then look again.
            cv_.wait_until(lock, timers_.empty() ? slice : std::min(slice, start_ + timers_.begin()->first));
            continue;
        }
        // Nothing to do here: another thread is about to post.
        cv_.wait_until(lock, slice, [&] { return !tasks_.empty() || !timers_.empty(); });
    }
}

void ManualMainQueue::runQueued() {
    std::unique_lock lock(mu_);
    while (runOneTask(lock)) {
    }
}

void ManualMainQueue::advance(Duration span) {
    std::unique_lock lock(mu_);
    // The limit is inclusive and fixed at the start: at 100 ms, advance(50 ms) fires a timer due
    // at 150 but not one at 151. Timers added on the way fire too if they fall within it.
    const Duration limit = now_ + span;
    for (;;) {
        if (runOneTask(lock)) {
            continue;
        }
        if (!fireNextTimer(lock, limit)) {
            break;
        }
    }
    // Lands on the full span even when the last timer was earlier or there was none.
    now_ = limit;
}

} // namespace corvane::app::testing
