#pragma once

#include "CorvaneClient/Link/CorvaneError.hpp"

#include <corvane/v1/control.pb.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace corvane::app {

// What the mirror's loop thread hands to the main thread, in order.
struct MirrorSnapshot {
    corvane::v1::GetStateResponse response;
    // A re-sync after a gap keeps the refused writes; a first snapshot does not.
    bool resync = false;
};
struct MirrorEnd {
    // None: the daemon ended the stream normally.
    std::optional<CorvaneError> error;
};
using MirrorItem = std::variant<MirrorSnapshot, corvane::v1::Event, MirrorEnd>;

// The loop thread never waits for the main thread: past the event limit the oldest waiting event
// is dropped, and push() says so, so the loop can repair the hole with a snapshot. A refused write
// is never dropped, since no snapshot carries it: refusals may stand past the limit. A burst of
// pushes costs one announcement.
class MirrorHandoff {
public:
    explicit MirrorHandoff(std::size_t eventLimit);
    // Set once, before the producer starts.
    void announceWith(std::function<void()> announce) { announce_ = std::move(announce); }

    // True when an event was dropped to make room: an older one, or this one when only refusals wait.
    bool push(MirrorItem item);
    std::optional<MirrorItem> pop();
    // Called by the consumer before it drains, so the next push announces again.
    void rearm() { pending_.store(false); }

private:
    const std::size_t eventLimit_;
    std::function<void()> announce_;
    std::mutex mu_;
    std::deque<MirrorItem> items_;
    std::size_t events_ = 0;
    std::atomic<bool> pending_{false};
};

} // namespace corvane::app
