#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "EngineCore/Capture/DropOldestRing.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/WakeSignal.hpp"

namespace corvane::engine {

// A capture's stream of new time anchors: written on the radio's delivery thread, read by one
// reader (the session store's anchor task). It keeps the 8 newest anchors not yet read; older
// unread ones are discarded. Shared by reference between the capture core and its reader.
class CaptureAnchorStream {
public:
    static constexpr std::int64_t capacity = 8;

    CaptureAnchorStream();

    // Writer: never waits or allocates; discarded after finish().
    void yield(const CaptureAnchor& anchor) noexcept;
    // Any thread: ends the stream; the reader still gets what is unread, then the end.
    void finish() noexcept;

    // Reader: the oldest unread anchor, waiting up to max(timeoutMs, 0) ms for one; nothing on
    // time-out and at the end.
    std::optional<CaptureAnchor> next(std::int64_t timeoutMs) noexcept;
    // Any thread: finished and nothing left to read.
    bool ended() const noexcept;
    // Any thread: unread anchors discarded to keep the newest.
    std::int64_t discarded() const noexcept { return ring_.dropped(); }

private:
    DropOldestRing<CaptureAnchor> ring_{capacity};
    WakeSignal signal_;
    std::atomic<bool> finished_{false};
};

} // namespace corvane::engine
