/*
 * Tests a usage ledger that adds reports into one total per key and UTC day and also appends each
 * report as a JSON line to a file. Most tests build reports with report() or raw lines with
 * jsonLine(), pass them through add() or load(), and then look at the totals from lines(), the
 * version counter, the captured log and the file's exact text. Loading may rewrite the file, so
 * several tests check when that happens and what survives it. Times are fixed nanosecond values
 * wherever possible, which keeps days and retention independent of the clock.
 */
#include "CorvaneServer/AI/Ledger.hpp"
#include "common/tests/support/FileSizeLimit.hpp"
#include "common/tests/support/FileText.hpp"

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

using corvane::v1::GetUsageRequest;
using corvane::v1::UsageLine;
using corvane::v1::UsageReport;
using engine::ScopedLogCapture;
using testing::TempDir;

constexpr std::int64_t secondNs = 1'000'000'000;
constexpr std::int64_t dayNs = 86'400 * secondNs;

// UTC "YYYY-MM-DD hh:mm:ss" as ns since the epoch.
std::int64_t utcNs(const char* text) {
    // Zeroed first because get_time sets only the fields its format names. timegm then reads them
    // as UTC, so the machine's time zone has no effect.
    std::tm parts{};
    std::istringstream(text) >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    return static_cast<std::int64_t>(::timegm(&parts)) * secondNs;
}

using corvane::testing::contents;
using corvane::testing::put;

// Input tokens are ten times the requests, so a test can tell the two sums apart: requests of 1
// and 2 must give 3 requests and 30 tokens. The scope is stored as the conversation id; a test for
// a job clears that and sets the job id.
UsageReport report(const std::string& provider, std::int64_t atNs, std::uint64_t requests = 1,
                   const std::string& scope = "conv_1", const std::string& feature = "assistant") {
    UsageReport r;
    r.set_provider(provider);
    r.set_model("m1");
    r.set_feature(feature);
    r.set_conversation_id(scope);
    r.set_requests(requests);
    r.set_input_tokens(10 * requests);
    r.set_at_ns(atNs);
    return r;
}

// Written by hand in protobuf's JSON form, where 64-bit integers are quoted strings. It has no
// conversation or job, so the line's scope is empty.
std::string jsonLine(const std::string& provider, std::int64_t atNs) {
    return "{\"provider\":\"" + provider +
           "\",\"model\":\"m1\",\"feature\":\"assistant\",\"requests\":\"1\","
           "\"atNs\":\"" +
           std::to_string(atNs) + "\"}";
}

// "provider/day/requests" of each line, in order.
std::vector<std::string> summary(const std::vector<UsageLine>& lines) {
    std::vector<std::string> out;
    for (const UsageLine& line : lines)
        out.push_back(line.provider() + "/" + line.day() + "/" + std::to_string(line.requests()));
    return out;
}

TEST(Ledger, UtcDayFollowsTheCalendarInUTC) {
    // The last case needs division that rounds down: -1 ns is in the day before the epoch, while
    // truncation toward zero would give day 0, 1970-01-01. The two cases around New Year's Eve are
    // one second apart and must fall in different years.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01"},
        {utcNs("2025-03-07 08:30:00"), "2025-03-07"},
        {utcNs("2024-12-31 23:59:59"), "2024-12-31"},
        {utcNs("2024-12-31 23:59:59") + secondNs, "2025-01-01"},
        {utcNs("2024-02-29 12:00:00"), "2024-02-29"},
        {-1, "1969-12-31"},
    };
    for (const auto& [ns, day] : cases)
        EXPECT_EQ(Ledger::utcDay(ns), day) << ns;
}

TEST(Ledger, KeyJoinsTheFiveTextsWithUnitSeparators) {
    UsageLine line;
    line.set_provider("openai");
    line.set_model("gpt");
    line.set_feature("speech");
    line.set_day("2025-03-07");
    // The scope is not set, yet its place is kept, which gives two separators in a row. The
    // literal is split before the day because a \x escape takes in all hex digits that follow, and
    // "2025" would become part of it.
    EXPECT_EQ(Ledger::key(line), "openai\x1fgpt\x1fspeech\x1f\x1f"
                                 "2025-03-07");
}

TEST(Ledger, FoldsReportsPerKeyAndDay) {
    TempDir dir;
    Ledger ledger(dir / "usage.jsonl");
    const std::int64_t day1 = utcNs("2025-03-07 10:00:00");
    const std::int64_t day2 = day1 + dayNs;

    EXPECT_EQ(ledger.add(report("anthropic", day1, 1)).version, 1u);
    auto withAudio = report("anthropic", day1 + 60 * secondNs, 2);
    withAudio.set_audio_seconds(1.5);
    const Ledger::Added second = ledger.add(withAudio);
    EXPECT_EQ(second.version, 2u);
    // The sums of both reports: 1 + 2 requests and 10 + 20 tokens.
    EXPECT_EQ(second.line.requests(), 3u);
    EXPECT_EQ(second.line.input_tokens(), 30u);
    EXPECT_DOUBLE_EQ(second.line.audio_seconds(), 1.5);
    EXPECT_EQ(second.line.last_at_ns(), day1 + 60 * secondNs);
    EXPECT_EQ(second.line.scope_id(), "conv_1");
    EXPECT_EQ(second.line.day(), "2025-03-07");

    // An older report does not move last_at_ns back.
    EXPECT_EQ(ledger.add(report("anthropic", day1 - secondNs)).line.last_at_ns(), day1 + 60 * secondNs);
    // A new day starts a new line although provider, model, feature and scope are the same.
    ledger.add(report("anthropic", day2));
    auto neither = report("anthropic", day2);
    neither.clear_conversation_id();
    EXPECT_EQ(ledger.add(neither).line.scope_id(), "");
    // With no conversation id, the job id becomes the scope.
    auto job = report("anthropic", day2);
    job.set_job_id("job_1");
    job.clear_conversation_id();
    EXPECT_EQ(ledger.add(job).line.scope_id(), "job_1");

    // Six reports fold into four lines: conv_1 on the first day (three reports), then conv_1, no
    // scope and job_1 on the second. The version counts reports, not lines, and so stands at 6.
    EXPECT_EQ(ledger.lines({}).size(), 4u);
    EXPECT_EQ(ledger.version(), 6u);
}

TEST(Ledger, SumsSaturateAtTheLimit) {
    TempDir dir;
    Ledger ledger(dir / "usage.jsonl");
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The tokens come near the limit too: 10 * (2^64 - 2) wraps in 64 bits to 2^64 - 20. The
    // second report adds 5 requests and 50 tokens, so both sums would pass the maximum and wrap to
    // small numbers without saturation.
    ledger.add(report("openai", secondNs, max - 1));
    const auto line = ledger.add(report("openai", secondNs, 5)).line;
    EXPECT_EQ(line.requests(), max);
    EXPECT_EQ(line.input_tokens(), max);
}

TEST(Ledger, AppendsOneCompactCamelCaseLinePerReport) {
    TempDir dir;
    const std::string path = dir / "store/usage.jsonl"; // the store directory does not exist yet
    Ledger ledger(path);
    auto r = report("openai", 1'741'305'600'000'000'000, 2);
    r.set_audio_seconds(2.5);
    ledger.add(r);
    // A time of zero means the report carries none, and the ledger stamps it with the current
    // time.
    auto stamped = report("openai", 0);
    const std::int64_t before = engine::WallClock::nowNs();
    const auto line = ledger.add(stamped).line;
    EXPECT_GE(line.last_at_ns(), before);

    const std::string text = contents(path);
    const std::string first = "{\"provider\":\"openai\",\"model\":\"m1\",\"feature\":\"assistant\","
                              "\"conversationId\":\"conv_1\",\"requests\":\"2\",\"inputTokens\":\"20\","
                              "\"audioSeconds\":2.5,\"atNs\":\"1741305600000000000\"}\n";
    ASSERT_TRUE(text.starts_with(first)) << text;
    // Searching from the end of the first line makes sure the match is in the second. The file
    // must hold the stamped time, the same one the total shows, not the zero that was passed in.
    EXPECT_NE(text.find("\"atNs\":\"" + std::to_string(line.last_at_ns()) + "\"}\n", first.size()),
              std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask keeps the set-id and sticky bits as well, so none of those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Under the usual umask a plain create_directories gives 0755: the store and every parent the
// ledger makes must be private whatever the umask.
TEST(Ledger, MakesTheStoreDirectoryPrivate) {
    TempDir dir;
    // The umask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test early and pass the changed value on to later tests.
    const ::mode_t saved = ::umask(022);
    Ledger ledger(dir / "data/store/usage.jsonl");
    ledger.add(report("openai", secondNs));
    ::umask(saved);
    for (const char* made : {"data", "data/store"}) {
        struct stat status {};
        ASSERT_EQ(::stat((dir / made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
    }
}

TEST(Ledger, LoadSkipsBadLinesWarnsOnceAndRewritesTheFile) {
    TempDir dir;
    const std::string path = dir / "usage.jsonl";
    const std::int64_t now = utcNs("2025-06-01 12:00:00");
    const std::string good1 = jsonLine("anthropic", now - dayNs);
    // The schema's own names and an unknown member are accepted.
    const std::string good2 =
        "{\"provider\":\"openai\",\"model\":\"m1\",\"feature\":\"check\",\"job_id\":\"job_7\","
        "\"at_ns\":" +
        std::to_string(now) + ",\"future\":true}";
    const std::string good3 = jsonLine("anthropic", now);
    // The blank line is dropped without being counted: the warning below speaks of 1 line, the one
    // that is not JSON.
    put(path, good1 + "\n\nthis is not json\n" + good2 + "\n" + good3 + "\n");

    ScopedLogCapture log(spdlog::level::info);
    Ledger ledger(path);
    ledger.load(now);
    EXPECT_EQ(ledger.version(), 3u);
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{path + ": 1 lines are not usage reports; skipping them"});
    // Lines that are kept are copied as they were, not serialised again: good2 still has its
    // snake_case names, unquoted number and unknown member.
    EXPECT_EQ(contents(path), good1 + "\n" + good2 + "\n" + good3 + "\n");
    const auto lines = ledger.lines({});
    ASSERT_EQ(lines.size(), 3u);
    // Lines are ordered by day and then provider: anthropic on May 31, anthropic on June 1, openai
    // on June 1. The job's line is therefore the last.
    EXPECT_EQ(lines[2].scope_id(), "job_7");

    // Loading happens once per run: a second call reads nothing.
    put(path, "garbage\n");
    ledger.load(now);
    EXPECT_EQ(ledger.version(), 3u);
}

// Protobuf's JSON accepts "NaN" and "Infinity" for a double, so these lines parse and have to be
// refused by their value. A NaN added once would turn the day's total into NaN for good.
TEST(Ledger, LoadTreatsAPoisonedAudioTotalAsBad) {
    TempDir dir;
    const std::string path = dir / "usage.jsonl";
    const std::string good = jsonLine("openai", secondNs);
    put(path, good + "\n" + "{\"provider\":\"openai\",\"audioSeconds\":\"NaN\",\"atNs\":\"1\"}\n" +
                  "{\"provider\":\"openai\",\"audioSeconds\":-3,\"atNs\":\"1\"}\n" +
                  "{\"provider\":\"openai\",\"audioSeconds\":\"Infinity\",\"atNs\":\"1\"}\n");
    ScopedLogCapture log(spdlog::level::warn);
    Ledger ledger(path);
    ledger.load(10 * secondNs);
    EXPECT_EQ(log.count("3 lines are not usage reports"), 1u);
    EXPECT_EQ(contents(path), good + "\n");
    EXPECT_EQ(ledger.lines({}).at(0).audio_seconds(), 0.0);
}

TEST(Ledger, RetentionKeepsExactlyFourHundredDays) {
    TempDir dir;
    const std::string path = dir / "usage.jsonl";
    const std::int64_t now = utcNs("2026-12-15 09:00:00");
    // The limit is inclusive: a report exactly retentionNs old stays, one a nanosecond older goes.
    // The expired line is also left out of the version and out of the rewritten file.
    const std::string kept = jsonLine("anthropic", now - Ledger::retentionNs);
    put(path, jsonLine("anthropic", now - Ledger::retentionNs - 1) + "\n" + kept + "\n");

    ScopedLogCapture log(spdlog::level::info);
    Ledger ledger(path);
    ledger.load(now);
    EXPECT_TRUE(log.lines().empty()); // expiry is silent
    EXPECT_EQ(ledger.version(), 1u);
    EXPECT_EQ(contents(path), kept + "\n");
}

TEST(Ledger, AGoodFileIsNotTouched) {
    TempDir dir;
    const std::string path = dir / "usage.jsonl";
    const std::string text = jsonLine("anthropic", secondNs) + "\n" + jsonLine("openai", 2 * secondNs);
    put(path, text); // no final newline: still not rewritten
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    Ledger ledger(path);
    ledger.load(3 * secondNs);
    EXPECT_EQ(ledger.version(), 2u);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Equal text alone would not show that the file was left alone; a rewrite that renames a new
    // file into place would change the inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contents(path), text);
}

TEST(Ledger, ATornAppendCostsOneLineAtTheNextLoad) {
    TempDir dir;
    const std::string path = dir / "usage.jsonl";
    {
        Ledger ledger(path);
        ledger.add(report("openai", secondNs));
        // A crash in the middle of an append left a fragment without its newline.
        std::ofstream(path, std::ios::binary | std::ios::app) << "{\"provider\":\"ope";
        // This report must start on a line of its own. Glued to the fragment, it would be lost
        // with it, and the reload would find one good report instead of two.
        ledger.add(report("openai", 2 * secondNs));
    }
    ScopedLogCapture log(spdlog::level::warn);
    Ledger reloaded(path);
    reloaded.load(3 * secondNs);
    EXPECT_EQ(log.count(": 1 lines are not usage reports"), 1u);
    EXPECT_EQ(reloaded.version(), 2u);
    EXPECT_EQ(reloaded.lines({}).at(0).requests(), 2u);
}

using corvane::testing::FileSizeLimit;

// The store is best effort on disk: a failed write is logged as one error, and the totals in
// memory go on as if it had worked. The three blocks share one directory and one log capture, so
// the log is cleared between them.
TEST(Ledger, FileFailuresAreLoggedAndTheReportStillCounts) {
    TempDir dir;
    ScopedLogCapture log(spdlog::level::err);
    {
        SCOPED_TRACE("the ledger's path is a directory: the open fails");
        const std::string path = dir / "usage.jsonl";
        std::filesystem::create_directory(path);
        Ledger ledger(path);
        EXPECT_EQ(ledger.add(report("openai", secondNs)).version, 1u);
        EXPECT_EQ(log.messages(spdlog::level::err),
                  std::vector<std::string>{"cannot append to " + path + ": INTERNAL: Is a directory"});
    }
    log.clear();
    {
        SCOPED_TRACE("the store directory cannot be made");
        // A regular file stands where the store's directory would have to be, so creating the
        // directory fails.
        put(dir / "plain", "");
        const std::string path = dir / "plain/usage.jsonl";
        Ledger ledger(path);
        EXPECT_EQ(ledger.add(report("openai", secondNs)).line.requests(), 1u);
        ASSERT_EQ(log.messages(spdlog::level::err).size(), 1u);
        EXPECT_TRUE(log.messages(spdlog::level::err)[0].starts_with("cannot append to " + path + ": "));
    }
    log.clear();
    {
        SCOPED_TRACE("the compaction cannot write its temporary");
        const std::string path = dir / "rewrite.jsonl";
        // The junk line is what forces a rewrite; a file with good lines alone would not be
        // written at load.
        const std::string text = "junk\n" + jsonLine("openai", secondNs) + "\n";
        put(path, text);
        Ledger ledger(path);
        {
            // The temporary's name is drawn at random, so the write is made to fail by its size.
            FileSizeLimit limit(8);
            ledger.load(2 * secondNs);
        }
        // The good line counts although the rewrite failed, and the file keeps its old text, junk
        // included.
        EXPECT_EQ(ledger.version(), 1u);
        const auto errors = log.messages(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("cannot rewrite " + path + ": cannot write " + path + ".tmp-"))
            << errors[0];
        EXPECT_TRUE(errors[0].ends_with(": File too large")) << errors[0];
        EXPECT_EQ(contents(path), text);
        // The count includes what the two blocks above left in the shared directory. A new block
        // that leaves a file there must change the 3.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
            << "the temporary stayed beside usage.jsonl, plain and rewrite.jsonl";
    }
}

TEST(Ledger, MatchingFiltersAndSorts) {
    TempDir dir;
    Ledger ledger(dir / "usage.jsonl");
    const std::int64_t noon = utcNs("2025-03-07 12:00:00");
    ledger.add(report("openai", noon - 2 * dayNs));                  // 2025-03-05
    ledger.add(report("openai", noon + 11 * 3600 * secondNs));       // 2025-03-07 23:00
    ledger.add(report("anthropic", noon - 11 * 3600 * secondNs, 2)); // 2025-03-07 01:00
    // The scope "job_9" is stored as a conversation id here; the filter compares just the
    // resulting scope, whichever id it came from.
    ledger.add(report("anthropic", noon + dayNs, 3, "job_9", "check"));
    ledger.add(report("openai", noon + dayNs, 4, "conv_2", "speech"));

    struct Case {
        const char* name;
        GetUsageRequest request;
        std::vector<std::string> expected;
    };
    // An empty text or a zero time leaves that filter off.
    auto request = [](std::int64_t since, const char* provider, const char* feature, const char* scope) {
        GetUsageRequest r;
        r.set_since_ns(since);
        r.set_provider(provider);
        r.set_feature(feature);
        r.set_scope_id(scope);
        return r;
    };
    // Totals are kept per day, so a since time cannot split one: since noon on March 7 still
    // returns the anthropic line whose only report came at 01:00. Within a day the lines go by
    // provider, which puts anthropic before openai even though openai was added first.
    const std::vector<Case> cases = {
        {"everything, oldest day first",
         request(0, "", "", ""),
         {"openai/2025-03-05/1", "anthropic/2025-03-07/2", "openai/2025-03-07/1", "anthropic/2025-03-08/3",
          "openai/2025-03-08/4"}},
        {"since noon keeps the whole day",
         request(noon, "", "", ""),
         {"anthropic/2025-03-07/2", "openai/2025-03-07/1", "anthropic/2025-03-08/3", "openai/2025-03-08/4"}},
        {"one provider, still by day",
         request(0, "openai", "", ""),
         {"openai/2025-03-05/1", "openai/2025-03-07/1", "openai/2025-03-08/4"}},
        {"one feature", request(0, "", "check", ""), {"anthropic/2025-03-08/3"}},
        {"one scope", request(0, "", "", "conv_2"), {"openai/2025-03-08/4"}},
        {"exact case", request(0, "OpenAI", "", ""), {}},
        {"negative since means no limit",
         request(-5, "anthropic", "assistant", ""),
         {"anthropic/2025-03-07/2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(ledger.lines(c.request)), c.expected) << c.name;
}

} // namespace
} // namespace corvane::server
