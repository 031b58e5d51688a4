#pragma once

#include "pkg/corvane/base/Context.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane::tools {

// One wake-up point shared by several queues, so that a single waiter can take the first ready of
// several queues, a deadline, a ticker and its context without polling.
class Notifier {
public:
    void notify();
    uint64_t generation() const;
    // Waits until the generation differs from seen, until the time given, or until stop is
    // requested; returns the generation then.
    uint64_t wait(uint64_t seen, Clock::time_point until, const std::stop_token& stop);

private:
    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    uint64_t generation_ = 0;
};

// A fixed-period ticker that is read, never run: due() says whether a tick passed, and the waiter
// includes next() among the times it waits until.
class Ticker {
public:
    explicit Ticker(Clock::duration period, Clock::time_point start = Clock::now())
        : period_(period), next_(start + period) {}
    Clock::time_point next() const { return next_; }
    // True (and the next tick scheduled) when a tick is due at now; missed ticks collapse into one.
    bool due(Clock::time_point now);

private:
    Clock::duration period_;
    Clock::time_point next_;
};

} // namespace corvane::tools
