/*
 * Checks the exact text of log lines with two tables. utcStamp turns a time point into a UTC stamp
 * with three millisecond digits, and logLine puts that stamp before a category and a message and
 * ends the line with a newline.
 */
#include "CorvaneClient/Text/LogLine.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;

// Digits below a millisecond are cut, not rounded: 5 s + 6 ms + 999 us gives 05.006.
TEST(LogLineTest, StampsAreUtcWithMilliseconds) {
    struct Case {
        system_clock::time_point at;
        const char* stamp;
    } cases[] = {
        {sys_days{2026y / 12 / 14} + 16h + 37min + 48s + 123ms, "2026-12-14T16:37:48.123Z"},
        {sys_days{2026y / 1 / 2} + 3h + 4min + 5s + 6ms + 999us, "2026-01-02T03:04:05.006Z"},
        {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00.000Z"},
        {sys_days{2027y / 12 / 31} + 23h + 59min + 59s + 999ms, "2027-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utcStamp(c.at), c.stamp);
    }
}

// A newline becomes a backslash and n; tab, bell, CR, NUL and DEL become \x and two hex digits.
// UTF-8 bytes and a trailing space pass unchanged, and the category is escaped like the message.
TEST(LogLineTest, ControlCharactersCannotStartALine) {
    const auto at = sys_days{2026y / 12 / 14} + 16h;
    struct Case {
        const char* category;
        // Not a C string, since one message holds a NUL in its middle.
        std::string message;
        const char* line;
    } cases[] = {
        {"session", "start: socket /run/corvane.sock",
         "2026-12-14T16:00:00.000Z session: start: socket /run/corvane.sock\n"},
        {"bookmark", "chirp: row 3: bad\n2026-12-14T16:00:00.000Z session: forged",
         "2026-12-14T16:00:00.000Z bookmark: chirp: row 3: bad\\n2026-12-14T16:00:00.000Z session: forged\n"},
        {"shown", std::string("tab\there, bell\a, cr\r, nul") + '\0' + ", del\x7f",
         "2026-12-14T16:00:00.000Z shown: tab\\x09here, bell\\x07, cr\\x0d, nul\\x00, del\\x7f\n"},
        {"shown", "error: X ", "2026-12-14T16:00:00.000Z shown: error: X \n"},
        {"sidebar",
         "caf\xC3\xA9 \xE2\x88\x92"
         "5 dB",
         "2026-12-14T16:00:00.000Z sidebar: caf\xC3\xA9 \xE2\x88\x92"
         "5 dB\n"},
        {"ai\n", "", "2026-12-14T16:00:00.000Z ai\\n: \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logLine(at, c.category, c.message), c.line);
    }
}

} // namespace
} // namespace corvane::app
