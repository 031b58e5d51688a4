/*
 * Checks the record switch from the click to the end of the job, the markers that recording leaves
 * in the tuned log, and the playback progress. setRecording() returns a task that talks to a fake
 * daemon over a socket, and finish() runs the harness queue until that task is done. The fake's
 * jobs do not reach the mirror by themselves: a test plays the daemon's event with jobs() and then
 * calls followRecordJobs(). Until then the click is held in recordSwitchPending, and the tests
 * follow how it ends: by agreement, expiry or failure.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

constexpr uint64_t recordTunedHz = 446'006'250;

// By default a running NFM job without a channel id. With an id the job records a channel of its
// own, and the tuned switch does not count it.
v1::Job recordTestJob(const std::string& id, uint64_t hz, v1::JobState state = v1::RUNNING,
                      const std::string& channelID = "") {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.mutable_record()->set_frequency_hz(hz);
    j.mutable_record()->set_mode(v1::NFM);
    j.mutable_record()->set_channel_id(channelID);
    return j;
}

// The window live on chn_1 of cap_1, tuned to 446.00625 MHz NFM.
void holdTuned(SessionHarness& on, OpenSession& s) {
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(446'000'000);
    v1::Channel ch;
    ch.set_channel_id("chn_1");
    ch.set_capture_id("cap_1");
    // 446'000'000 + 6'250 = 446'006'250, the same as recordTunedHz, which the jobs in the tests
    // are matched against.
    ch.set_offset_hz(6'250);
    ch.set_mode(v1::NFM);
    on.holdLive(s, cap, ch);
}

// The window tuned to 446.00625 MHz NFM, 12.5 kHz wide, squelch at -40 dB, against the fake.
struct RecordTest : ::testing::Test {
    // Declared before the harness and so destroyed after it: the session's connection goes before
    // the socket it leads to.
    tools::testing::TuneFake fake;
    SessionHarness h;
    // Set by open(), or by a test that builds a harness of its own. jobs() and shownOn() use it
    // unchecked, so it must point to the session under test before either is called.
    OpenSession* session = nullptr;

    OpenSession& open(double squelch = -40) {
        OpenSession& s = h.open();
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(2'400'000);
        v1::Channel ch;
        ch.set_channel_id("chn_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(6'250);
        ch.set_mode(v1::NFM);
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(squelch);
        h.holdLive(s, cap, ch);
        session = &s;
        return s;
    }
    void jobs(const std::vector<v1::Job>& list) {
        // Starts from a copy of the present mirror, so the capture and channel stay listed and
        // only the jobs are replaced. An empty list thus means that the jobs are gone, not that
        // the radio is untuned.
        MirrorState m = session->fields().state;
        m.jobs = SharedList<v1::Job>(list.begin(), list.end());
        session->store(Field::state, session->f_.state, m);
    }
    // Waits for the task's daemon calls in real time without moving the manual clock, so no hold
    // expires meanwhile.
    static void finish(SessionHarness& on, const Task<>& task) {
        // Ten seconds of real time bound the wait, so a task that never ends fails the test
        // instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!task.done() && std::chrono::steady_clock::now() < until) {
            // The task goes on through work put on the queue, so the queue has to be run between
            // looks at the task. Yielding lets the threads that serve the calls get on.
            on.queue->runQueued();
            std::this_thread::yield();
        }
        // A failed assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(task.done());
    }
    void finish(const Task<>& task) { finish(h, task); }
    std::vector<std::string> record() const { return h.log->linesOf("record"); }
    bool shownOn() const {
        // Asks as the tuned channel's switch does, with the job the mirror has at that moment, so
        // the answer can come from a held click or from a job.
        return session->switchOn(session->tunedHz(), v1::NFM, session->recordingJob());
    }
};

TEST_F(RecordTest, AJobTheSwitchAlreadyAgreesWithSendsNothing) {
    struct Case {
        const char* name;
        v1::Job job;
        bool counts;
    };
    // A job agrees when it is active, at most 1 Hz off, and not recording a channel of its own.
    // For 446'006'250 Hz, 446'006'251 still counts and 446'006'252 does not. Degraded counts as
    // active, completed does not.
    const Case cases[] = {
        {"on the tuned frequency", recordTestJob("job_a", recordTunedHz), true},
        {"1 Hz away", recordTestJob("job_a", recordTunedHz + 1), true},
        {"2 Hz away", recordTestJob("job_a", recordTunedHz + 2), false},
        {"recording a channel of its own", recordTestJob("job_a", recordTunedHz, v1::RUNNING, "chn_9"),
         false},
        {"degraded", recordTestJob("job_a", recordTunedHz, v1::DEGRADED), true},
        {"completed", recordTestJob("job_a", recordTunedHz, v1::COMPLETED), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fake and a harness for each case, so that the StartJob count and the log begin at
        // zero.
        tools::testing::TuneFake local;
        SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(local.socketPath(), ClientIdentity::app());
        // jobs() writes through this pointer, so it has to follow the session of the current case.
        session = &s;
        holdTuned(lh, s);
        jobs({c.job});
        EXPECT_EQ(s.recordingJob().has_value(), c.counts);
        Task<> on = s.setRecording(true);
        finish(lh, on);
        // An agreeing job means the switch is on already, so the click must not start a second
        // recording of the same frequency.
        EXPECT_EQ(local.count("StartJob"), c.counts ? 0u : 1u);
        // With no click held there is nothing to let go of: an agreeing job leaves no line at all.
        const auto lines = lh.log->linesOf("record");
        if (c.counts) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "switch clicked on at 446006250 Hz NFM");
        }
        // Stopped while the harness and the fake of this case still exist.
        s.stop();
    }
}

TEST_F(RecordTest, StartingCopiesTheTunedChannelAndHoldsTheClickUntilTheMirrorAgrees) {
    OpenSession& s = open();
    Task<> on = s.setRecording(true);
    // Asked before the task has been run to its end: the click is held within the call itself, so
    // the switch does not wait for the daemon's answer.
    EXPECT_TRUE(shownOn()) << "held at once";
    finish(on);
    const auto starts = fake.jobStarts();
    ASSERT_EQ(starts.size(), 1u);
    // Waited for however long it takes: a job the daemon starts after a bound would record unseen.
    EXPECT_EQ(fake.deadlines("StartJob"), std::vector<bool>{false});
    // Frequency, mode, width and squelch come from the channel set up in open(); the gate and the
    // 500 ms before and after are not set there.
    const v1::RecordConfig config = starts[0].record();
    EXPECT_EQ(config.frequency_hz(), recordTunedHz);
    EXPECT_EQ(config.mode(), v1::NFM);
    EXPECT_EQ(config.bandwidth_hz(), 12'500u);
    EXPECT_EQ(config.squelch_dbfs(), -40);
    EXPECT_EQ(config.gate(), v1::SQUELCH);
    EXPECT_EQ(config.pre_roll_ms(), 500u);
    EXPECT_EQ(config.hang_ms(), 500u);
    // The id is remembered so that the job's later end or failure can be traced back to this
    // switch.
    EXPECT_EQ(s.fields().switchStartedJobs, std::set<std::string>{"job_101"});
    EXPECT_EQ(record(), (std::vector<std::string>{
                            "switch clicked on at 446006250 Hz NFM",
                            "switch on (the click, held) at 446006250 Hz NFM",
                            "job_101 started: 446006250 Hz NFM 12500 Hz, squelch -40 dBFS, gated by squelch",
                        }));
    ASSERT_TRUE(s.fields().recordSwitchPending);

    // The mirror shows the job: the click goes, the switch stays on by the job.
    jobs({recordTestJob("job_101", recordTunedHz)});
    s.followRecordJobs();
    EXPECT_FALSE(s.fields().recordSwitchPending);
    EXPECT_FALSE(s.fields().recordSwitchExpiry);
    EXPECT_TRUE(shownOn());
    // Three lines were logged before the event, so index 3 is the first one that the event caused.
    EXPECT_EQ(record().at(3), "switch let go of its on click at 446006250 Hz NFM: the job's event agrees");
    EXPECT_EQ(record().back(), "switch on (job_101 running) at 446006250 Hz NFM");

    // Off cancels it; the job's end in the mirror lets go of the off click, with no notice.
    Task<> off = s.setRecording(false);
    finish(off);
    // The cancel names job_101, the job that the mirror showed for the tuned frequency.
    EXPECT_EQ(fake.count("CancelJob job_101"), 1u);
    // Waited for however long the daemon's teardown takes: a bound would report a stop that succeeds.
    EXPECT_EQ(fake.deadlines("CancelJob"), std::vector<bool>{false});
    const auto lines = record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "job_101 stopped: stopped; the recording is complete"), lines.end());
    // The job is still listed, but as cancelled. That ends it for the switch and takes its id out
    // of the started jobs.
    jobs({recordTestJob("job_101", recordTunedHz, v1::CANCELLED)});
    s.followRecordJobs();
    EXPECT_FALSE(s.fields().recordSwitchPending);
    EXPECT_TRUE(s.fields().switchStartedJobs.empty());
    EXPECT_EQ(s.fields().notice, std::nullopt);
    EXPECT_FALSE(shownOn());
    s.stop();
}

TEST_F(RecordTest, AnAutoSquelchReadsAutoInTheLog) {
    OpenSession& s = open(std::nan(""));
    finish(s.setRecording(true));
    ASSERT_EQ(fake.jobStarts().size(), 1u);
    // NaN stands for the automatic squelch and must reach the daemon as it is. It never equals
    // itself, so a plain comparison could not check it.
    EXPECT_TRUE(std::isnan(fake.jobStarts()[0].record().squelch_dbfs()));
    EXPECT_EQ(record().back(), "job_101 started: 446006250 Hz NFM 12500 Hz, squelch auto, gated by squelch");
    s.stop();
}

TEST_F(RecordTest, AClickIsHeldForThreeSecondsOfTheSteadyClockAndASecondClickRestartsIt) {
    OpenSession& s = open();
    finish(s.setRecording(true));
    // The started job is never put in the mirror here, so nothing but the clock can end the hold.
    // finish() left the manual clock alone, so the 2.9 s count from the click.
    h.queue->advance(2900ms);
    EXPECT_TRUE(shownOn()) << "2.9 s";
    EXPECT_TRUE(s.fields().recordSwitchPending);

    // A second click at 2.9 s: its own 3 s count from now.
    s.letGoRecordSwitch(std::nullopt, v1::NFM, "test");
    Task<> again = s.setRecording(true);
    finish(again);
    // Now 5.8 s after the first click, well past its 3 s, so only the second click can keep the
    // switch on.
    h.queue->advance(2900ms);
    EXPECT_TRUE(shownOn()) << "2.9 s after the second click";
    // 2.9 s + 0.1 s reaches exactly 3 s, and the hold ends at that moment, not after it.
    h.queue->advance(100ms);
    EXPECT_FALSE(shownOn()) << "3.0 s";
    EXPECT_FALSE(s.fields().recordSwitchPending);
    EXPECT_EQ(record().back(), "switch off (no record job) at 446006250 Hz NFM");
    const auto lines = record();
    // Searched for in the whole list because the line for the switch going off comes after it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "switch let go of its on click at 446006250 Hz NFM: no job event agreed within 3 s; "
                        "active record jobs: none"),
              lines.end());
    s.stop();
}

TEST_F(RecordTest, TheExpiryNamesTheActiveRecordJobs) {
    OpenSession& s = open();
    jobs({recordTestJob("job_x", 145'500'000), recordTestJob("job_y", 145'600'000, v1::DEGRADED, "chn_4"),
          recordTestJob("job_z", 145'700'000, v1::COMPLETED)});
    // job_z is completed and left out. The channel is named only for job_y, the one that has its
    // own.
    EXPECT_EQ(s.activeRecordJobsWords(), "job_x 145500000 Hz NFM running, job_y 145600000 Hz NFM on chn_4 degraded");
    s.stop();
}

TEST_F(RecordTest, FailuresLetGoOfTheClickAndSayWhy) {
    struct Case {
        const char* name;
        bool tunedChannel;
        // Empty only in the case with nothing tuned, which is refused before any call is sent.
        std::optional<std::string> refusal; // the fake refuses StartJob with it
        std::string notice;
        std::string line;
    };
    // With nothing tuned the line reads 0 Hz and unspecified. An empty refusal makes the notice
    // fall back on the error code, while the log line still prints code and message, which leaves
    // its trailing space.
    const Case cases[] = {
        {"nothing tuned", false, std::nullopt,
         "Tune a channel first: a recording copies its frequency, mode, width and squelch.",
         "switch let go of its on click at 0 Hz unspecified: nothing tuned"},
        {"refused with a message", true, "the radio is busy", "Could not record: the radio is busy",
         "refused at 446006250 Hz: DEVICE_BUSY the radio is busy"},
        {"refused without a message", true, "", "Could not record: DEVICE_BUSY", "refused at 446006250 Hz: DEVICE_BUSY "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::testing::TuneFake local;
        SessionHarness lh;
        OpenSession& s = lh.open();
        s.f_.daemon = DaemonConnection::open(local.socketPath(), ClientIdentity::app());
        if (c.tunedChannel) {
            holdTuned(lh, s);
        }
        local.onStartJob = [&](grpc::ServerContext* ctx, const v1::StartJobRequest&,
                               v1::Job&) -> std::optional<grpc::Status> {
            // Reads the refusal unchecked, so a case that gets as far as StartJob must have one,
            // even if it is empty.
            return tools::testing::daemonRefusal(ctx, "DEVICE_BUSY", *c.refusal);
        };
        Task<> on = s.setRecording(true);
        finish(lh, on);
        EXPECT_EQ(s.fields().notice, c.notice);
        EXPECT_FALSE(s.fields().recordSwitchPending);
        EXPECT_FALSE(s.switchOn(s.tunedHz(), v1::NFM, s.recordingJob())) << "falls back at once";
        const auto lines = lh.log->linesOf("record");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
        EXPECT_TRUE(s.fields().switchStartedJobs.empty());
        s.stop();
    }
}

TEST_F(RecordTest, AStartedJobThatFailsGivesItsNoticeOnce) {
    OpenSession& s = open();
    finish(s.setRecording(true));
    // Has to carry the id that the fake gave the started job, as only jobs started by the switch
    // give a notice when they fail.
    v1::Job failed = recordTestJob("job_101", recordTunedHz, v1::FAILED);
    failed.mutable_error()->set_code("DEVICE_BUSY");
    // The notice takes its words from this detail, while the error code appears only in the log
    // line.
    failed.set_status_detail("the radio is in use");
    jobs({failed});
    s.followRecordJobs();
    EXPECT_EQ(s.fields().notice,
              "Could not record: the radio is in use. Tune to 446.0062 MHz first, and the recording shares the radio.");
    EXPECT_FALSE(s.fields().recordSwitchPending);
    EXPECT_TRUE(s.fields().switchStartedJobs.empty());
    const auto lines = record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "job_101 failed: DEVICE_BUSY the radio is in use"), lines.end());
    s.setNotice(std::nullopt);
    // The failed job is still in the mirror, but its id has left the started jobs, so following
    // again finds nothing to report.
    s.followRecordJobs();
    EXPECT_EQ(s.fields().notice, std::nullopt) << "noticed once";
    s.stop();
}

TEST_F(RecordTest, RecordingTogglesMarkTheTunedLog) {
    struct Case {
        const char* name;
        std::vector<v1::Job> before;
        std::vector<v1::Job> after;
        // Whether the telemetry has a newest time. Without one there is no sample to put a marker
        // at, and the line says so.
        bool timed;
        std::vector<std::string> lines;
    };
    const v1::Job a = recordTestJob("job_a", recordTunedHz);
    const v1::Job b = recordTestJob("job_b", recordTunedHz);
    const std::vector<Case> cases = {
        {"a recording starts", {}, {a}, true, {"marker on at sample 4800 (job_a): nothing on air to cut"}},
        {"the same job goes on", {a}, {a}, true, {}},
        {"a new job replaces the old",
         {a},
         {b},
         true,
         {"marker off at sample 4800 (job_a): nothing on air to cut",
          "marker on at sample 4800 (job_b): nothing on air to cut"}},
        {"it stops", {a}, {}, true, {"marker off at sample 4800 (job_a): nothing on air to cut"}},
        {"before any telemetry time", {}, {a}, false, {"marker on (job_a) not cut: no telemetry time yet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness lh;
        OpenSession& s = lh.open();
        session = &s;
        // Markers belong to the current log, so one has to be tuned before the first look at the
        // jobs.
        s.f_.telemetry->logs.tune({recordTunedHz, v1::NFM}, "chn_1");
        if (c.timed) {
            v1::SampleTime t;
            t.set_capture_id("cap_1");
            t.set_sample_index(4800);
            s.f_.telemetry->newestTime = t;
        }
        jobs(c.before);
        // The first look under a log only takes note of the job that is running. A job already
        // there gives no marker; the second look compares with it.
        s.markRecordToggles();
        jobs(c.after);
        s.markRecordToggles();
        std::vector<std::string> markers;
        for (const std::string& line : lh.log->linesOf("record")) {
            if (line.starts_with("marker")) {
                markers.push_back(line);
            }
        }
        EXPECT_EQ(markers, c.lines);
    }
    // No current log forgets what was seen; another key marks nothing by itself.
    SessionHarness lh;
    OpenSession& s = lh.open();
    session = &s;
    jobs({a});
    s.markRecordToggles();
    // Without a log, job_a is not even noted, so it cannot give a marker against a log tuned
    // later.
    EXPECT_FALSE(s.fields().recordMarkSeen);
    s.f_.telemetry->logs.tune({recordTunedHz, v1::NFM}, "chn_1");
    s.markRecordToggles();
    // The key moves to 446'018'750 Hz and the job changes from job_a to job_c. Under one key that
    // would log an off and an on marker, but a new key starts from a fresh look.
    s.f_.telemetry->logs.tune({recordTunedHz + 12'500, v1::NFM}, "chn_1");
    jobs({recordTestJob("job_c", recordTunedHz + 12'500)});
    s.markRecordToggles();
    EXPECT_TRUE(lh.log->linesOf("record").empty());
}

TEST_F(RecordTest, ThePageSwitchRecordsTheChannelWithTheDaemonsSquelch) {
    OpenSession& s = open();
    RecordingChannel page;
    page.frequencyHz = 145'500'000;
    page.mode = v1::NFM;
    RecordingSummary earlier = testing::recording("job_old", 145'500'000);
    // Differs from the tuned channel's 12'500 on purpose, so the width sent shows that it came
    // from the page's earlier recording.
    earlier.bandwidthHz = 16'000;
    page.recordings = {earlier};
    finish(s.setRecording(true, page));
    ASSERT_EQ(fake.jobStarts().size(), 1u);
    EXPECT_EQ(fake.deadlines("StartJob"), std::vector<bool>{false});
    const v1::RecordConfig config = fake.jobStarts()[0].record();
    EXPECT_EQ(config.frequency_hz(), 145'500'000u);
    EXPECT_EQ(config.bandwidth_hz(), 16'000u);
    // The tuned channel has its squelch at -40 dB, but the page records another frequency, so that
    // value must not be sent.
    EXPECT_TRUE(std::isnan(config.squelch_dbfs()));
    EXPECT_EQ(record().back(),
              "job_101 started from the channel page: 145500000 Hz NFM 16000 Hz, auto squelch, gated by squelch");

    // Off while the job is not listed yet agrees with the mirror; on without a daemon only lets go.
    // The tuned channel's switch shows neither, so its state is not logged again.
    finish(s.setRecording(false, page));
    EXPECT_EQ(record().back(), "switch let go of its on click at 145500000 Hz NFM: the job already agrees");
    s.f_.daemon.reset();
    // Another frequency keeps this click apart from those made for 145'500'000 Hz.
    RecordingChannel other = page;
    other.frequencyHz = 7'100'000;
    finish(s.setRecording(true, other));
    EXPECT_EQ(record().back(), "switch let go of its on click at 7100000 Hz NFM: not dialled");
    EXPECT_EQ(s.fields().notice, std::nullopt);
    // Neither the off click nor the one without a daemon started another job.
    EXPECT_EQ(fake.jobStarts().size(), 1u);
}

TEST_F(RecordTest, PlaybackProgressIsAFractionOfTheListedPlayback) {
    struct Case {
        const char* name;
        uint64_t samples;
        uint64_t position;
        std::optional<double> progress;
    };
    // 12'000 of 48'000 samples is 0.25. 60'000 of 48'000 would be 1.25 and is held at 1.0. With no
    // samples there is nothing to divide by, so there is no progress at all.
    const Case cases[] = {
        {"a quarter", 48'000, 12'000, 0.25},
        {"no samples", 0, 0, std::nullopt},
        {"past the end", 48'000, 60'000, 1.0},
    };
    for (const Case& c : cases) {
        SessionHarness lh;
        OpenSession& s = lh.open();
        v1::Playback p;
        p.set_playback_id("pb_1");
        p.set_samples(c.samples);
        p.set_position(c.position);
        MirrorState m;
        m.playbacks.push_back(p);
        s.store(Field::state, s.f_.state, m);
        // Ties the session to the listed playback by its id. That alone gives no progress until a
        // playing URI is set as well.
        s.f_.partPlayback.playbackID = "pb_1";
        EXPECT_EQ(s.playbackProgress(), std::nullopt) << c.name << ": nothing playing";
        s.f_.partPlayback.playingURI = "corv://recordings/job_a/1";
        EXPECT_EQ(s.playbackProgress(), c.progress) << c.name;
        EXPECT_EQ(s.playback()->playback_id(), "pb_1");
    }
}

} // namespace
} // namespace corvane::app
