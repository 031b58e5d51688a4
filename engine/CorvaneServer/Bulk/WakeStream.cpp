#include "CorvaneServer/Bulk/WakeStream.hpp"

namespace corvane::server {

void WakeStream::finish() noexcept {
    // The flag before the write, so that a reader woken by it sees the end.
    finished_.store(true, std::memory_order_release);
    signal_.interrupt();
}

WakeStream::Wait WakeStream::wait(std::int64_t timeoutMs) noexcept {
    if (signal_.consume())
        return Wait::poked;
    // Checked before sleeping: the interrupt of an earlier finish may already have been drained.
    if (isFinished())
        return Wait::finished;
    if (signal_.wait(timeoutMs))
        return Wait::poked;
    return isFinished() ? Wait::finished : Wait::timedOut;
}

} // namespace corvane::server
