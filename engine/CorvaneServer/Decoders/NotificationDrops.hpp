#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::server {

// Counts a job's dropped notifications and says when to log them: at most once a minute, so a job
// that stays behind writes one line a minute rather than one per record. Not thread-safe.
class NotificationDrops {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{60};

    void add(std::uint64_t count) noexcept { pending_ += count; }

    // The drops to log now, taken from the count; nothing when there are none or the last line was
    // logged less than a minute before `now`.
    std::optional<std::uint64_t> due(Clock::time_point now) noexcept;
    // Every drop not logged yet, whenever the last line was: for the worker's last line.
    std::optional<std::uint64_t> rest() noexcept;

private:
    std::uint64_t pending_ = 0;
    std::optional<Clock::time_point> lastLogged_;
};

} // namespace corvane::server
