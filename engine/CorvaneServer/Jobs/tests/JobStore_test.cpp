/*
 * Checks the life of a job in the store: registration, status reports, ending, trimming,
 * cancelling, a client's departure and the daemon's stop. Most tests start a job through
 * JobFixture, with a body that either obeys its stop or is deaf until a gate opens, and then read
 * the state and detail back from the store. Fake runners record the reason they were stopped with,
 * which tells a client's cancel from a stop of the whole store. Tests with deaf bodies open the
 * gate at the end so that the blocked threads can return.
 */
#include "CorvaneServer/Jobs/JobStore.hpp"

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobTexts.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using corvane::v1::Job;

// A record runner whose stop and teardown the test controls.
class FakeRecordRunner final : public RecordRunning {
public:
    explicit FakeRecordRunner(bool tearsDown) : tearsDown_(tearsDown) {}
    void stop(const std::string& endedBy) override {
        endedBy_ = endedBy;
        // Set after endedBy_ is written: a thread that sees stopped_ as true in tornDown() then
        // sees the text as well.
        stopped_ = true;
    }
    // With tearsDown false this stays false even after stop(), which plays a recorder stuck in its
    // teardown.
    bool tornDown() override { return stopped_ && tearsDown_; }
    std::string endedBy() const { return endedBy_; }

private:
    const bool tearsDown_;
    std::atomic<bool> stopped_{false};
    std::string endedBy_;
};

// A decode runner has no teardown to report, so this one only keeps the reason handed to stop().
class FakeDecodeRunner final : public DecodeRunning {
public:
    void stop(const std::string& endedBy) override { endedBy_ = endedBy; }
    std::string endedBy_;
};

TEST(JobStoreRegistration, ANewJobIsRunningStartingAndAnnouncedByTheDaemon) {
    JobFixture f;
    // The subscription has to come before the start, or the announcement would already be past.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const ClientContext by = client("cli", "registration test");
    const auto before = engine::WallClock::nowNs();
    const Job job = f.start(f.obedient(), by);
    const auto after = engine::WallClock::nowNs();

    EXPECT_TRUE(engine::JobID::fromString(job.job_id()));
    EXPECT_EQ(job.state(), corvane::v1::RUNNING);
    EXPECT_EQ(job.status_detail(), "starting");
    EXPECT_GE(job.created_at_ns(), before);
    EXPECT_LE(job.created_at_ns(), after);
    EXPECT_EQ(job.created_by().client_id(), by.id);
    EXPECT_EQ(job.created_by().kind(), "cli");
    EXPECT_EQ(job.created_by().label(), "registration test");
    EXPECT_TRUE(job.has_monitor());
    EXPECT_FALSE(job.has_error());

    const auto announced = jobEvents(drain(events));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].job().job_id(), job.job_id());
    // The event is caused by the daemon although the job was created by the client: created_by and
    // caused_by are separate identities.
    EXPECT_EQ(announced[0].caused_by().client_id(), "daemon");
    EXPECT_EQ(announced[0].caused_by().kind(), "daemon");
    EXPECT_EQ(announced[0].caused_by().label(), "corvaned");
    EXPECT_EQ(f.jobs->recordingClient(JobFixture::idOf(job)),
              (RecordingClient{by.id, "cli", "registration test"}));
    // An id the store does not know gives an empty client rather than an error.
    EXPECT_EQ(f.jobs->recordingClient(engine::JobID()), RecordingClient{});
}

TEST(JobStoreRegistration, KindsWithoutAStartOperationAreNotImplemented) {
    JobFixture f;
    const struct {
        const char* kind;
        std::function<void()> start;
    } cases[] = {
        {"scan", [&] { f.jobs->startScan({}, client()); }},
        {"monitor", [&] { f.jobs->startMonitor({}, client()); }},
        {"record", [&] { f.jobs->startRecord({}, client()); }},
        {"decode", [&] { f.jobs->startDecode({}, client(), std::nullopt); }},
    };
    // The fixture is built with no kinds set, so each start operation has nothing to call and has
    // to throw. The message names the kind that was asked for.
    for (const auto& c : cases) {
        const auto error = errorOf(c.start);
        ASSERT_TRUE(error) << c.kind;
        EXPECT_EQ(error->code(), "UNIMPLEMENTED") << c.kind;
        EXPECT_EQ(error->message(), std::string("Jobs.StartJob(") + c.kind + ") is not implemented in v0");
    }
    // The refusals leave no half-registered job behind.
    EXPECT_TRUE(f.jobs->snapshot().empty());
}

TEST(JobStoreEnding, AFinishedJobIsFrozen) {
    JobFixture f;
    const auto gate = std::make_shared<Gate>(1);
    // A deaf body never reports anything itself, so each change seen below comes from the test's
    // own calls.
    const Job job = f.start(JobFixture::deaf(gate));
    const auto id = JobFixture::idOf(job);
    // Subscribed after the start, so the "starting" event is not among those counted below.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    f.jobs->setDetail(id, "halfway");
    f.jobs->finish(id, corvane::v1::COMPLETED, "done");
    f.jobs->setDetail(id, "too late");
    f.jobs->finish(id, corvane::v1::FAILED, "too late", "INTERNAL");
    f.jobs->setRecordStatus(id, corvane::v1::DEGRADED, "too late");
    EXPECT_FALSE(f.jobs->setRecordRunner(id, std::make_shared<FakeRecordRunner>(true)));

    const auto announced = jobEvents(drain(events));
    // Six calls, two events: "halfway" and the first finish. The later calls are dropped without
    // an announcement, and the record runner is refused with false.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].job().status_detail(), "halfway");
    EXPECT_EQ(announced[1].job().state(), corvane::v1::COMPLETED);
    EXPECT_EQ(f.jobs->job(id)->status_detail(), "done");
    EXPECT_FALSE(f.jobs->job(id)->has_error());
    EXPECT_FALSE(f.jobs->jobIsLive(id));
    gate->count_down();
}

TEST(JobStoreEnding, ACodeSetsTheErrorAndAThrowingBodyFailsInternal) {
    JobFixture f;
    const auto gate = std::make_shared<Gate>(1);
    const Job coded = f.start(JobFixture::deaf(gate));
    // The fourth argument is the error code. With it the job gets an error whose message repeats
    // the detail and whose target is the job's own id.
    f.jobs->finish(JobFixture::idOf(coded), corvane::v1::FAILED, "no radio", "DEVICE_NOT_FOUND");
    const auto error = f.jobs->job(JobFixture::idOf(coded))->error();
    EXPECT_EQ(error.code(), "DEVICE_NOT_FOUND");
    EXPECT_EQ(error.message(), "no radio");
    EXPECT_EQ(error.target(), coded.job_id());
    gate->count_down();

    const struct {
        const char* name;
        JobStore::JobBody body;
        const char* detail;
    } throwing[] = {
        {"engine error",
         [](std::stop_token, const engine::JobID&) { throw engine::EngineError::deviceIO("gone"); },
         "DEVICE_IO: gone"},
        {"out of memory", [](std::stop_token, const engine::JobID&) { throw std::bad_alloc(); },
         "std::bad_alloc"},
        {"anything else", [](std::stop_token, const engine::JobID&) { throw 42; }, "an unknown exception"},
    };
    // These bodies never call finish(); the store catches what they throw and ends the job. The
    // exception's text becomes the detail, but the code is INTERNAL for all three, even for the
    // engine error that brings its own DEVICE_IO.
    for (const auto& c : throwing) {
        const Job job = f.start(c.body);
        ASSERT_TRUE(f.waitEnded(job)) << c.name;
        const auto ended = *f.jobs->job(JobFixture::idOf(job));
        EXPECT_EQ(ended.state(), corvane::v1::FAILED) << c.name;
        EXPECT_EQ(ended.status_detail(), c.detail) << c.name;
        EXPECT_EQ(ended.error().code(), "INTERNAL") << c.name;
    }
}

TEST(JobStoreEnding, RecordStatusSwitchesBetweenLiveStatesAndFinishesOtherwise) {
    JobFixture f;
    const auto gate = std::make_shared<Gate>(1);
    const Job job = f.start(JobFixture::deaf(gate));
    const auto id = JobFixture::idOf(job);
    // DEGRADED is a live state, so the code passed along is not kept and the job gets no error.
    f.jobs->setRecordStatus(id, corvane::v1::DEGRADED, "dropping", "IGNORED");
    EXPECT_EQ(f.stateOf(job), corvane::v1::DEGRADED);
    EXPECT_FALSE(f.jobs->job(id)->has_error());
    f.jobs->setRecordStatus(id, corvane::v1::RUNNING, "recording");
    EXPECT_EQ(f.stateOf(job), corvane::v1::RUNNING);
    // FAILED is not a live state, so this call ends the job as finish() would, and here the code
    // does become the error.
    f.jobs->setRecordStatus(id, corvane::v1::FAILED, "disk full", "DEVICE_IO");
    EXPECT_EQ(f.stateOf(job), corvane::v1::FAILED);
    EXPECT_EQ(f.jobs->job(id)->error().code(), "DEVICE_IO");
    gate->count_down();
}

TEST(JobStoreTrim, TheOldestFinishedJobsGoAndLiveOnesStay) {
    JobFixture f;
    // One count is enough for all the deaf jobs here: a latch that reaches zero releases everyone
    // waiting on it.
    const auto gate = std::make_shared<Gate>(1);
    std::vector<Job> live;
    live.push_back(f.start(JobFixture::deaf(gate)));
    std::vector<Job> finished;
    for (int i = 0; i < 17; ++i) {
        finished.push_back(f.start([](std::stop_token, const engine::JobID&) {}));
        f.jobs->finish(JobFixture::idOf(finished.back()), corvane::v1::COMPLETED, "done");
    }
    live.push_back(f.start(JobFixture::deaf(gate)));
    // A DEGRADED job counts as live, so the trim has to pass over it just as it does over a
    // RUNNING one.
    f.jobs->setRecordStatus(JobFixture::idOf(live.back()), corvane::v1::DEGRADED, "degraded");
    live.push_back(f.start(JobFixture::deaf(gate)));
    // 17 finished and 3 live so far; the registration trims before it announces.
    EXPECT_EQ(f.jobs->snapshot().size(), 19u);
    const Job newest = f.start(JobFixture::deaf(gate));

    const auto all = f.jobs->snapshot();
    // 16 finished and 4 live. The first finished job has gone and the second is still there, so
    // the trim took exactly the one beyond 16, starting from the oldest.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_FALSE(f.jobs->job(JobFixture::idOf(finished[0])));
    EXPECT_TRUE(f.jobs->job(JobFixture::idOf(finished[1])));
    for (const Job& job : live)
        EXPECT_TRUE(f.jobs->jobIsLive(JobFixture::idOf(job)));
    // The snapshot lists jobs in the order of their registration, and dropping one from the middle
    // does not disturb it.
    EXPECT_EQ(all.front().job_id(), live[0].job_id());
    EXPECT_EQ(all.back().job_id(), newest.job_id());
    // The hub is told to let go of the dropped job's records, and of no other.
    EXPECT_EQ(f.forgottenRecords, std::vector<std::string>{finished[0].job_id()});
    gate->count_down();
}

TEST(JobStoreCancel, AnObedientRunnerEndsItselfAndADeafOneIsOverruled) {
    JobTimings timings = quickTimings();
    JobFixture f(timings);
    const Job obedient = f.start(f.obedient());
    const auto ended = f.jobs->cancel(JobFixture::idOf(obedient));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state(), corvane::v1::CANCELLED);
    // This detail is the runner's own, so cancel() waited for the runner to finish the job and did
    // not write over it.
    EXPECT_EQ(ended->status_detail(), "stopped by its runner");

    const auto gate = std::make_shared<Gate>(1);
    const Job deaf = f.start(JobFixture::deaf(gate));
    const auto start = std::chrono::steady_clock::now();
    const auto overruled = f.jobs->cancel(JobFixture::idOf(deaf));
    // A deaf runner is given the whole overrule time, 300 ms with these timings, before the store
    // ends the job itself with the plain detail "cancelled".
    EXPECT_GE(std::chrono::steady_clock::now() - start, timings.overrule);
    ASSERT_TRUE(overruled);
    EXPECT_EQ(overruled->state(), corvane::v1::CANCELLED);
    EXPECT_EQ(overruled->status_detail(), "cancelled");
    // The overruled runner's later report changes nothing.
    f.jobs->finish(JobFixture::idOf(deaf), corvane::v1::COMPLETED, "late");
    EXPECT_EQ(f.detailOf(deaf), "cancelled");
    gate->count_down();

    // An unknown id gives an empty result, not an exception.
    EXPECT_FALSE(f.jobs->cancel(engine::JobID()));
    // A finished job is answered unchanged.
    EXPECT_EQ(f.jobs->cancel(JobFixture::idOf(obedient))->status_detail(), "stopped by its runner");
}

TEST(JobStoreCancel, TheDefaultOverruleTakesAboutThreeSeconds) {
    // Default timings rather than quickTimings(), because the default itself is under test here.
    JobTimings timings;
    EXPECT_EQ(timings.overrule, 3s);
    // The other bounds far off, so that only a cancel on the wrong path could run to one.
    timings.teardown = 120s;
    timings.stopJoin = 120s;
    JobFixture f(timings);
    const auto gate = std::make_shared<Gate>(1);
    const Job deaf = f.start(JobFixture::deaf(gate));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.jobs->cancel(JobFixture::idOf(deaf))->status_detail(), "cancelled");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 3s);
    // 60 s lies well below the 120 s given to the other bounds, so a cancel that waited for one of
    // those would fail here, while a slow machine still passes.
    EXPECT_LT(waited, 60s); // the runner never ends by itself
    gate->count_down();
}

TEST(JobStoreCancel, RecordJobsKeepTheirOwnEndingDetails) {
    const struct {
        const char* detailBefore;
        corvane::v1::JobState stateBefore;
        const char* detailAfter;
        corvane::v1::JobState stateAfter;
    } cases[] = {
        {"recorded 12.5 s in 2 parts", corvane::v1::RUNNING, "recorded 12.5 s in 2 parts",
         corvane::v1::CANCELLED},
        {"nothing was heard", corvane::v1::RUNNING, "nothing was heard", corvane::v1::CANCELLED},
        {"recording", corvane::v1::RUNNING, "stopped; the recording is complete", corvane::v1::CANCELLED},
        {"recordedwithout a blank", corvane::v1::DEGRADED, "stopped; the recording is complete",
         corvane::v1::CANCELLED},
        {"recorded 3 s", corvane::v1::COMPLETED, "recorded 3 s", corvane::v1::COMPLETED},
    };
    // A detail that is already an ending, "nothing was heard" or one starting with "recorded" and
    // a blank, survives the cancel; others are replaced. "recordedwithout a blank" shows that the
    // blank is part of the test. In the last row the status call itself ends the job, so the
    // cancel leaves COMPLETED in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detailBefore);
        JobFixture f;
        const auto gate = std::make_shared<Gate>(1);
        const Job job = f.start(JobFixture::deaf(gate), client(), true);
        const auto id = JobFixture::idOf(job);
        auto runner = std::make_shared<FakeRecordRunner>(true);
        ASSERT_TRUE(f.jobs->setRecordRunner(id, runner));
        f.jobs->recordStarted(id);
        f.jobs->setRecordStatus(id, c.stateBefore, c.detailBefore);
        const auto ended = f.jobs->cancel(id);
        // This holds for the COMPLETED row too: cancel() reaches a stored runner even when the
        // job's state is already final.
        EXPECT_EQ(runner->endedBy(), "cancelled");
        EXPECT_EQ(ended->status_detail(), c.detailAfter);
        EXPECT_EQ(ended->state(), c.stateAfter);
        gate->count_down();
    }
}

TEST(JobStoreCancel, ARecorderStuckInItsTeardownIsEndedAfterTheBound) {
    JobTimings timings = quickTimings();
    JobFixture f(timings);
    engine::ScopedLogCapture log(spdlog::level::warn);
    const auto gate = std::make_shared<Gate>(1);
    const Job job = f.start(JobFixture::deaf(gate), client(), true);
    // Passing false gives a runner that takes the stop but never reports itself torn down, so only
    // the bound can end the wait.
    ASSERT_TRUE(f.jobs->setRecordRunner(JobFixture::idOf(job), std::make_shared<FakeRecordRunner>(false)));
    f.jobs->recordStarted(JobFixture::idOf(job));
    const auto start = std::chrono::steady_clock::now();
    const auto ended = f.jobs->cancel(JobFixture::idOf(job));
    EXPECT_GE(std::chrono::steady_clock::now() - start, timings.teardown);
    EXPECT_EQ(ended->state(), corvane::v1::CANCELLED);
    // Running into the bound does not change the result: the job gets the same state and detail as
    // after a teardown in time.
    EXPECT_EQ(ended->status_detail(), "stopped; the recording is complete");
    EXPECT_TRUE(
        1u == log.count(job.job_id() +
                        ": the recorder did not finish its teardown within 0.2 s; the job is ended anyway"));
    gate->count_down();
}

TEST(JobStoreCancel, ARecordRunnerForAJobAlreadyEndedIsRefused) {
    JobFixture f;
    const auto gate = std::make_shared<Gate>(1);
    const Job job = f.start(JobFixture::deaf(gate), client(), true);
    f.jobs->cancel(JobFixture::idOf(job));
    auto runner = std::make_shared<FakeRecordRunner>(true);
    EXPECT_FALSE(f.jobs->setRecordRunner(JobFixture::idOf(job), runner));
    // Decode runners are refused for an ended job in the same way as record runners.
    EXPECT_FALSE(f.jobs->setDecodeRunner(JobFixture::idOf(job), std::make_shared<FakeDecodeRunner>()));
    // Nothing was stored: a second cancel does not reach the refused runner.
    f.jobs->cancel(JobFixture::idOf(job));
    EXPECT_EQ(runner->endedBy(), "");
    gate->count_down();
}

TEST(JobStoreCancel, ARecordRunnerOfferedOnceTheStopWasAskedIsRefused) {
    // The cancel finds no runner and waits for the job; the set-up then offers one, as a record
    // job's driver does when the cancel came during its allocation or its squelch.
    JobFixture f;
    std::atomic<int> offered{0};
    std::atomic<bool> taken{false};
    const auto runner = std::make_shared<FakeRecordRunner>(true);
    const Job job = f.start(
        [&, weak = std::weak_ptr<JobStore>(f.jobs)](std::stop_token stop, const engine::JobID& id) {
            waitForStop(stop);
            if (const auto store = weak.lock())
                taken = store->setRecordRunner(id, runner);
            ++offered;
        },
        client(), true);
    const auto cancelled = f.jobs->cancel(JobFixture::idOf(job));
    // offered is raised after taken is written, so once it reads 1 the value of taken is final.
    // The wait also keeps these locals alive until the body, which holds references to them, is
    // done with them.
    ASSERT_TRUE(eventually([&] { return offered == 1; }));
    EXPECT_FALSE(taken) << "a runner stored now would record on with nobody to stop it";
    EXPECT_EQ(cancelled->state(), corvane::v1::CANCELLED);
}

TEST(JobStoreDepartures, AClientsUnkeptLiveJobsAreCancelledAndNothingElse) {
    JobFixture f;
    const ClientContext leaving = client("cli", "leaving");
    const ClientContext staying = client("app", "staying");
    const Job unkept = f.start(f.obedient(), leaving);
    // The third argument is keep: this job belongs to the leaving client as well, but has to
    // outlive it.
    const Job kept = f.start(f.obedient(), leaving, true);
    const Job other = f.start(f.obedient(), staying);
    f.jobs->clientGone(leaving.id);
    // Read straight after clientGone() without waiting, so that call may return only once the
    // cancelled job has ended.
    EXPECT_EQ(f.stateOf(unkept), corvane::v1::CANCELLED);
    EXPECT_EQ(f.stateOf(kept), corvane::v1::RUNNING);
    EXPECT_EQ(f.stateOf(other), corvane::v1::RUNNING);
}

TEST(JobStoreDepartures, TheStopHandsRestartToRunnersAndJoinsEveryThread) {
    JobFixture f;
    const Job decode =
        f.startDecode(true, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
    auto decoder = std::make_shared<FakeDecodeRunner>();
    ASSERT_TRUE(f.jobs->setDecodeRunner(JobFixture::idOf(decode), decoder));
    const Job record =
        f.start([](std::stop_token stop, const engine::JobID&) { waitForStop(stop); }, client(), true);
    auto recorder = std::make_shared<FakeRecordRunner>(true);
    ASSERT_TRUE(f.jobs->setRecordRunner(JobFixture::idOf(record), recorder));
    f.jobs->recordStarted(JobFixture::idOf(record));
    const Job monitor = f.start(f.obedient());

    // Stopping the store hands runners "restart" where a client's cancel hands them "cancelled".
    // The jobs themselves end CANCELLED either way.
    f.jobs->cancelAll();
    EXPECT_EQ(decoder->endedBy_, "restart");
    EXPECT_EQ(recorder->endedBy(), "restart");
    EXPECT_EQ(f.stateOf(decode), corvane::v1::CANCELLED);
    EXPECT_EQ(f.stateOf(monitor), corvane::v1::CANCELLED);
    EXPECT_EQ(f.recordSubscribersFinished, 1);
    // No job starts once the stop has begun.
    const auto refused = errorOf([&] { f.start(f.obedient()); });
    // The refusal is thrown by the registration itself, so the caller gets an error instead of a
    // job that nobody would stop.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "FAILED_PRECONDITION");
}

TEST(JobStoreDepartures, ARunnerThatNeverStopsIsLeftBehindAtTheStop) {
    JobTimings timings = quickTimings();
    JobFixture f(timings);
    engine::ScopedLogCapture log(spdlog::level::warn);
    const auto gate = std::make_shared<Gate>(1);
    const Job deaf = f.start(JobFixture::deaf(gate));
    const auto start = std::chrono::steady_clock::now();
    f.jobs->cancelAll();
    const auto took = std::chrono::steady_clock::now() - start;
    // The two bounds are spent one after the other: 300 ms until the job is overruled, then 300 ms
    // trying to join its thread, at least 600 ms in all.
    EXPECT_GE(took, timings.overrule + timings.stopJoin);
    // The runner never stops by itself: a stop that waited for it would not return at all.
    EXPECT_LT(took, timings.overrule + timings.stopJoin + 30s);
    EXPECT_TRUE(1u == log.count(deaf.job_id() + ": its runner did not stop; the daemon stops without it"));
    // The detached runner ends later and finds the store still there, its job finished.
    gate->count_down();
    f.jobs->finish(JobFixture::idOf(deaf), corvane::v1::COMPLETED, "late");
    // The job was already ended by the stop, so the late report finds it frozen and "cancelled"
    // stays.
    EXPECT_EQ(f.detailOf(deaf), "cancelled");
}

TEST(JobTexts, FrequenciesForStatusDetails) {
    const struct {
        std::uint64_t hz;
        const char* text;
    } cases[] = {
        {0, "0 Hz"},
        {999, "999 Hz"},
        {1'500, "1.500 kHz"},
        {162'550'000, "162.550 MHz"},
        {999'999'999, "1000.000 MHz"},
        {1'000'000'000, "1.000 GHz"},
    };
    // The unit is chosen from the exact value and rounding comes after, so 999,999,999 Hz stays in
    // MHz and reads 1000.000, while one hertz more moves it to GHz. Below 1 kHz the number is
    // printed whole, without decimals.
    for (const auto& c : cases)
        EXPECT_EQ(fmtMHz(c.hz), c.text) << c.hz;
}

} // namespace
} // namespace corvane::server
