/*
 * Checks how jobs are worded, tabulated and cancelled. Jobs built against a fixed clock go first
 * through the word helpers and then through the table printer, with its output captured at several
 * widths. The later tests run whole command lines, first against a fake daemon that holds filed
 * jobs and counts requests, then against a socket path with no daemon behind it.
 */
#include "TestApp.hpp"
#include "internal/cli/inspect/JobsCommand.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
using testing::runCorv;

// A fixed "now" keeps ages exact on every run. The value fits an int64_t, whose limit is about
// 9.2e18.
constexpr int64_t kNowNs = 1'800'000'000'000'000'000;
// The cast is needed because the system clock's tick may be coarser than a nanosecond, and a
// narrowing duration does not convert implicitly.
const auto kJobsNow = std::chrono::system_clock::time_point(
    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(kNowNs)));

// The creation time is worked back from the fixed now, so a negative age gives a job created in
// the future.
v1::Job job(const std::string& id, v1::JobState state, std::chrono::nanoseconds age) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.set_created_at_ns(kNowNs - age.count());
    return j;
}

// Ages are cut down to one whole unit: 59.9 s reads "59 s", 61 s reads "1 m", and 50 hours stay in
// hours. A start in the future reads "0 s" and an unset one reads "-".
TEST(Jobs, KindRangeStateAndAge) {
    v1::Job scan = job("job_1", v1::RUNNING, 59900ms);
    scan.mutable_scan()->mutable_range()->set_min_hz(144'000'000);
    scan.mutable_scan()->mutable_range()->set_max_hz(148'000'000);
    v1::Job recipe = job("job_2", v1::COMPLETED, 61s);
    // With a decoder but no channel or frequency, the range column has nothing to tune to and says
    // "recipe".
    recipe.mutable_decode()->set_decoder("aprs");
    v1::Job onChannel = job("job_3", v1::CANCELLED, 3600s);
    onChannel.mutable_record()->set_channel_id("chan_9");
    v1::Job tuned = job("job_4", v1::FAILED, -5s);
    tuned.mutable_record()->set_frequency_hz(446'162'500);
    v1::Job monitor = job("job_5", v1::DEGRADED, 50h);
    // Equal ends collapse to a single frequency, "162.550 MHz". The kind column shows "job" here,
    // as it does for a job with no work set.
    monitor.mutable_monitor()->mutable_range()->set_min_hz(162'550'000);
    monitor.mutable_monitor()->mutable_range()->set_max_hz(162'550'000);
    v1::Job watch = job("job_6", v1::RUNNING, 0s);
    // Calling the mutable accessor is enough to mark this kind of work as chosen, even though no
    // field inside it is filled in.
    watch.mutable_watch();
    watch.set_created_at_ns(0);
    v1::Job bare = job("job_7", v1::JOB_STATE_UNSPECIFIED, 1s);
    v1::Job scanNoRange = job("job_8", v1::RUNNING, 1s);
    scanNoRange.mutable_scan();

    struct Case {
        v1::Job job;
        std::string kind, range, state, age;
    };
    const std::vector<Case> cases = {
        {scan, "scan", "144.000 MHz to 148.000 MHz", "running", "59 s"},
        {recipe, "decode", "recipe", "completed", "1 m"},
        {onChannel, "record", "chan_9", "cancelled", "1 h"},
        {tuned, "record", "446.1625 MHz", "failed", "0 s"},
        {monitor, "job", "162.550 MHz", "degraded", "50 h"},
        {watch, "watch", "", "running", "-"},
        {bare, "job", "", "job state unspecified", "1 s"},
        {scanNoRange, "scan", "", "running", "1 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobKind(c.job), c.kind) << c.job.job_id();
        EXPECT_EQ(jobRange(c.job), c.range) << c.job.job_id();
        EXPECT_EQ(jobStateWord(c.job), c.state) << c.job.job_id();
        EXPECT_EQ(jobAge(c.job, kJobsNow), c.age) << c.job.job_id();
    }
}

struct Table {
    std::string out;
};

// Both streams are redirected, but only standard output is returned. The clock is the fixed one,
// so the age column does not depend on when the test runs.
Table jobsTable(const std::vector<v1::Job>& jobs, bool wide, bool tty, int width) {
    std::ostringstream out, err;
    App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.IsTTY = [tty] { return tty; };
    app.Style.width = width;
    EXPECT_FALSE(printJobTable(app, jobs, wide, kJobsNow));
    return {out.str()};
}

TEST(Jobs, TableNarrowsThenDropsDetailAndSaysSo) {
    v1::Job rec = job("job_01AAAA", v1::RUNNING, 4s);
    rec.mutable_record()->set_frequency_hz(446'162'500);
    rec.set_status_detail("recording audio: 4 s, 1 part, 376 KB");
    v1::Job hostile = job("job_01BBBB", v1::COMPLETED, 120s);
    hostile.mutable_decode()->set_frequency_hz(144'390'000);
    // The detail holds a terminal title sequence, from ESC to BEL. The space after \x07 matters: a
    // hex escape takes every hex digit that follows, so the "b" of "bye" would otherwise join it.
    hostile.set_status_detail("plug-in said \x1b]0;owned\x07 bye");

    const Table wide = jobsTable({rec, hostile}, false, true, 200);
    EXPECT_NE(wide.out.find("recording audio: 4 s, 1 part, 376 KB"), std::string::npos) << wide.out;
    EXPECT_EQ(wide.out.find('\x1b'), std::string::npos) << "outside text reached the terminal";
    EXPECT_NE(wide.out.find("corv jobs --wide  adds ID\n"), std::string::npos) << wide.out;

    const Table narrow = jobsTable({rec, hostile}, false, true, 40);
    // Only the heading line is searched, since the hint below it names DETAIL on purpose.
    EXPECT_EQ(narrow.out.substr(0, narrow.out.find('\n')).find("DETAIL"), std::string::npos) << narrow.out;
    EXPECT_NE(narrow.out.find("corv jobs --wide  adds DETAIL, ID\n"), std::string::npos) << narrow.out;
    EXPECT_NE(narrow.out.find("record"), std::string::npos);
    EXPECT_NE(narrow.out.find("446.1625 MHz"), std::string::npos) << narrow.out;
    // size() counts bytes, which equals columns here because the headings are plain ASCII.
    for (const auto& line : {narrow.out.substr(0, narrow.out.find('\n'))}) {
        EXPECT_LE(line.size(), 40u) << line;
    }

    // At the same 40 columns, asking for wide keeps DETAIL and ID, and no hint is printed.
    const Table ids = jobsTable({rec}, true, true, 40);
    EXPECT_NE(ids.out.find("job_01AAAA"), std::string::npos) << ids.out;
    EXPECT_NE(ids.out.find("DETAIL"), std::string::npos) << "--wide shows every column";
    EXPECT_EQ(ids.out.find("--wide  adds"), std::string::npos);

    const Table pipe = jobsTable({rec}, false, false, 40);
    EXPECT_NE(pipe.out.find("DETAIL"), std::string::npos) << "off a terminal nothing is dropped";
    EXPECT_EQ(pipe.out.find("adds"), std::string::npos);

    // With no jobs the headings and a pointer to corv scan appear, without the hint.
    const Table none = jobsTable({}, false, true, 80);
    EXPECT_EQ(none.out, "WHAT  RANGE  STATE  AGE  DETAIL\n(no jobs; corv scan starts one)\n");
}

// The arguments are taken by value, so the caller's list is unchanged. The fake must outlive the
// run that uses its socket.
std::vector<std::string> withFakeSocket(const tools::testing::TuneFake& f, std::vector<std::string> args) {
    args.insert(args.end(), {"--socket", f.socketPath()});
    return args;
}

TEST(Jobs, ListAndCancelAgainstTheDaemon) {
    tools::testing::TuneFake fake;
    EXPECT_EQ(runCorv(withFakeSocket(fake, {"jobs", "--json"})).out, "{}\n");
    const auto none = runCorv(withFakeSocket(fake, {"jobs", "cancel", "1"}));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "corv: the daemon has no jobs; corv scan starts one\n");

    v1::Job a = job("job_a", v1::RUNNING, 3s);
    a.mutable_record()->set_frequency_hz(446'162'500);
    v1::Job b = job("job_b", v1::COMPLETED, 3s);
    b.mutable_scan();
    b.set_status_detail("swept");
    // Filed in reverse, so the list shows job_a first only if rows are sorted by id. The row
    // numbers used by cancel below follow that order: 1 is job_a and 2 is job_b.
    fake.fileJob(b);
    fake.fileJob(a);

    const auto list = runCorv(withFakeSocket(fake, {"jobs"}));
    EXPECT_EQ(list.status, 0);
    // The start of the second line, just past the headings. If there were no newline, npos + 1
    // would wrap to 0 and the comparison would read the first line.
    const auto first = list.out.find('\n') + 1;
    EXPECT_EQ(list.out.substr(first, 6), "record") << "rows in id order:\n" << list.out;

    const auto once = runCorv(withFakeSocket(fake, {"jobs", "cancel", "1"}));
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, "job_a cancelled\n");
    // Cancelling again by id gives the same answer and status line as the first time.
    EXPECT_EQ(runCorv(withFakeSocket(fake, {"jobs", "cancel", "job_a"})).out, "job_a cancelled\n");
    EXPECT_EQ(runCorv(withFakeSocket(fake, {"jobs", "cancel", "job_b"})).out, "job_b completed\n")
        << "a finished job is left as it is";
    const auto json = runCorv(withFakeSocket(fake, {"jobs", "cancel", "2", "--json"}));
    EXPECT_NE(json.out.find("\"state\":\"COMPLETED\""), std::string::npos) << json.out;

    const auto three = runCorv(withFakeSocket(fake, {"jobs", "cancel", "3"}));
    EXPECT_EQ(three.status, 1);
    EXPECT_NE(three.err.find(". Run: corv jobs\n"), std::string::npos) << three.err;
    // Two requests for each job: job_a by number and by id, job_b by id and by number. A finished
    // job is still sent to the daemon, while row 3, past the end, adds nothing to these counts.
    EXPECT_EQ(fake.count("CancelJob job_a") + fake.count("CancelJob job_b"), 4u);
}

TEST(Jobs, NoDaemonIsStatusThree) {
    const auto r = runCorv({"jobs", "--socket", "/tmp/corv-nothing-here.sock"});
    // The literal number is compared, so renumbering the exit status fails here even where tests
    // using kExitNotRunning would still pass.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not running"), std::string::npos) << r.err;
}

} // namespace
} // namespace corvane::tools::cli
