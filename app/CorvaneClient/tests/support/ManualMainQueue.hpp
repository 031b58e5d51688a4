#pragma once

#include "CorvaneClient/Link/MainQueue.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvane::app::testing {

// The tests' main queue: tasks run only inside run*(), on the calling thread, and time is virtual:
// with nothing queued the clock jumps to the next timer, so back-offs pass at once. In real time, for
// tests against a real daemon, timers wait their delay on the steady clock instead.
class ManualMainQueue : public MainQueue {
public:
    using Clock = std::chrono::steady_clock;
    enum class Time { manual, real };

    explicit ManualMainQueue(Time time = Time::manual) : realTime_(time == Time::real) {}

    void post(Task fn) override;
    std::shared_ptr<TimerHandle> postAfter(Duration delay, Task fn) override;
    bool isMainThread() const override;

    static constexpr std::chrono::milliseconds lookAgain{20};

    // Time since the queue was made: virtual, or the steady clock's in real time.
    Duration now() const;

    // Runs tasks and, when none is queued, the next timer, until the predicate holds. Posts from
    // other threads are waited for in real time, at most realLimit in all, and the predicate is
    // looked at again every lookAgain meanwhile. False when it gave up.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realLimit = std::chrono::milliseconds(10000));
    // Runs what is queued now and what that posts, without moving the clock.
    void runQueued();
    // Runs everything due up to now + span, moving the clock timer by timer.
    void advance(Duration span);

private:
    bool runOneTask(std::unique_lock<std::mutex>& lock);
    bool fireNextTimer(std::unique_lock<std::mutex>& lock, Duration limit);
    Duration nowLocked() const;

    struct Timer {
        std::shared_ptr<TimerHandle> handle;
        Task fn;
    };

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::multimap<Duration, Timer> timers_;
    Duration now_{0};
    const bool realTime_;
    const Clock::time_point start_ = Clock::now();
    std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace corvane::app::testing
