/*
 * Checks how usage lines are folded into table rows by day or month, and how the cells of that
 * table are written. The lines go in through the constructor, which filters, merges, sorts and
 * totals them; the tests then read the rows, the total and the columns. The static helpers for
 * numbers, periods and the first day are called directly.
 */
#include "CorvaneClient/Assistant/UsageFold.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using Column = UsageFold::Column;

// The model is the same for all lines, so it cannot split a row. The defaults leave output and
// audio at zero, which matters for the columns that appear.
v1::UsageLine line(const std::string& day, const std::string& provider, const std::string& feature,
                   uint64_t requests, uint64_t out = 0, double audio = 0,
                   const std::string& scope = "conv_1") {
    v1::UsageLine l;
    l.set_day(day);
    l.set_provider(provider);
    l.set_model("m");
    l.set_feature(feature);
    l.set_scope_id(scope);
    l.set_requests(requests);
    l.set_output_tokens(out);
    l.set_audio_seconds(audio);
    return l;
}

// Reduces the rows to period, provider and feature in their given order, so one comparison checks
// both the merging and the sorting.
std::vector<std::string> periods(const UsageFold& f) {
    std::vector<std::string> out;
    for (const UsageRow& r : f.rows) {
        out.push_back(r.period + " " + r.provider + " " + r.feature);
    }
    return out;
}

// Periods run from newest to oldest, while providers and features inside a period run
// alphabetically. The scope is not part of a row's key.
TEST(UsageFoldTest, MergesByPeriodAndOrdersNewestFirst) {
    const std::vector<v1::UsageLine> lines = {
        line("2026-03-04", "openai", "assistant", 1),
        line("2026-03-04", "anthropic", "speech", 1),
        line("2026-03-04", "anthropic", "assistant", 2, 0, 0, "conv_1"),
        line("2026-03-04", "anthropic", "assistant", 3, 0, 0, "conv_2"),
        line("2026-03-04", "anthropic", "check", 1),
        line("2026-03-28", "anthropic", "assistant", 4),
        line("2026-02-27", "anthropic", "assistant", 5),
    };
    const UsageFold byDay(lines, UsageFold::Period::day);
    EXPECT_EQ(periods(byDay),
              (std::vector<std::string>{"2026-03-28 anthropic assistant", "2026-03-04 anthropic assistant",
                                        "2026-03-04 anthropic check", "2026-03-04 anthropic speech",
                                        "2026-03-04 openai assistant", "2026-02-27 anthropic assistant"}));
    // Row 1 is the assistant row of 4 March, where 2 requests from conv_1 and 3 from conv_2 add up
    // to 5.
    EXPECT_EQ(byDay.rows[1].requests, 5u) << "two scopes merge";
    EXPECT_EQ(byDay.total.requests, 17u);
    EXPECT_EQ(byDay.total.period, "total");

    const UsageFold byMonth(lines, UsageFold::Period::month);
    EXPECT_EQ(periods(byMonth),
              (std::vector<std::string>{"2026-03 anthropic assistant", "2026-03 anthropic check",
                                        "2026-03 anthropic speech", "2026-03 openai assistant",
                                        "2026-02 anthropic assistant"}));
    // By month the 28 March line joins the two of 4 March: 2 + 3 + 4 = 9.
    EXPECT_EQ(byMonth.rows[0].requests, 9u);

    // Of the six day rows above, the one from February drops out.
    const UsageFold since(lines, UsageFold::Period::day, std::string("2026-03-01"));
    EXPECT_EQ(since.rows.size(), 5u) << "2026-02-27 is before the first day";
    // The first day itself is kept and the day before it is not. A line with an empty day is
    // dropped as well when a first day is given.
    const UsageFold edge(
        std::vector{line("2026-02-28", "a", "x", 1), line("2026-03-01", "a", "x", 1), line("", "a", "x", 1)},
        UsageFold::Period::day, std::string("2026-03-01"));
    EXPECT_EQ(periods(edge), std::vector<std::string>{"2026-03-01 a x"});
    EXPECT_NE(byDay.rows[0].id(), byDay.rows[1].id());
}

// The requests column is there even for an empty table. Output and audio join it as soon as one
// line has a value for them.
TEST(UsageFoldTest, ColumnsAndCells) {
    const UsageFold empty(std::vector<v1::UsageLine>{}, UsageFold::Period::day);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.columns(), std::vector<Column>{Column::requests});
    EXPECT_EQ(UsageFold::value(Column::requests, empty.total), "\u2014");

    const UsageFold noOut(std::vector{line("2026-03-01", "a", "x", 3)}, UsageFold::Period::day);
    EXPECT_EQ(noOut.columns(), std::vector<Column>{Column::requests});
    // Rows are newest first, so row 0 is the 2 March line with 0.04 seconds of audio. That is far
    // below a tenth of a minute and reads 0.0, while row 1 has no audio and gets the dash. A tiny
    // amount thus stays distinct from none.
    const UsageFold someOut(
        std::vector{line("2026-03-01", "a", "x", 3), line("2026-03-02", "a", "x", 1, 1, 0.04)},
        UsageFold::Period::day);
    EXPECT_EQ(someOut.columns(), (std::vector<Column>{Column::requests, Column::output, Column::audio}));
    EXPECT_EQ(UsageFold::value(Column::audio, someOut.rows[0]), "0.0");
    EXPECT_EQ(UsageFold::value(Column::audio, someOut.rows[1]), "\u2014");
    EXPECT_EQ(UsageFold::head(Column::cacheRead), "CACHE RD");
    EXPECT_EQ(UsageFold::head(Column::audio), "AUDIO MIN");

    struct Count {
        uint64_t n;
        const char* text;
    };
    // Zero is a dash, and commas go in every three digits. The largest 64-bit value shows that no
    // digits are lost on the way.
    for (const Count& c :
         std::vector<Count>{{0, "\u2014"},
                            {999, "999"},
                            {1000, "1,000"},
                            {1234567, "1,234,567"},
                            {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"}}) {
        EXPECT_EQ(UsageFold::count(c.n), c.text);
    }
    struct Minutes {
        double s;
        const char* text;
    };
    // Seconds come in and minutes go out with one decimal: 90 / 60 is 1.5. Zero, negative,
    // infinite and NaN inputs all give the dash.
    for (const Minutes& m : std::vector<Minutes>{{90, "1.5"},
                                                 {1, "0.0"},
                                                 {0, "\u2014"},
                                                 {-3, "\u2014"},
                                                 {std::numeric_limits<double>::infinity(), "\u2014"},
                                                 {std::numeric_limits<double>::quiet_NaN(), "\u2014"}}) {
        EXPECT_EQ(UsageFold::minutes(m.s), m.text);
    }
}

// Period names are matched exactly, and an unknown one gives no value instead of a default.
TEST(UsageFoldTest, PeriodsAndTheFirstDay) {
    EXPECT_EQ(UsageFold::period("day"), UsageFold::Period::day);
    EXPECT_EQ(UsageFold::period("month"), UsageFold::Period::month);
    EXPECT_EQ(UsageFold::period("week"), std::nullopt);
    EXPECT_EQ(UsageFold::rawValue(UsageFold::Period::month), "month");
    // 2026-03-31 at 23:59 UTC.
    const auto lastDayEnd = std::chrono::system_clock::time_point(std::chrono::seconds(1'775'001'540));
    EXPECT_EQ(UsageFold::sinceDay(lastDayEnd, UsageFold::dayViewDays), "2026-03-01");
    // Midnight at the start of the same UTC day gives the same answer as its last minute, so the
    // time of day does not count. Going 30 days back from 31 March lands on 1 March.
    const auto lastDayStart = std::chrono::system_clock::time_point(std::chrono::seconds(1'774'915'200));
    EXPECT_EQ(UsageFold::sinceDay(lastDayStart, 30), "2026-03-01");
}

} // namespace
} // namespace corvane::app
