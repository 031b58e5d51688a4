/*
 * Checks parseHeader on its own, with the clock passed in as a plain number so that results don't
 * depend on the day of the run. One test reads a sound header field by field, one covers the
 * choice of year, and one goes through the refusals with their exact error texts. Expected times
 * come from at(), which builds them from calendar dates rather than days of the year.
 */
#include "pkg/decoders/same/Header.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::tools::same {
namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::sys_days;
using std::chrono::year;

// UTC, like the header's own times. It goes by month and day, so it also checks the day-of-year
// arithmetic in parseHeader instead of repeating it.
std::int64_t at(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    const sys_days day{year{y} / m / d};
    return duration_cast<nanoseconds>(day.time_since_epoch() + hours(hour) + minutes(minute)).count();
}

TEST(SameHeaderTest, TheTornadoWarningReadsFieldByField) {
    // The outer spaces and the closing dash are there to be trimmed; without that the header would
    // miss its "ZCZC-" start or the callsign would end in '-'.
    const auto parsed = parseHeader("  ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-  ", at(2026, 5, 1));
    const auto& m = std::get<Message>(parsed);
    EXPECT_EQ(m.org, "WXR");
    EXPECT_EQ(m.event, "TOR");
    EXPECT_EQ(m.eventName, "Tornado Warning");
    EXPECT_EQ(m.fipsList(), "24031");
    EXPECT_EQ(m.rawList(), "024031");
    EXPECT_EQ(m.locations.at(0).part, "0");
    EXPECT_EQ(m.purge, "0030");
    EXPECT_EQ(m.issued, "1051700");
    EXPECT_EQ(m.callsign, "KXXX/NWS");
    EXPECT_EQ(m.startNs, at(2026, 4, 15, 17, 0)); // day 105 of 2026
    EXPECT_EQ(m.endNs - m.startNs, duration_cast<nanoseconds>(minutes(30)).count());
}

// The first two cases lie 6 and 11 minutes from the clock across New Year, where taking the
// clock's own year would be almost a year off. Day 182 of 2026 is 1 July, as the first six months
// have 181 days. Day 366 needs 2028 among the candidates.
TEST(SameHeaderTest, TheYearIsTheOneNearestTheClock) {
    struct Case {
        const char* what;
        std::string issued;
        std::int64_t now;
        std::int64_t start;
    };
    for (const auto& c : std::vector<Case>{
             {"last year's 31 December after New Year", "3652359", at(2027, 1, 1, 0, 5),
              at(2026, 12, 31, 23, 59)},
             {"next year's 1 January before New Year", "0010001", at(2026, 12, 31, 23, 50),
              at(2027, 1, 1, 0, 1)},
             {"mid-year stays in this year", "1821200", at(2026, 7, 2), at(2026, 7, 1, 12, 0)},
             {"day 366 of a leap year", "3661200", at(2028, 12, 30), at(2028, 12, 31, 12, 0)}}) {
        const auto parsed = parseHeader("ZCZC-EAS-RWT-012345+0015-" + c.issued + "-STN-", c.now);
        // The error text is read only when the assertion fails. On success the variant holds a
        // Message, and std::get of the string would throw.
        ASSERT_TRUE(std::holds_alternative<Message>(parsed))
            << c.what << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<Message>(parsed).startNs, c.start) << c.what;
    }
}

// The headers break one rule at a time, so the error doesn't depend on the order of parseHeader's
// checks. A changed message has to be changed here too, since the whole text is compared.
TEST(SameHeaderTest, UnsoundHeadersAreRefused) {
    struct Case {
        std::string header;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"ZCZX-WXR-TOR-024031+0030-1051700-K-", "same: header does not start with ZCZC-"},
             {"ZCZC-WXR-TOR-024031-0030-1051700-K-", "same: header has no + before the purge time"},
             {"ZCZC-WXR-TOR+0030-1051700-K-", "same: header has 3 fields before +, want at least 4"},
             {"ZCZC-WXR-TOR-024031+0030-1051700", "same: header has 2 fields after +, want 3"},
             {"ZCZC-WXR-TOR-24031+0030-1051700-K-", "same: location code \"24031\" is not six digits"},
             {"ZCZC-WXR-TOR-024031+0030-105170-K-", "same: issue time \"105170\" is not JJJHHMM"},
             {"ZCZC-WXR-TOR-024031+003-1051700-K-", "same: purge time \"003\" is not HHMM"},
             {"ZCZC-WXR-TOR-024031+0030-0001700-K-", "same: issue day 0 is not a day of the year"},
             {"ZCZC-WXR-TOR-024031+0030-3661700-K-", "same: issue day 366 is not a day of the year"},
             {"ZCZC-WXR-TOR-024031+0030-1052700-K-", "same: time out of range in \"1052700+0030\""},
             {"ZCZC-WXR-TOR-024031+0030-1051760-K-", "same: time out of range in \"1051760+0030\""},
             {"ZCZC-WXR-TOR-024031+0075-1051700-K-", "same: time out of range in \"1051700+0075\""}}) {
        // The clock's year matters for the day 366 case: 2025, 2026 and 2027 are all common years.
        // With a clock in 2027, 2028 would be a candidate and the header would be accepted.
        const auto parsed = parseHeader(c.header, at(2026, 6, 1));
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.header;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
    // An unknown event keeps its code as its name.
    EXPECT_EQ(
        std::get<Message>(parseHeader("ZCZC-CIV-XYZ-012345+0015-0100000-A-B", at(2026, 6, 1))).eventName,
        "XYZ");
}

} // namespace
} // namespace corvane::tools::same
