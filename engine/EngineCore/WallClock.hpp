#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace date {
class time_zone;
}

namespace corvane::engine {

// The daemon's one source of "now" for dates: the real-time clock plus a development offset.
// Times are signed nanoseconds since the Unix epoch. Every operation is safe on any thread.
class WallClock {
public:
    struct ClockTime {
        int hour = 0;   // 0-23
        int minute = 0; // 0-59
        friend bool operator==(const ClockTime&, const ClockTime&) = default;
    };

    // realNowNs() + offsetNs(): for dated things (anchors, records, recordings).
    static std::int64_t nowNs() noexcept { return realNowNs() + offset_.load(std::memory_order_relaxed); }
    // CLOCK_REALTIME without the offset: for retention, usage, presence and start time.
    static std::int64_t realNowNs() noexcept;

    static std::int64_t offsetNs() noexcept { return offset_.load(std::memory_order_relaxed); }
    static void setOffsetNs(std::int64_t offset) noexcept {
        offset_.store(offset, std::memory_order_relaxed);
    }

    // "HH:MM", 24-hour; anything else throws INVALID_ARGUMENT with the text as target.
    static ClockTime parseClockTime(std::string_view text);

    // The offset that moves `now` to hour:minute of the same local day in `timeZone` (nullptr: the
    // current zone, common::currentTimeZone). A time in a spring-forward gap gives the next existing time, a repeated hour
    // its first occurrence.
    static std::int64_t offsetNs(int hour, int minute, std::int64_t nowNs,
                                 const date::time_zone* timeZone = nullptr);

private:
    static inline std::atomic<std::int64_t> offset_{0};
};

} // namespace corvane::engine
