// The record kind: StartJob's checks in their order, a recording of a client's channel through the
// drivers on a file radio, the noise-floor squelch, the manifest's gains, and the live clips.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Jobs/BorrowedLeases.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/LiveClips.hpp"
#include "CorvaneServer/Jobs/RecordDrivers.hpp"
#include "CorvaneServer/Jobs/RecordJobs.hpp"
#include "CorvaneServer/Jobs/RecordSources.hpp"
#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace testing;

struct RecordFixture : SessionFixture {
    using AllocatorFor =
        std::function<std::shared_ptr<engine::CaptureAllocator>(std::shared_ptr<SessionStore>)>;

    // Without `allocatorFor` the jobs find no radio; `startThread` starts the recorders' threads.
    explicit RecordFixture(const AllocatorFor& allocatorFor = {}, JobTimings timings = quickTimings(),
                           engine::JThreadStart startThread = {}) {
        JobStoreConfig config;
        config.storeDirectory = dir / "store";
        config.timings = timings;
        config.recordings = std::make_shared<RecordingStore>(dir / "recordings");
        config.kinds.record = recordJobKind(std::move(startThread));
        if (allocatorFor)
            config.allocator = allocatorFor(store);
        jobs = JobStore::create(store, std::move(config));
    }
    ~RecordFixture() { jobs->cancelAll(); }

    // A client's channel on a capture of a file radio, with its id text.
    std::string clientChannel(const engine::ChannelConfig& settings) {
        const auto radio = attachFileRadio("radio.cf32");
        const auto capture = store->createCapture(radio.id, center, rate, client()).id;
        captureID = capture;
        return store->createChannel(capture, settings, client()).channel_id();
    }
    engine::CaptureID captureID;

    corvane::v1::Job start(const corvane::v1::RecordConfig& config) {
        return jobs->startRecord(config, client());
    }
    engine::JobID idOf(const corvane::v1::Job& job) const { return *engine::JobID::fromString(job.job_id()); }
    bool waitEnded(const corvane::v1::Job& job, std::chrono::milliseconds timeout = 20s) const {
        return eventually([&] { return !jobs->jobIsLive(idOf(job)); }, timeout);
    }

    std::shared_ptr<JobStore> jobs;
};

TEST(RecordJobs, StartJobRefusesInTheOrderOfItsChecks) {
    RecordFixture f;
    engine::ChannelConfig squelchOff;
    squelchOff.bandwidthHz = 12'500;
    const auto channel = f.clientChannel(squelchOff);

    struct Case {
        const char* name;
        std::function<void(corvane::v1::RecordConfig&)> set;
        std::string code, message, target;
    };
    const std::vector<Case> cases = {
        {"a later start, before everything",
         [](auto& c) {
             c.set_start_at_ns(1);
             c.set_mode(corvane::v1::RAW_IQ);
             c.set_gate(corvane::v1::SQUELCH);
         },
         "UNIMPLEMENTED", "a recording scheduled for later is not implemented in v0", ""},
        {"a gate on IQ, even with a channel",
         [&](auto& c) {
             c.set_mode(corvane::v1::RAW_IQ);
             c.set_gate(corvane::v1::SQUELCH);
             c.set_channel_id(channel);
         },
         "INVALID_ARGUMENT",
         "a squelch gate needs a channel's squelch, and an IQ recording has no channel; record audio, or "
         "record IQ "
         "continuously",
         ""},
        {"quiet without a gate", [](auto& c) { c.set_stop_after_quiet_ms(-1); }, "INVALID_ARGUMENT",
         "stop-after-quiet needs a squelch gate: without one nothing is watching the squelch", ""},
        {"a negative duration", [](auto& c) { c.set_duration_ms(-1); }, "INVALID_ARGUMENT",
         "a recording's duration cannot be negative; 0 records until cancelled", ""},
        {"a channel that does not parse", [](auto& c) { c.set_channel_id("chan_x"); }, "CHANNEL_NOT_FOUND",
         "", "chan_x"},
        {"a channel that is not there",
         [](auto& c) { c.set_channel_id(engine::ChannelID(engine::ULID()).string()); }, "CHANNEL_NOT_FOUND",
         "", ""},
        {"a gate on a channel whose squelch is off",
         [&](auto& c) {
             c.set_channel_id(channel);
             c.set_gate(corvane::v1::SQUELCH);
             c.set_device_id("radio");
         },
         "FAILED_PRECONDITION", "squelch is off on " + channel + "; set one with corv set squelch", channel},
        {"a malformed device with a channel",
         [&](auto& c) {
             c.set_channel_id(channel);
             c.set_device_id("radio");
         },
         "DEVICE_NOT_FOUND", "", "radio"},
        {"nothing to record", [](auto&) {}, "INVALID_ARGUMENT",
         "a recording needs a frequency, a preset or a channel to record", ""},
        {"a malformed device",
         [](auto& c) {
             c.set_frequency_hz(100'000'000);
             c.set_device_id("radio");
         },
         "DEVICE_NOT_FOUND", "", "radio"},
        {"beyond every radio", [](auto& c) { c.set_frequency_hz(1'000'000'000'001ULL); }, "INVALID_ARGUMENT",
         "a frequency above 1000 GHz is beyond every radio here", ""},
        {"a pre-roll near 4e9 ms",
         [](auto& c) {
             c.set_frequency_hz(100'000'000);
             c.set_gate(corvane::v1::SQUELCH);
             c.set_pre_roll_ms(4'000'000'000U);
         },
         "INVALID_ARGUMENT", "pre-roll and hang are at most 60000 ms", ""},
        {"a hang above a minute",
         [](auto& c) {
             c.set_frequency_hz(100'000'000);
             c.set_hang_ms(60'001);
         },
         "INVALID_ARGUMENT", "pre-roll and hang are at most 60000 ms", ""},
        {"a quiet limit above 10^12 ms",
         [](auto& c) {
             c.set_frequency_hz(100'000'000);
             c.set_gate(corvane::v1::SQUELCH);
             c.set_stop_after_quiet_ms(1'000'000'000'001LL);
         },
         "INVALID_ARGUMENT", "a duration above 10^12 ms is not supported", ""},
    };
    for (const Case& c : cases) {
        corvane::v1::RecordConfig config;
        c.set(config);
        try {
            f.start(config);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            if (!c.message.empty()) {
                EXPECT_EQ(error.message(), c.message) << c.name;
            }
            if (!c.target.empty()) {
                EXPECT_EQ(error.target(), c.target) << c.name;
            }
        }
    }
    EXPECT_TRUE(f.jobs->snapshot().empty()) << "no refused job was registered";
}

TEST(RecordJobs, WithoutARadioTheJobFailsAfterItsStart) {
    RecordFixture f;
    corvane::v1::RecordConfig config;
    config.set_frequency_hz(145'500'000);
    const auto job = f.start(config);
    EXPECT_EQ(job.state(), corvane::v1::RUNNING);
    EXPECT_EQ(job.status_detail(), "starting");
    ASSERT_EQ(job.result_uris_size(), 1);
    EXPECT_EQ(job.result_uris(0), "corv://recordings/" + job.job_id());
    ASSERT_TRUE(f.waitEnded(job));
    const auto ended = f.jobs->job(f.idOf(job));
    EXPECT_EQ(ended->state(), corvane::v1::FAILED);
    EXPECT_EQ(ended->status_detail(), "no radio could be allocated");
    EXPECT_EQ(ended->error().code(), "NO_DEVICE");
}

// The daemon's own allocator, whose answer waits until the test lets it go; its channel leases run
// `beforeRelease`, when set, on the releasing thread before they give the radio back.
class HeldAllocator final : public engine::CaptureAllocator {
public:
    explicit HeldAllocator(std::shared_ptr<SessionStore> store)
        : inner_(SessionCaptureAllocator::create(std::move(store))) {}
    engine::AllocationResult allocate(const engine::AllocationRequest& request,
                                      const engine::JobID& job) override {
        engine::AllocationResult result = inner_->allocate(request, job);
        if (onGrant)
            onGrant();
        granted.count_down();
        held.wait();
        if (const auto* lease = std::get_if<std::shared_ptr<engine::ChannelLease>>(&result);
            lease && *lease && beforeRelease)
            return std::make_shared<Lease>(*lease, beforeRelease);
        return result;
    }

    std::function<void()> onGrant;       // set before the job starts
    std::function<void()> beforeRelease; // set before the job starts
    std::latch granted{1};
    std::latch held{1};

private:
    class Lease final : public engine::ChannelLease {
    public:
        Lease(std::shared_ptr<engine::ChannelLease> inner, std::function<void()> hold)
            : inner_(std::move(inner)), hold_(std::move(hold)) {}
        engine::ChannelID channelID() const override { return inner_->channelID(); }
        engine::CaptureID captureID() const override { return inner_->captureID(); }
        std::shared_ptr<engine::ChannelEngine> engine() const override { return inner_->engine(); }
        void release() override {
            std::call_once(once_, hold_);
            inner_->release();
        }

    private:
        const std::shared_ptr<engine::ChannelLease> inner_;
        const std::function<void()> hold_;
        std::once_flag once_;
    };

    const std::shared_ptr<engine::CaptureAllocator> inner_;
};

// A file radio whose allocator holds its answer until the test lets it go.
struct HeldRadioFixture {
    // overrule: how long a cancel waits for the set-up to end the job itself.
    explicit HeldRadioFixture(std::chrono::milliseconds overrule = quickTimings().overrule)
        : f(
              [this](std::shared_ptr<SessionStore> store) {
                  allocator = std::make_shared<HeldAllocator>(std::move(store));
                  return allocator;
              },
              withOverrule(overrule)) {
        f.attachFileRadio("radio.cf32");
    }
    static JobTimings withOverrule(std::chrono::milliseconds overrule) {
        JobTimings timings = quickTimings();
        timings.overrule = overrule;
        return timings;
    }

    std::shared_ptr<HeldAllocator> allocator; // made by f's store
    RecordFixture f;
};

// The record jobs whose set-up a cancel can meet, each on the file radio's centre.
struct SetUpCase {
    std::string name;
    corvane::v1::RecordConfig config;
};
std::vector<SetUpCase> setUpCases() {
    std::vector<SetUpCase> cases(3);
    cases[0].name = "continuous audio";
    cases[1].name = "squelch-gated audio, its floor still to measure";
    cases[1].config.set_gate(corvane::v1::SQUELCH);
    cases[2].name = "raw IQ";
    cases[2].config.set_mode(corvane::v1::RAW_IQ);
    for (SetUpCase& c : cases)
        c.config.set_frequency_hz(SessionFixture::center);
    return cases;
}

TEST(RecordJobs, ACancelWhileTheRadioIsBeingSetUpLeavesNothingRecording) {
    for (const SetUpCase& c : setUpCases()) {
        SCOPED_TRACE(c.name);
        // A cancel that gave up waiting would end the job long before the checks, its recorder going on.
        HeldRadioFixture radio(2s);
        RecordFixture& f = radio.f;
        HeldAllocator& allocator = *radio.allocator;
        const auto job = f.start(c.config);
        allocator.granted.wait();
        std::optional<corvane::v1::Job> cancelled;
        std::thread cancel([&] { cancelled = f.jobs->cancel(f.idOf(job)); });
        // Most often the cancel waits for the job by now; whichever came first, nothing may record on.
        std::this_thread::sleep_for(100ms);
        allocator.held.count_down();
        cancel.join();
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(cancelled->state(), corvane::v1::CANCELLED) << cancelled->status_detail();
        EXPECT_TRUE(eventually(
            [&] {
                const auto state = f.store->snapshot(EventScopeFilter::daemon());
                return state.channels_size() == 0 && state.captures_size() == 0;
            },
            5s))
            << "the job's channel and capture are given back";
        const auto manifest = f.jobs->recordings()->manifest(job.job_id());
        // Either nothing was kept, or a recording the cancel found already started was closed by it.
        EXPECT_TRUE(!manifest || manifest->endedBy == "cancelled") << "the recording is still open";
    }
}

TEST(RecordJobs, TheSetUpStopsWhereTheStopFindsItAndGivesTheRadioBack) {
    for (const SetUpCase& c : setUpCases()) {
        SCOPED_TRACE(c.name);
        HeldRadioFixture radio;
        RecordFixture& f = radio.f;
        HeldAllocator& allocator = *radio.allocator;
        // The job's stop is asked while its radio is being granted.
        std::stop_source stop;
        allocator.onGrant = [&] { stop.request_stop(); };
        allocator.held.count_down();
        JobRegistration registration;
        registration.keep = true;
        *registration.job.mutable_record() = c.config;
        const auto job =
            f.jobs->registerJob(std::move(registration), client(),
                                [](std::stop_token until, const engine::JobID&) { waitForStop(until); });
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        const auto id = f.idOf(job);
        if (c.config.mode() == corvane::v1::RAW_IQ)
            runIQRecord(*f.jobs, id, c.config, std::nullopt, stop.get_token());
        else
            runAudioRecord(*f.jobs, id, c.config, std::nullopt, stop.get_token());

        const auto ended = f.jobs->job(id);
        EXPECT_EQ(ended->state(), corvane::v1::CANCELLED) << ended->status_detail();
        EXPECT_EQ(ended->status_detail(), "cancelled");
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.channels_size(), 0);
        EXPECT_EQ(state.captures_size(), 0);
        for (const auto& event : jobEvents(drain(events)))
            EXPECT_NE(event.job().status_detail(), "measuring the noise floor") << "measured after the stop";
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::path(f.dir.path()) / "recordings" / job.job_id()))
            << "a recording was begun";
    }
}

TEST(RecordJobs, ARecorderMadeReadyAfterTheCancelIsNeverStarted) {
    for (const SetUpCase& c : setUpCases()) {
        SCOPED_TRACE(c.name);
        // The cancel waits for the set-up to end the job, however long its floor takes to measure.
        HeldRadioFixture radio(20s);
        RecordFixture& f = radio.f;
        HeldAllocator& allocator = *radio.allocator;
        // The driver is not told of the stop, as when the cancel comes after its last look; the job's
        // own stop is watched to know when the cancel has asked it.
        std::mutex mutex;
        std::optional<std::stop_token> asked;
        JobRegistration registration;
        registration.keep = true;
        *registration.job.mutable_record() = c.config;
        const auto job =
            f.jobs->registerJob(std::move(registration), client(),
                                [&, config = c.config, jobs = std::weak_ptr<JobStore>(f.jobs)](
                                    std::stop_token stop, const engine::JobID& id) {
                                    {
                                        std::lock_guard lock(mutex);
                                        asked = stop;
                                    }
                                    const auto owner = jobs.lock();
                                    if (config.mode() == corvane::v1::RAW_IQ)
                                        runIQRecord(*owner, id, config, std::nullopt, std::stop_token());
                                    else
                                        runAudioRecord(*owner, id, config, std::nullopt, std::stop_token());
                                });
        allocator.granted.wait();
        std::optional<corvane::v1::Job> cancelled;
        std::thread cancel([&] { cancelled = f.jobs->cancel(f.idOf(job)); });
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return asked && asked->stop_requested();
        }));
        allocator.held.count_down();
        cancel.join();
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(cancelled->state(), corvane::v1::CANCELLED) << cancelled->status_detail();
        EXPECT_EQ(cancelled->status_detail(), "cancelled");
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.channels_size(), 0);
        EXPECT_EQ(state.captures_size(), 0);
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::path(f.dir.path()) / "recordings" / job.job_id()))
            << "the unstarted recording is removed";
    }
}

// Once the job has ended: FAILED with `detail` and INTERNAL, its radio given back and no recording
// left, since none ever started.
void expectUnstartedAndFailed(const RecordFixture& f, const corvane::v1::Job& job,
                              const std::string& detail) {
    ASSERT_TRUE(f.waitEnded(job));
    const auto ended = f.jobs->job(f.idOf(job));
    EXPECT_EQ(ended->state(), corvane::v1::FAILED) << ended->status_detail();
    EXPECT_EQ(ended->status_detail(), detail);
    EXPECT_EQ(ended->error().code(), "INTERNAL");
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    EXPECT_EQ(state.channels_size(), 0) << "the job's channel is given back";
    EXPECT_EQ(state.captures_size(), 0) << "the job's capture is given back";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f.dir.path()) / "recordings" / job.job_id()))
        << "the recording that never started is left on disk";
}

// A process at its thread limit, or out of memory for a thread's state, when the recorder is to start:
// the job fails in words that say so, with its radio given back and nothing on disk, and the next job
// takes the radio and records.
TEST(RecordJobs, ARecorderWhoseThreadCannotStartGivesTheRadioBackAndFails) {
    const std::vector<SetUpCase> kinds = setUpCases();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The two refusals take turns over the kinds.
        const bool outOfMemory = i % 2 == 1;
        SCOPED_TRACE(kinds[i].name + (outOfMemory ? ", out of memory" : ", at the thread limit"));
        RecordFixture f(
            [](std::shared_ptr<SessionStore> store) {
                return SessionCaptureAllocator::create(std::move(store));
            },
            quickTimings(),
            testing::threadLimitAt(1, outOfMemory ? testing::Refusal::outOfMemory
                                                  : testing::Refusal::threadLimit));
        f.attachFileRadio("radio.cf32");
        const auto job = f.start(kinds[i].config);
        expectUnstartedAndFailed(
            f, job,
            "the recorder's thread could not start: " +
                (outOfMemory ? std::string(std::bad_alloc().what()) : std::string(std::strerror(EAGAIN))));

        // The next job's recorder starts: it takes the radio and records to its end.
        corvane::v1::RecordConfig next = kinds[i].config;
        next.set_duration_ms(200);
        const auto second = f.start(next);
        ASSERT_TRUE(f.waitEnded(second));
        const auto recorded = f.jobs->job(f.idOf(second));
        EXPECT_EQ(recorded->state(), corvane::v1::COMPLETED) << recorded->status_detail();
    }
}

// A cancel that crosses a recorder whose thread could not start, while the start is under way or
// while the unstarted recorder is torn down (its radio given back, its directory deleted): the job
// ends with the failure's words whoever comes first, never as a recording that was stopped and is
// complete.
TEST(RecordJobs, ACancelCrossingARecorderThatCouldNotStartEndsTheJobWithTheFailure) {
    enum class Cancel { duringTheStart, duringTheTeardown, outlastedByTheTeardown };
    const std::vector<std::pair<const char*, Cancel>> cases{
        {"while the start is under way", Cancel::duringTheStart},
        {"while the recorder is torn down", Cancel::duringTheTeardown},
        {"giving up waiting for that teardown", Cancel::outlastedByTheTeardown},
    };
    const std::string failure =
        "the recorder's thread could not start: " + std::string(std::strerror(EAGAIN));
    for (const auto& [name, when] : cases) {
        SCOPED_TRACE(name);
        // Long enough for the teardown, however slow the machine, unless the cancel is to give up.
        HeldRadioFixture radio(when == Cancel::outlastedByTheTeardown ? quickTimings().overrule : 20s);
        RecordFixture& f = radio.f;
        HeldAllocator& allocator = *radio.allocator;
        allocator.held.count_down();
        // The job's own stop, which the cancel asks for, lets the start or the teardown go on.
        std::mutex mutex;
        std::stop_token jobStop;
        const auto waitForCancel = [&] {
            std::stop_token stop;
            {
                std::lock_guard lock(mutex);
                stop = jobStop;
            }
            waitForStop(stop);
        };
        std::latch starting{1};
        std::latch releasing{1};
        std::latch cancelReturned{1};
        allocator.beforeRelease = [&] {
            releasing.count_down();
            if (when == Cancel::duringTheTeardown)
                waitForCancel();
            else if (when == Cancel::outlastedByTheTeardown)
                cancelReturned.wait();
        };
        const engine::JThreadStart refusing = [&](std::function<void(std::stop_token)>) -> std::jthread {
            starting.count_down();
            if (when == Cancel::duringTheStart)
                waitForCancel();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        corvane::v1::RecordConfig config;
        config.set_frequency_hz(SessionFixture::center);
        JobRegistration registration;
        registration.keep = true;
        *registration.job.mutable_record() = config;
        const auto job = f.jobs->registerJob(
            std::move(registration), client(),
            [&, jobs = std::weak_ptr<JobStore>(f.jobs)](std::stop_token stop, const engine::JobID& id) {
                {
                    std::lock_guard lock(mutex);
                    jobStop = stop;
                }
                runAudioRecord(*jobs.lock(), id, config, std::nullopt, stop, refusing);
            });
        if (when == Cancel::duringTheStart)
            starting.wait();
        else
            releasing.wait();
        const auto cancelled = f.jobs->cancel(f.idOf(job));
        cancelReturned.count_down();
        ASSERT_TRUE(cancelled);
        if (when == Cancel::outlastedByTheTeardown) {
            // Answered as it stands: still to end with the failure once the teardown is over.
            EXPECT_EQ(cancelled->state(), corvane::v1::RUNNING) << cancelled->status_detail();
        } else {
            EXPECT_EQ(cancelled->state(), corvane::v1::FAILED) << cancelled->status_detail();
            EXPECT_EQ(cancelled->status_detail(), failure);
        }
        expectUnstartedAndFailed(f, job, failure);
    }
}

TEST(RecordJobs, AClientsChannelIsRecordedAsItIsAndOutlivesTheJob) {
    RecordFixture f;
    engine::ChannelConfig settings;
    settings.offsetHz = 20'000;
    settings.bandwidthHz = 12'500;
    settings.mode = engine::DemodMode::am;
    settings.squelchDB = -50;
    const auto channel = f.clientChannel(settings);
    const auto channelID = *engine::ChannelID::fromString(channel);

    corvane::v1::RecordConfig config;
    config.set_channel_id(channel);
    config.set_duration_ms(1000);
    config.set_squelch_dbfs(-10);      // ignored for a client's channel
    config.set_mode(corvane::v1::NFM); // ignored too
    const auto job = f.start(config);
    ASSERT_TRUE(f.waitEnded(job));
    const auto ended = f.jobs->job(f.idOf(job));
    EXPECT_EQ(ended->state(), corvane::v1::COMPLETED) << ended->status_detail();
    EXPECT_TRUE(ended->status_detail().starts_with("recorded 1 s in 1 part, ")) << ended->status_detail();

    const auto manifest = f.jobs->recordings()->manifest(job.job_id());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->mode, "AM");
    EXPECT_EQ(manifest->frequencyHz, SessionFixture::center + 20'000);
    EXPECT_EQ(manifest->bandwidthHz, 12'500u);
    EXPECT_EQ(manifest->squelchDbfs, -50);
    EXPECT_EQ(manifest->endedBy, "duration");
    EXPECT_EQ(manifest->kind, "audio");
    EXPECT_FALSE(manifest->gate);
    EXPECT_EQ(manifest->partMs, 0);
    ASSERT_EQ(manifest->parts.size(), 1u);

    const auto engine = f.store->channelEngine(channelID);
    ASSERT_TRUE(engine) << "the channel exists after the job";
    EXPECT_EQ(engine->config().squelchDB, -50);
    EXPECT_EQ(engine->config().mode, engine::DemodMode::am);
}

TEST(RecordJobs, IQOfAClientsChannelTakesTheWholeCapture) {
    RecordFixture f;
    engine::ChannelConfig settings;
    settings.offsetHz = 20'000;
    settings.bandwidthHz = 12'500;
    const auto channel = f.clientChannel(settings);
    corvane::v1::RecordConfig config;
    config.set_channel_id(channel);
    config.set_mode(corvane::v1::RAW_IQ);
    config.set_duration_ms(500);
    const auto job = f.start(config);
    ASSERT_TRUE(f.waitEnded(job));
    const auto manifest = f.jobs->recordings()->manifest(job.job_id());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->kind, "iq");
    EXPECT_EQ(manifest->mode, "");
    EXPECT_EQ(manifest->bandwidthHz, 0u);
    EXPECT_EQ(manifest->frequencyHz, SessionFixture::center);
    EXPECT_EQ(manifest->sampleRate, SessionFixture::rate);
    EXPECT_EQ(manifest->partMs, 60000);
    ASSERT_EQ(manifest->parts.size(), 1u);
    EXPECT_EQ(manifest->parts[0].bytes, manifest->parts[0].samples * 8);
    EXPECT_TRUE(f.store->captureEngine(f.captureID)) << "the borrowed capture stays";
}

// ---- The noise floor ----

// A channel engine whose telemetry the test publishes.
class TelemetryChannel final : public engine::ChannelEngine {
public:
    engine::ChannelID id() const override { return id_; }
    engine::CaptureID captureID() const override { return capture_; }
    engine::ChannelConfig config() override { return {}; }
    engine::ChannelState state() override { return engine::ChannelState::active; }
    std::uint32_t audioRate() const override { return 48'000; }
    void update(const engine::ChannelConfig&) override {}
    void attach(std::shared_ptr<engine::AudioSink>) override {}
    void detach(const engine::SinkID&) override {}
    std::vector<std::shared_ptr<engine::AudioSink>> sinks() override { return {}; }
    void captureMoved(std::uint64_t) override {}
    engine::ChannelTelemetrySubscription telemetrySubscription() override {
        auto subscription = hub.subscribe();
        subscribed.count_down();
        return subscription;
    }
    std::int64_t telemetryDropped() const override { return 0; }

    engine::TelemetryHub hub;
    std::latch subscribed{1};

private:
    engine::ChannelID id_{engine::ULID()};
    engine::CaptureID capture_{engine::ULID()};
};

TEST(RecordJobs, AutoSquelchTakesTheUpperMedianFloorPlusTen) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> readings; // power, SNR
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"floors of -80", {{-60, 20}, {-60, 20}, {-60, 20}, {-60, 20}, {-60, 20}, {-10, 1}}, -70},
        {"no SNR: the levels", {{-71, nan}, {-69, nan}, {-70, nan}}, -60},
        {"four floors, the upper median", {{-70, 20}, {-60, 20}, {-65, 20}, {-50, 20}}, -70},
        {"not measured", {{nan, nan}}, std::nullopt},
        {"no telemetry at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto engine = std::make_shared<TelemetryChannel>();
        BorrowedChannelLease lease(engine->id(), engine->captureID(), engine);
        // The readings, then the end of the telemetry, so that a window far longer than any delay in
        // publishing them ends with them.
        std::thread publisher([&] {
            engine->subscribed.wait();
            for (const auto& [power, snr] : c.readings) {
                engine::ChannelMeterTelemetry meter;
                meter.powerDBFS = power;
                meter.snrDB = snr;
                engine->hub.publish(meter);
            }
            engine->hub.finishAll();
        });
        const auto level = autoSquelch(lease, 120s);
        publisher.join();
        EXPECT_EQ(level, c.expected) << c.name;
    }

    // A silent channel whose telemetry goes on is given up at the window's end, not waited on for ever.
    auto engine = std::make_shared<TelemetryChannel>();
    BorrowedChannelLease lease(engine->id(), engine->captureID(), engine);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(autoSquelch(lease, 300ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST(RecordJobs, GainInfoListsTheFixedGainsInOrderAndClipSizesFollowTheCap) {
    engine::CaptureSnapshot snapshot;
    snapshot.gains = {{"LNA", engine::GainValue::db(20)},
                      {"MIX", engine::GainValue::automatic()},
                      {"VGA", engine::GainValue::db(-3.5)}};
    EXPECT_EQ(gainInfo(snapshot), (std::vector<RecordingGain>{{"LNA", 20}, {"VGA", -3.5}}));

    EXPECT_EQ(clipSizes(16'000, 1'000'000), (ClipSizes{1562, 100'000}));
    EXPECT_EQ(clipSizes(16'000, 100'000), (ClipSizes{1000, 10'000}));
    EXPECT_EQ(clipSizes(0, 100'000), (ClipSizes{0, 10'000}));
    EXPECT_EQ(clipSizes(16'000, 5), (ClipSizes{1000, 1}));
}

// ---- Live clips ----

// A recorder that tears down when stopped, after `delay`.
class StubRecorder final : public RecordRunning {
public:
    explicit StubRecorder(std::chrono::milliseconds delay) : delay_(delay) {}
    void stop(const std::string& endedBy) override {
        reason = endedBy;
        stoppedAt_ = std::chrono::steady_clock::now();
        stopped_ = true;
    }
    bool tornDown() override { return stopped_ && std::chrono::steady_clock::now() - stoppedAt_ >= delay_; }
    std::string reason;

private:
    const std::chrono::milliseconds delay_;
    std::atomic<bool> stopped_{false};
    std::chrono::steady_clock::time_point stoppedAt_;
};

struct ClipsFixture {
    engine::testing::TempDir root;
    std::string jobID = newJobID();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>(root.path());
    std::shared_ptr<PartWriter> writer;
    std::shared_ptr<StubRecorder> recorder;
    std::shared_ptr<LiveClips::Gone> gone = std::make_shared<LiveClips::Gone>();
    std::shared_ptr<LiveClips> clips;

    explicit ClipsFixture(bool keep, std::chrono::milliseconds teardown = 0ms,
                          std::chrono::milliseconds bound = 10s, std::chrono::milliseconds patience = 190ms) {
        useUTC();
        writer = std::make_shared<PartWriter>(root.path() + "/" + jobID, audioManifest(jobID),
                                              "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6", 162'550'000);
        recorder = std::make_shared<StubRecorder>(teardown);
        LiveClips::Timings timings;
        timings.retry = 10ms;
        timings.patience = patience;
        timings.teardown = bound;
        clips = std::make_shared<LiveClips>(jobID, recorder, nullptr, writer, store, keep, gone, timings);
    }
};

TEST(LiveClips, LocateAnswersFoundMissedOrGivesUp) {
    // Not yet, and given up after the patience.
    {
        ClipsFixture brief(true);
        brief.writer->openPart(0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(brief.clips->locate(20'000, 0));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
    }

    // The waits below end early, against a patience that running out cannot pass for that.
    ClipsFixture f(true, 0ms, 10s, 120s);
    std::vector<float> audio(4800, 0.5f);
    // The first part: an opening over [1000, 5000), closed.
    f.writer->openPart(0);
    f.writer->noteSquelch(true, 1000);
    f.writer->append(std::span<const float>(audio));
    f.writer->noteSquelch(false, 5000);
    f.writer->closePart(240'000);
    EXPECT_EQ(f.clips->locate(1200, 0), (LiveClips::Located{"corv://recordings/" + f.jobID + "/1", 1}));

    // The second part open without an opening yet: an opening that comes while locate waits is found.
    f.writer->openPart(480'000);
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        f.writer->noteSquelch(true, 500'000);
    });
    EXPECT_EQ(f.clips->locate(500'000, 0), (LiveClips::Located{"corv://recordings/" + f.jobID + "/2", 1}));
    opener.join();

    // The stop ends the wait at once.
    f.writer->noteSquelch(false, 600'000);
    f.writer->closePart(700'000);
    f.gone->flag.store(true);
    const auto gaveUp = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.clips->locate(800'000, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - gaveUp, 60s);

    f.writer->finish("cancelled", 700'000);
    EXPECT_FALSE(f.clips->locate(900'000, 0)) << "a finished writer never holds it";
}

TEST(LiveClips, StoppingRemovesTheClipsOfAnUnkeptJobOnly) {
    {
        engine::ScopedLogCapture log(spdlog::level::info);
        ClipsFixture f(false);
        f.clips->stop("decode ended");
        EXPECT_EQ(f.recorder->reason, "decode ended");
        EXPECT_TRUE(f.gone->flag.load());
        EXPECT_FALSE(std::filesystem::exists(f.root.path() + "/" + f.jobID));
        EXPECT_EQ(log.count("bytes, asked by the decode job, which was not kept"), 1u);
    }
    {
        ClipsFixture f(true);
        f.clips->stop("decode ended");
        EXPECT_TRUE(f.store->manifest(f.jobID)) << "a kept job's clips stay";
    }
    {
        engine::ScopedLogCapture log(spdlog::level::warn);
        ClipsFixture f(true, 120s, 100ms); // a teardown that does not end within the bound
        const auto started = std::chrono::steady_clock::now();
        f.clips->stop("decode ended");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
        EXPECT_EQ(log.count("the clip recorder did not finish its teardown"), 1u);
    }
}

// An IQ recording's ring holds a second at its rate, so the recorder's stall while it syncs a
// closed part's files to disk costs no samples; the slowest rates keep the ring's usual eight slots
// and the fastest stop at the memory bound.
TEST(RecordIQRing, HoldsASecondAtTheRateWithinItsBounds) {
    const struct {
        std::uint64_t rateHz;
        std::int64_t slots;
    } cases[] = {{0, 8}, {48'000, 8}, {240'000, 15}, {1'000'000, 62}, {2'400'000, 147}, {20'000'000, 256}};
    for (const auto& c : cases) {
        const std::int64_t slots = iqRecordRingSlots(c.rateHz);
        EXPECT_EQ(slots, c.slots) << c.rateHz;
        if (slots > 8 && slots < iqRecordMaxSlots) {
            EXPECT_GE(static_cast<std::uint64_t>(slots * iqRecordSlotBytes / 8), c.rateHz) << c.rateHz;
        }
    }
}

// An audio recording's ring holds what the capture's own ring holds at its rate, and at least a
// second; the slowest captures stop at the memory bound.
TEST(RecordAudioRing, HoldsWhatTheCapturesRingHoldsAndASecond) {
    const struct {
        std::uint64_t captureHz;
        std::uint32_t audioHz;
        std::int64_t samples;
    } cases[] = {
        {240'000, 48'000, 209'716},  // 4.37 s, the capture ring's span
        {240'000, 16'000, 69'906},   // the same span at a lower audio rate
        {1'000'000, 48'000, 50'332}, // 1.05 s
        {2'400'000, 48'000, 48'000}, // a second: the capture ring holds 0.44 s
        {2'400'000, 8'000, 32'768},  // never less than a bulk stream's ring
        {48'000, 48'000, 1 << 19},   // 21.8 s asked, the memory bound given
        {0, 0, 1 << 19},             // rates of 0 are taken as 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.captureHz << " Hz capture, " << c.audioHz << " Hz audio");
        EXPECT_EQ(audioRecordRingSamples(c.captureHz, c.audioHz), c.samples);
    }
}

// The recorder's thread held up (a part's files syncing, or no core for it) while the capture's
// thread catches up with all its ring kept: the recording's source still has every sample of it.
TEST(RecordAudioRing, ARecorderHeldUpWhileTheCaptureCatchesUpLosesNoAudio) {
    for (const std::uint64_t captureHz : {240'000ULL, 2'400'000ULL}) {
        SCOPED_TRACE(captureHz);
        auto channel = std::make_shared<FakeChannel>();
        auto source = channelRecordSource(std::make_shared<FakeLease>(channel), nullptr, captureHz, 48'000);
        source->open();
        ASSERT_EQ(channel->sinks().size(), 1u);
        const auto sink = channel->sinks().front();
        // The capture ring's span or a second, whichever is longer, in 10 ms blocks of audio.
        const std::uint64_t ringCapture =
            engine::CaptureDSPCore::blockSize * engine::CaptureDSPCore::ringSlots;
        const std::uint64_t heldCapture = std::max(ringCapture, captureHz);
        const std::uint64_t blockCapture = captureHz / 100;
        std::vector<float> block(480, 0.25f);
        std::uint64_t at = 0;
        for (; at + blockCapture <= heldCapture; at += blockCapture) {
            sink->write(engine::SampleBuffer{block.data(), static_cast<std::ptrdiff_t>(block.size()),
                                             engine::SampleFormat::f32},
                        engine::SampleTime{channel->captureID(), at});
        }
        RecordSource::Frame frame;
        std::uint64_t taken = 0, dropped = 0, next = 0;
        bool contiguous = true;
        while (source->next(frame)) {
            contiguous = contiguous && frame.sampleStart == next;
            next = frame.sampleStart + frame.sampleCount;
            taken += frame.sampleCount;
            dropped += frame.droppedSamples;
        }
        EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(taken, at);
        EXPECT_TRUE(contiguous);
        source->close();
    }
}

} // namespace
} // namespace corvane::server
