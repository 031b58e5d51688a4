#pragma once

#include <atomic>
#include <cstdint>

namespace corvane::engine {

// A wake-up, not a count: one producer sets a pending flag and writes an eventfd only when the flag
// was clear, so a burst of notifications costs one system call and the consumer one wake-up. Used
// from real-time threads: notify() never blocks, allocates or fails.
class WakeSignal {
public:
    // Throws EngineError (INTERNAL) when no eventfd can be made.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Producer: marks a wake-up pending and wakes a waiting consumer.
    void notify() noexcept;
    // Any thread: wakes a waiting consumer without marking a wake-up (a close or finish).
    void interrupt() noexcept;

    // Consumer: waits until a wake-up is pending, interrupt() is called or max(timeoutMs, 0) ms pass
    // on the monotonic clock. Clears the pending flag before returning, so the caller drains after
    // the clear and no notification is lost; true when one was pending.
    bool wait(std::int64_t timeoutMs) noexcept;
    // Consumer: clears and returns the pending flag without waiting.
    bool consume() noexcept;

private:
    void drainDescriptor() noexcept;

    std::atomic<bool> pending_{false};
    int fd_ = -1;
};

} // namespace corvane::engine
