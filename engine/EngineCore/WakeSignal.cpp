/*
 * Puts a consumer to sleep in poll on an eventfd until another thread wakes it. An atomic flag
 * carries the meaning and the descriptor only ends the sleep, so wait() reports the flag and not
 * the poll result. notify() sets the flag before it writes, and wait() empties the descriptor
 * before it clears the flag.
 */
#include "EngineCore/WakeSignal.hpp"

#include "EngineCore/EngineError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corvane::engine {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        throw EngineError::internalError(std::string("cannot create a wake-up eventfd: ") +
                                         std::strerror(errno));
    }
}

WakeSignal::~WakeSignal() {
    ::close(fd_);
}

void WakeSignal::notify() noexcept {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
        interrupt();
    }
}

void WakeSignal::interrupt() noexcept {
    const std::uint64_t one = 1;
    // Fails only when the counter would overflow, which leaves it readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

bool WakeSignal::wait(std::int64_t timeoutMs) noexcept {
    if (!pending_.load(std::memory_order_acquire)) {
        using Clock = std::chrono::steady_clock;
        // Clamped so that the deadline cannot overflow the clock.
        const std::int64_t boundedMs =
            std::clamp<std::int64_t>(timeoutMs, 0, std::numeric_limits<int>::max());
        const auto deadline = Clock::now() + std::chrono::milliseconds(boundedMs);
        pollfd entry{fd_, POLLIN, 0};
        for (;;) {
            // Rounded up: with 0.4 ms left poll gets 1, not 0, so the wait does not end before the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
            // Only a signal (EINTR) repeats the poll, with the time left worked out afresh.
            if (ready >= 0 || errno != EINTR || left <= 0) {
                break;
            }
        }
    }
    // A notify() between these two calls can leave the descriptor readable, so the next wait() may
    // return false early.
    drainDescriptor();
    return consume();
}

bool WakeSignal::consume() noexcept {
    return pending_.exchange(false, std::memory_order_acq_rel);
}

void WakeSignal::drainDescriptor() noexcept {
    std::uint64_t value = 0;
    // One read resets the counter however many writes it holds; EFD_NONBLOCK makes it return at
    // once on zero.
    [[maybe_unused]] const ssize_t read = ::read(fd_, &value, sizeof value);
}

} // namespace corvane::engine
