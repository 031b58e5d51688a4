/*
 * Reads the system's real-time clock, parses an HH:MM text and works out how far the clock must
 * move to show that time today. The hour and minute from parseClockTime() are in the form
 * offsetNs() takes, and "today" is the day that holds the nowNs passed in. Nothing here reads or
 * stores the shared offset.
 */
#include "EngineCore/WallClock.hpp"

#include <time.h>

#include <chrono>
#include <string>

#include <date/date.h>
#include <date/tz.h>

#include "EngineCore/EngineError.hpp"
#include "common/TimeZones.hpp"

namespace corvane::engine {

std::int64_t WallClock::realNowNs() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

WallClock::ClockTime WallClock::parseClockTime(std::string_view text) {
    auto fail = [&] {
        return EngineError::invalidArgument("--wall-clock expects a 24-hour local time as HH:MM, got \"" +
                                                std::string(text) +
                                                "\". Pass a time such as --wall-clock 19:42",
                                            text);
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Exactly "DD:DD": one colon, two ASCII digits on each side.
    if (text.size() != 5 || text[2] != ':' || !isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[3]) ||
        !isDigit(text[4]))
        throw fail();
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    // The shape check lets 24:00 and 12:60 through; they fail here with the same message.
    if (hour > 23 || minute > 59)
        throw fail();
    return ClockTime{hour, minute};
}

std::int64_t WallClock::offsetNs(int hour, int minute, std::int64_t nowNs, const date::time_zone* timeZone) {
    using namespace std::chrono;
    if (timeZone == nullptr)
        timeZone = common::currentTimeZone();
    const date::sys_time<nanoseconds> now{nanoseconds(nowNs)};
    const auto wanted = hours(hour) + minutes(minute);
    if (timeZone == nullptr) {
        // UTC without a tz database.
        const auto midnight = date::floor<date::days>(now);
        // Negative once the time has passed: at 20:00, a wanted 19:42 gives minus 18 minutes.
        return (midnight + wanted - now).count();
    }
    try {
        const auto local = timeZone->to_local(now);
        // The day is cut in local time: 23:30 UTC in a zone two hours ahead is 01:30 of the next
        // day, and that day's midnight counts.
        const auto target = date::floor<date::days>(local) + wanted;
        // earliest: the first of a repeated hour; in a gap, the transition instant (the next
        // existing time).
        const auto targetSys = timeZone->to_sys(target, date::choose::earliest);
        return duration_cast<nanoseconds>(targetSys - now).count();
    } catch (const std::exception&) {
        return 0; // no such instant: the target is now itself
    }
}

} // namespace corvane::engine
