/*
 * Drives an open session by hand to check how it follows the daemon's mirrored state. A test puts
 * jobs, playbacks, levels or a version into the session, moves the harness clock where time
 * matters, calls one of the session's methods and reads back its fields and log lines. The tables
 * open a new session for each row, so clock, log and marks start afresh. Several methods are
 * called twice on the same state, to show that nothing is logged or listed again without a change.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

v1::Job recordJob(const std::string& id, const std::string& detail, v1::JobState state = v1::RUNNING) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.set_status_detail(detail);
    j.mutable_record()->set_frequency_hz(446'006'250);
    return j;
}

v1::Job scanJob(const std::string& id, const std::string& detail, v1::JobState state) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.set_status_detail(detail);
    // Called for its effect: asking for the mutable submessage marks scan as present, which tells
    // this job from a record job although the scan stays empty.
    j.mutable_scan();
    return j;
}

// Job and recording share one id, which is how a change to job rec_1 can mark the manifest of
// recording rec_1. Metadata holds text, so the frequency goes in as digits and is expected back as
// a number.
v1::Resource recordingResource(const std::string& id, uint64_t hz) {
    v1::Resource r;
    r.set_uri("corv://recordings/" + id);
    r.set_kind(v1::RECORDING);
    r.set_originating_job_id(id);
    (*r.mutable_metadata())["frequency_hz"] = std::to_string(hz);
    (*r.mutable_metadata())["mode"] = "NFM";
    (*r.mutable_metadata())["parts"] = "2";
    return r;
}

struct JobsTest : ::testing::Test {
    tools::testing::TuneFake fake;
    SessionHarness h;

    OpenSession& open() {
        OpenSession& s = h.open();
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        return s;
    }
    // Works on a copy of the current state, so the rest of the mirror is kept when the job list is
    // replaced.
    static void jobs(OpenSession& s, const std::vector<v1::Job>& list) {
        MirrorState m = s.fields().state;
        m.jobs = SharedList<v1::Job>(list.begin(), list.end());
        s.store(Field::state, s.f_.state, m);
    }
    std::vector<std::string> linesOf(const std::string& category) const { return h.log->linesOf(category); }
};

TEST_F(JobsTest, ARecordJobThatChangesListsTheRecordingsAndStalesItsManifest) {
    OpenSession& s = open();
    fake.recordings({recordingResource("rec_1", 446'006'250), recordingResource("rec_2", 446'018'750)});
    s.f_.manifests["rec_1"] = RecordingManifest{};
    // rec_3 has a job but is not in the listing, and rec_2 is listed without a job. That leaves
    // rec_1 as the one recording that can end up marked stale.
    s.f_.failedManifests.insert("rec_3");

    jobs(s, {recordJob("rec_1", "recording"), recordJob("rec_3", "recording")});
    s.followRecordJobs();
    ASSERT_TRUE(h.queue->runUntil([&] { return s.fields().recordings.size() == 2; }));
    EXPECT_EQ(fake.count("ListResources"), 1u);
    // rec_3 is not listed: the listing's prune forgets its stale mark.
    EXPECT_EQ(s.fields().staleManifests, std::set<std::string>{"rec_1"});
    EXPECT_TRUE(s.fields().failedManifests.empty());
    EXPECT_EQ(s.fields().recordings[1].frequencyHz, 446'018'750u);
    EXPECT_EQ(s.fields().recordings[1].mode, v1::NFM);
    EXPECT_EQ(s.fields().recordings[1].parts, 2);
    EXPECT_EQ(linesOf("record"), (std::vector<std::string>{"switch off, disabled (no record job) at no tuned frequency",
                                                           "2 recordings listed"}));

    // Unchanged jobs list nothing again; a changed detail does, and stales the manifest again.
    s.f_.staleManifests.clear();
    s.followRecordJobs();
    // A newly built list with equal contents: jobs must be compared by value, or each update of
    // the mirror would cause another listing.
    jobs(s, {recordJob("rec_1", "recording"), recordJob("rec_3", "recording")});
    s.followRecordJobs();
    h.queue->runQueued();
    EXPECT_EQ(fake.count("ListResources"), 1u);
    // The state stays RUNNING and only the detail of rec_1 differs, which is enough for a second
    // listing and a new stale mark.
    jobs(s, {recordJob("rec_1", "recording, 2 parts"), recordJob("rec_3", "recording")});
    s.followRecordJobs();
    ASSERT_TRUE(h.queue->runUntil([&] { return fake.count("ListResources") == 2; }));
    EXPECT_EQ(s.fields().staleManifests, std::set<std::string>{"rec_1"});
    s.stop();
}

TEST_F(JobsTest, AFailedListingLeavesTheLibraryAsItWas) {
    OpenSession& s = h.open();
    // No daemon listens at this path, so the listing fails. The recording set beforehand must
    // remain: a failure is logged and not taken for an empty library.
    s.f_.daemon = DaemonConnection::open(fake.dir() + "/no-daemon.sock", ClientIdentity::app());
    s.setRecordings({RecordingSummary{}});
    s.reloadRecordings();
    ASSERT_TRUE(h.queue->runUntil([&] { return !linesOf("record").empty(); }));
    EXPECT_TRUE(linesOf("record")[0].starts_with("recordings not listed: ")) << linesOf("record")[0];
    EXPECT_EQ(s.fields().recordings.size(), 1u);
    s.stop();
}

// A sweep's job has 3 s to appear in the mirror: 2000 ms without it changes nothing, 3100 ms ends
// the sweep as failed. A job that is present is judged by its state, so COMPLETED ends the sweep
// after only 100 ms.
TEST_F(JobsTest, TheSweepFollowsItsScanJob) {
    struct Case {
        const char* name;
        std::optional<v1::Job> job; // none: not in the mirror
        std::chrono::milliseconds after;
        bool ending;
        std::vector<std::string> lines; // an ending sweep's end task logs its outcome and resume too
    };
    const std::vector<Case> cases = {
        {"missing for 2 s", std::nullopt, 2000ms, false, {}},
        {"missing at 3.1 s", std::nullopt, 3100ms, true,
         {"the mirror has no job job_s 3 s after it started",
          "job_s ended: failed: The daemon no longer lists the sweep", "selecting  after the sweep"}},
        {"running", scanJob("job_s", "step 3/12, 2 found", v1::RUNNING), 100ms, false,
         {"job_s: step 3/12, 2 found"}},
        {"completed (no daemon to read the scan)", scanJob("job_s", "done", v1::COMPLETED), 100ms, true,
         {"job_s ended: failed: The sweep ended but its scan could not be read", "selecting  after the sweep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This session gets no connection to the fake daemon, which is why the completed row still
        // ends as failed: its scan cannot be read.
        SessionHarness local;
        OpenSession& s = local.open();
        SweepState sweep;
        sweep.jobID = "job_s";
        sweep.startedAt = local.now();
        s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
        if (c.job) {
            jobs(s, {*c.job});
        }
        local.queue->advance(c.after);
        s.followScanJob();
        // A second change with nothing new logs nothing more.
        s.followScanJob();
        // The outcome and resume lines come from the queued end task, so it must run before the
        // lines and restored are compared.
        local.queue->runQueued();
        EXPECT_EQ(s.fields().sweep->ending, c.ending);
        EXPECT_EQ(local.log->linesOf("sweep"), c.lines);
        EXPECT_EQ(s.fields().sweep->restored, c.ending);
    }
}

// The seen flag chooses the rule. A playback not yet seen has 3 s to turn up, so 2900 ms keeps it
// and 3100 ms ends it. One already seen ends once the mirror drops it, here after 100 ms. Ending
// clears playbackID and logs one line.
TEST_F(JobsTest, APlaybackEndsWhenItNeverAppearsOrIsGone) {
    struct Case {
        const char* name;
        bool shownFirst;
        bool inMirror;
        std::chrono::milliseconds after;
        bool ended;
    };
    const std::vector<Case> cases = {
        {"not shown at 2.9 s", false, false, 2900ms, false},
        {"never shown by 3.1 s", false, false, 3100ms, true},
        {"shown", false, true, 3100ms, false},
        {"shown, then gone", true, false, 100ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& s = local.open();
        PartPlayback p;
        p.playbackID = "pb_1";
        p.startedAt = local.now();
        s.store(Field::partPlayback, s.f_.partPlayback, p);
        v1::Playback shown;
        shown.set_playback_id("pb_1");
        if (c.shownFirst) {
            MirrorState m;
            m.playbacks.push_back(shown);
            s.store(Field::state, s.f_.state, m);
            s.followPlayback();
            EXPECT_TRUE(s.fields().partPlayback.seen);
        }
        // A new, empty state, so in the "shown, then gone" row the playback stored above is no
        // longer in the mirror.
        MirrorState m;
        if (c.inMirror) {
            m.playbacks.push_back(shown);
        }
        s.store(Field::state, s.f_.state, m);
        local.queue->advance(c.after);
        s.followPlayback();
        EXPECT_EQ(!s.fields().partPlayback.playbackID, c.ended);
        EXPECT_EQ(local.log->linesOf("playback"), c.ended ? std::vector<std::string>{"pb_1 ended"} : std::vector<std::string>{});
    }
}

// A restart needs a different build, an enabled agent, no earlier restart and no running job. If
// the job is the one obstacle, the update is flagged as pending instead. A version without a build
// part, 0.2.0 against 0.2.0+abc1234, does not count as another build.
TEST_F(JobsTest, ADaemonOfAnotherBuildIsRestartedOrFlaggedOnlyWhenTheAppOwnsIt) {
    struct Case {
        const char* name;
        std::string daemonVersion;
        std::optional<DaemonAgent::Status> agent;
        bool restartedAlready;
        bool jobRunning;
        bool restart;
        bool flagged;
    };
    const std::vector<Case> cases = {
        {"this build", "0.2.0+abc1234", DaemonAgent::Status::enabled, false, false, false, false},
        {"another build, idle", "0.2.0+def5678", DaemonAgent::Status::enabled, false, false, true, false},
        {"another build, a job running", "0.2.0+def5678", DaemonAgent::Status::enabled, false, true, false, true},
        {"started from a terminal", "0.2.0+def5678", DaemonAgent::Status::notRegistered, false, false, false, false},
        {"restarted once already", "0.2.0+def5678", DaemonAgent::Status::enabled, true, false, false, false},
        {"a plain version of the same number", "0.2.0", DaemonAgent::Status::enabled, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        local.versionStamp = "0.2.0+abc1234";
        OpenSession& s = local.open();
        s.store(Field::agentStatus, s.f_.agentStatus, c.agent);
        s.f_.engineRestarted = c.restartedAlready;
        MirrorState m;
        m.daemon.set_version(c.daemonVersion);
        if (c.jobRunning) {
            // DEGRADED instead of RUNNING: a job in this state must hold back the restart too.
            m.jobs.push_back(recordJob("rec_1", "recording", v1::DEGRADED));
        }
        s.store(Field::state, s.f_.state, m);
        s.followUpdate();
        // A restart goes on through the queue, and lastError shows here that it has finished. Rows
        // without a restart meet the condition at once.
        ASSERT_TRUE(local.queue->runUntil([&] { return !c.restart || s.fields().lastError; }));
        size_t restarts = 0;
        for (const std::string& line : local.log->lines()) {
            restarts += line.starts_with("session: restarting corvaned " + c.daemonVersion);
        }
        EXPECT_EQ(restarts, c.restart ? 1u : 0u);
        EXPECT_EQ(s.fields().engineUpdatePending, c.flagged);
        const std::string flaggedLine =
            "session: corvaned " + c.daemonVersion + " is not this build; a job is running";
        const auto lines = local.log->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), flaggedLine), c.flagged ? 1 : 0);
    }
}

// Rows are marked once clipped / total reaches 1/10,000: 1 of 20,000 is half of that and marks
// none, 2 of 20,000 meets it exactly. A total of 0 has no share and must mark nothing.
TEST_F(JobsTest, ClippingMarksTheWaterfallFromAShareOfOneInTenThousand) {
    struct Case {
        uint64_t clipped;
        uint64_t total;
        const char* rowsCapture; // the capture of the rows the ring holds
        int64_t marked;
    };
    // A quick switch of radio leaves the old capture's rows in the ring; the new capture's sample
    // indices restart near 0 and must not mark them.
    for (const Case& c : {Case{1, 20'000, "cap_1", 0}, Case{2, 20'000, "cap_1", 2}, Case{0, 0, "cap_1", 0},
                          Case{2, 20'000, "cap_0", 0}}) {
        SCOPED_TRACE(std::to_string(c.clipped) + " of " + std::to_string(c.total) + " over " + c.rowsCapture);
        SessionHarness local;
        OpenSession& s = local.open();
        SpectrumFeed& spectrum = *s.f_.spectrum;
        spectrum.subscribedCapture = "cap_1";
        // Rows at 10,000 samples apart; the reading covers the last 20,000 samples up to 40,000.
        for (uint64_t at : {10'000u, 25'000u, 40'000u, 60'000u}) {
            spectrum.waterfall.clipped.append(at, c.rowsCapture);
        }
        CaptureLevelFeed& level = *s.f_.captureLevel;
        level.capture = "cap_1";
        level.level.emplace();
        level.level->set_clipped_samples(c.clipped);
        level.level->set_total_samples(c.total);
        level.time.emplace();
        // Subscription, level and time all name cap_1, so in the cap_0 row the rows' own capture
        // is the one mismatch.
        level.time->set_capture_id("cap_1");
        level.time->set_sample_index(40'000);
        s.markClippedRows();
        const auto& flags = spectrum.waterfall.clipped.flags;
        EXPECT_EQ(std::count_if(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; }), c.marked);
    }
}

TEST_F(JobsTest, ShownWordsAreLoggedOnlyWhenTheyChange) {
    OpenSession& s = h.open();
    s.store(Field::connection, s.f_.connection,
            MirrorConnection::unavailable(CorvaneError("UNAVAILABLE", "connection refused"), 1s));
    s.logShownWords();
    s.logShownWords();
    ASSERT_EQ(linesOf("shown").size(), 1u);
    EXPECT_TRUE(linesOf("shown")[0].starts_with("words: ")) << linesOf("shown")[0];
    // The prefix "words: " is 7 characters long, and the rest must equal the words the session
    // keeps.
    EXPECT_EQ(s.fields().shownEmptyWords, linesOf("shown")[0].substr(7));
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    MirrorState m;
    // The capture has an id and nothing else, and the same id is held below, so the words change
    // from the failed connection to "No radio".
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    m.captures.push_back(cap);
    s.store(Field::state, s.f_.state, m);
    HeldObject<v1::Capture> held;
    held.adopted("cap_1", h.now());
    s.store(Field::heldCapture, s.f_.heldCapture, held);
    s.logShownWords();
    s.logShownWords();
    const auto shown = linesOf("shown");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].starts_with("words: No radio")) << shown[1];
    EXPECT_EQ(s.fields().shownEmptyWords, shown[1].substr(7));
}

} // namespace
} // namespace corvane::app
