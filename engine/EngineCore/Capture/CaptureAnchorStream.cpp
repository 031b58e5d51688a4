/*
 * Passes anchors from writer to reader through a small ring, with a signal to wake the reader and
 * one flag that marks the end.
 */
#include "EngineCore/Capture/CaptureAnchorStream.hpp"

namespace corvane::engine {

CaptureAnchorStream::CaptureAnchorStream() = default;

void CaptureAnchorStream::yield(const CaptureAnchor& anchor) noexcept {
    if (finished_.load(std::memory_order_acquire)) {
        return;
    }
    ring_.push(anchor);
    signal_.notify();
}

void CaptureAnchorStream::finish() noexcept {
    finished_.store(true, std::memory_order_release);
    signal_.interrupt();
}

std::optional<CaptureAnchor> CaptureAnchorStream::next(std::int64_t timeoutMs) noexcept {
    if (auto anchor = ring_.pop()) {
        return anchor;
    }
    if (finished_.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    signal_.wait(timeoutMs);
    // Wake-up, interrupt and time-out all end here: an empty pop stands for the last two.
    return ring_.pop();
}

bool CaptureAnchorStream::ended() const noexcept {
    return finished_.load(std::memory_order_acquire) && ring_.size() == 0;
}

} // namespace corvane::engine
