/*
 * Implements a generation counter that wakes waiters, and a ticker that is polled. Callers read
 * generation() before checking their queues, so a notify() in between makes wait() return at once.
 */
#include "pkg/corvane/base/Notifier.hpp"

namespace corvane::tools {

void Notifier::notify() {
    {
        std::lock_guard lock(mu_);
        ++generation_;
    }
    cv_.notify_all();
}

uint64_t Notifier::generation() const {
    std::lock_guard lock(mu_);
    return generation_;
}

uint64_t Notifier::wait(uint64_t seen, Clock::time_point until, const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, stop, until, [&] { return generation_ != seen; });
    return generation_;
}

bool Ticker::due(Clock::time_point now) {
    if (now < next_) {
        return false;
    }
    // With a period of 10 and next_ at 10, now = 35 moves next_ to 40 and reports one tick.
    while (next_ <= now) {
        next_ += period_;
    }
    return true;
}

} // namespace corvane::tools
