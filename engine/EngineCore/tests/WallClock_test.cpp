/*
 * Checks the parsing of an HH:MM time, its conversion to a nanosecond offset from the real clock,
 * and the clock that applies such an offset. The target lies on the local calendar day that `now`
 * falls on in the given zone, so an offset may be negative. The conversion tests pass in both
 * `now` and the zone, which frees them from the machine's clock but not from its time zone
 * database. The offset in force is static state, so the test that changes it puts it back to zero.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <date/date.h>
#include <date/tz.h>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/TimeZones.hpp"

using corvane::engine::EngineError;
using corvane::engine::WallClock;

namespace {

constexpr std::int64_t sec = 1'000'000'000;
constexpr std::int64_t minute = 60 * sec;
constexpr std::int64_t hour = 60 * minute;

// Nanoseconds since the epoch of a UTC date and time.
std::int64_t utc(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    using namespace std::chrono;
    // sys_days counts whole days from the epoch without any zone, so the sum below is UTC whatever
    // the machine's local zone is.
    const auto day = date::sys_days(date::year(y) / m / d);
    return duration_cast<nanoseconds>((day + hours(h) + minutes(min) + seconds(s)).time_since_epoch())
        .count();
}

TEST(WallClock, ParseClockTimeAcceptsHHMM) {
    struct Row {
        const char* text;
        int hour, minute;
    };
    for (const Row& row :
         {Row{"19:42", 19, 42}, Row{"00:00", 0, 0}, Row{"23:59", 23, 59}, Row{"07:05", 7, 5}}) {
        const auto t = WallClock::parseClockTime(row.text);
        EXPECT_EQ(t, (WallClock::ClockTime{row.hour, row.minute})) << row.text;
    }
}

TEST(WallClock, ParseClockTimeRejectsEverythingElse) {
    // Covers missing digits, hours and minutes just out of range, extra parts, blanks at either
    // end, a sign, a wrong separator and the empty text. The escaped characters are fullwidth
    // digits, which look like 07 but are not ASCII.
    const char* rejected[] = {"7:05",  "07:5",  "24:00", "12:60",           "07:05:00", "07::05", " 07:05",
                              "0x:05", "07-05", ":05",   "\uFF10\uFF17:05", "",         "07:05 ", "-1:05"};
    for (const char* text : rejected) {
        try {
            WallClock::parseClockTime(text);
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the other texts.
            ADD_FAILURE() << "accepted " << text;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), "INVALID_ARGUMENT");
            EXPECT_EQ(e.target(), text);
            EXPECT_EQ(e.message(), std::string("--wall-clock expects a 24-hour local time as HH:MM, got \"") +
                                       text + "\". Pass a time such as --wall-clock 19:42");
        }
    }
}

TEST(WallClock, OffsetToATimeOfTheSameDay) {
    const auto* zone = corvane::common::timeZone("UTC");
    ASSERT_NE(zone, nullptr) << "tzdata is not installed";
    const std::int64_t ten = utc(2026, 6, 1, 10, 0);
    const std::int64_t tenPast = ten + 12 * minute + 34 * sec + 567'891'234;
    struct Row {
        int hour, minute;
        std::int64_t now;
        std::int64_t expected;
    };
    // 19:42 is 9 h 42 min after ten, which is 34'920 s. 08:00 has passed and gives minus two
    // hours, not tomorrow's 08:00. The target is the start of its minute, so at 10:12:34.567891234
    // the time 10:12 lies 34.567891234 s back.
    const Row rows[] = {
        {19, 42, ten, 34'920'000'000'000},
        {8, 0, ten, -7'200'000'000'000},
        {10, 0, ten, 0},
        {10, 12, tenPast, -(34 * sec + 567'891'234)},
        {0, 0, ten, -10 * hour},
        {23, 59, ten, 13 * hour + 59 * minute},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WallClock::offsetNs(row.hour, row.minute, row.now, zone), row.expected);
}

TEST(WallClock, OffsetAcrossDaylightSavingTransitions) {
    const auto* newYork = corvane::common::timeZone("America/New_York");
    const auto* lordHowe = corvane::common::timeZone("Australia/Lord_Howe");
    ASSERT_NE(newYork, nullptr) << "tzdata is not installed";
    ASSERT_NE(lordHowe, nullptr);
    struct Row {
        const char* name;
        const date::time_zone* zone;
        // Selects the local day. 02:00 UTC is about midday of the same date on Lord Howe, while
        // early hours of that local day still belong to the previous UTC date.
        std::int64_t now; // UTC
        int hour, minute;
        std::int64_t targetUTC;
    };
    // In the evening row 19:42 EDT is 23:42 UTC, 6 h 42 min after `now`. Adding 19 h 42 min to
    // local midnight (05:00 UTC) would end an hour late, because that day has only 23 hours.
    const Row rows[] = {
        // 2026-03-08: 02:00 EST jumps to 03:00 EDT (07:00 UTC). 02:30 does not exist: the jump instant.
        {"NY gap", newYork, utc(2026, 3, 8, 17, 0), 2, 30, utc(2026, 3, 8, 7, 0)},
        {"NY before gap", newYork, utc(2026, 3, 8, 17, 0), 1, 30, utc(2026, 3, 8, 6, 30)},
        {"NY after gap", newYork, utc(2026, 3, 8, 17, 0), 3, 30, utc(2026, 3, 8, 7, 30)},
        {"NY gap day evening", newYork, utc(2026, 3, 8, 17, 0), 19, 42, utc(2026, 3, 8, 23, 42)},
        // 2026-11-01: 02:00 EDT falls back to 01:00 EST. 01:30 happens twice: the first (EDT).
        {"NY repeat", newYork, utc(2026, 11, 1, 17, 0), 1, 30, utc(2026, 11, 1, 5, 30)},
        {"NY after repeat", newYork, utc(2026, 11, 1, 17, 0), 2, 30, utc(2026, 11, 1, 7, 30)},
        // now inside the repeated hour's second pass (01:15 EST = 06:15 UTC): same local day.
        {"NY now in repeat", newYork, utc(2026, 11, 1, 6, 15), 0, 0, utc(2026, 11, 1, 4, 0)},
        // Lord Howe: +10:30 standard, +11 summer; 2026-10-04 02:00 jumps to 02:30 (15:30 UTC the day before).
        {"LH gap", lordHowe, utc(2026, 10, 4, 2, 0), 2, 15, utc(2026, 10, 3, 15, 30)},
        {"LH after gap", lordHowe, utc(2026, 10, 4, 2, 0), 2, 45, utc(2026, 10, 3, 15, 45)},
        {"LH evening", lordHowe, utc(2026, 10, 4, 2, 0), 19, 42, utc(2026, 10, 4, 8, 42)},
        // 2026-04-05 02:00 summer time falls back to 01:30: 01:45 happens twice.
        {"LH repeat", lordHowe, utc(2026, 4, 5, 2, 0), 1, 45, utc(2026, 4, 4, 14, 45)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WallClock::offsetNs(row.hour, row.minute, row.now, row.zone), row.targetUTC - row.now)
            << row.name;
}

TEST(WallClock, NowFollowsTheOffset) {
    EXPECT_EQ(WallClock::offsetNs(), 0);
    // The clock moves between calls, so the value is held between two real readings instead of
    // being compared with one.
    const std::int64_t before = WallClock::realNowNs();
    const std::int64_t now = WallClock::nowNs();
    const std::int64_t after = WallClock::realNowNs();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    WallClock::setOffsetNs(-3 * hour);
    EXPECT_EQ(WallClock::offsetNs(), -3 * hour);
    const std::int64_t real = WallClock::realNowNs();
    const std::int64_t shifted = WallClock::nowNs();
    const std::int64_t realAfter = WallClock::realNowNs();
    // The same bracket with both ends moved back by three hours.
    EXPECT_LE(real - 3 * hour, shifted);
    EXPECT_LE(shifted, realAfter - 3 * hour);
    // The offset outlives the test, and the first expectation above needs zero when the tests are
    // repeated in one process.
    WallClock::setOffsetNs(0);
}

} // namespace
