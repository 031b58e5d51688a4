/*
 * Drops pile up in one counter that both calls empty, so none is reported twice.
 */
#include "CorvaneServer/Decoders/NotificationDrops.hpp"

namespace corvane::server {

std::optional<std::uint64_t> NotificationDrops::due(Clock::time_point now) noexcept {
    if (pending_ == 0 || (lastLogged_ && now - *lastLogged_ < kInterval)) {
        return std::nullopt;
    }
    // Set only when a count is handed out, so calls with nothing to report never delay a line.
    lastLogged_ = now;
    return std::exchange(pending_, 0);
}

std::optional<std::uint64_t> NotificationDrops::rest() noexcept {
    if (pending_ == 0) {
        return std::nullopt;
    }
    return std::exchange(pending_, 0);
}

} // namespace corvane::server
