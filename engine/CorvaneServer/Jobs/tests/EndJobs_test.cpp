/*
 * Tests what endJobs() does to the jobs that use a provider's key once that key is deleted. Each
 * test registers decode jobs whose work waits for a stop request, attaches runners that record or
 * react to being stopped, calls endJobs() and then compares job states, errors and events. A live
 * job with a runner has that runner stopped first and is marked FAILED afterwards; one still
 * setting up has no runner to stop and just fails. The event stream is opened before endJobs(), so
 * the endings can be read back in order.
 */
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using corvane::v1::Job;

// Every stop of the runners, in order, as "<job id> <reason>".
struct Stops {
    std::mutex mutex;
    std::vector<std::string> seen;
};

// Only records that it was stopped and with which reason; it never touches the job, so every state
// change seen in a test comes from the store.
class FakeRunner final : public DecodeRunning {
public:
    FakeRunner(std::string id, std::shared_ptr<Stops> stops) : id_(std::move(id)), stops_(std::move(stops)) {}
    void stop(const std::string& endedBy) override {
        std::lock_guard lock(stops_->mutex);
        stops_->seen.push_back(id_ + " " + endedBy);
    }

private:
    const std::string id_;
    const std::shared_ptr<Stops> stops_;
};

struct KeyFixture : JobFixture {
    // A decode job using `provider`'s key, with a runner once `running`, else still setting up.
    Job decode(const std::string& provider, bool keep, bool running) {
        JobRegistration registration;
        // An empty provider gives a job that needs no key, so it stands for the jobs a key
        // deletion must leave alone.
        registration.job.mutable_decode()->set_decoder(provider.empty() ? "aprs" : "speech");
        registration.job.mutable_decode()->set_keep(keep);
        registration.keep = keep;
        registration.credentialProvider = provider;
        // The work hands its stop token to waitForStop, so the job stays RUNNING until something
        // ends it.
        const Job job =
            jobs->registerJob(std::move(registration), client(),
                              [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
        if (running) {
            EXPECT_TRUE(jobs->setDecodeRunner(idOf(job), std::make_shared<FakeRunner>(job.job_id(), stops)));
        }
        return job;
    }
    std::vector<std::string> stopped() {
        std::lock_guard lock(stops->mutex);
        return stops->seen;
    }

    // Shared with the runners because this member is destroyed before the JobFixture base; a
    // runner that lives longer still has a valid list to write to.
    std::shared_ptr<Stops> stops = std::make_shared<Stops>();
};

TEST(EndJobs, DeletingAKeyEndsItsLiveJobsInOrderAndNoOthers) {
    KeyFixture f;
    const Job ended = f.decode("openai", false, true);
    // This job used the same key but has already ended, so endJobs() must neither stop its runner
    // nor turn CANCELLED into FAILED.
    f.jobs->finish(JobFixture::idOf(ended), v1::CANCELLED, "cancelled");
    const Job kept = f.decode("openai", true, true);
    // Its provider is empty, so the endJobs("") call below would end it if an empty name matched
    // jobs without a key.
    const Job aprs = f.decode("", false, true);
    const Job settingUp = f.decode("openai", false, false);
    ASSERT_EQ(f.jobs->readKept().size(), 1u);

    engine::ScopedLogCapture log(spdlog::level::info);
    // Only the provider's exact name matches.
    for (const std::string name : {"", "OpenAI", "openai ", "scripted"})
        f.jobs->endJobs(name);
    EXPECT_TRUE(f.stopped().empty());
    for (const Job& job : {kept, aprs, settingUp})
        EXPECT_EQ(f.stateOf(job), v1::RUNNING) << job.job_id();

    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    f.jobs->endJobs("openai");
    // Of the two jobs that end, only the kept one has a runner. The runner is told "cancelled"
    // even though the job itself ends as FAILED.
    EXPECT_EQ(f.stopped(), std::vector<std::string>{kept.job_id() + " cancelled"});
    for (const Job& job : {kept, settingUp}) {
        SCOPED_TRACE(job.job_id());
        const auto now = f.jobs->job(JobFixture::idOf(job));
        EXPECT_EQ(now->state(), v1::FAILED);
        EXPECT_EQ(now->status_detail(), "no openai key is set; add one with corv ai add openai");
        EXPECT_EQ(now->error().code(), "CREDENTIAL_MISSING");
        EXPECT_EQ(now->error().message(), now->status_detail());
        EXPECT_EQ(now->error().target(), job.job_id());
    }
    EXPECT_EQ(f.stateOf(aprs), v1::RUNNING);
    EXPECT_EQ(f.stateOf(ended), v1::CANCELLED);
    // The kept job will not come back at the next start.
    EXPECT_TRUE(f.jobs->readKept().empty());
    std::vector<std::string> ending;
    for (const auto& line : log.lines())
        if (line.message.starts_with("ending "))
            ending.push_back(line.message);
    EXPECT_EQ(ending, (std::vector<std::string>{
                          "ending " + kept.job_id() + ": the openai key it uses was deleted",
                          "ending " + settingUp.job_id() + ": the openai key it uses was deleted"}));
    // The jobs end in registration order.
    std::vector<std::string> failed;
    for (const auto& event : jobEvents(drain(events)))
        if (event.job().state() == v1::FAILED)
            failed.push_back(event.job().job_id());
    EXPECT_EQ(failed, (std::vector<std::string>{kept.job_id(), settingUp.job_id()}));
}

// The job ends only once its decoder has stopped, so watchers never see it FAILED while the decoder
// still runs; a cancel that crosses the stop does not turn the end into CANCELLED, and an end the job
// reached by itself while stopping stays.
TEST(EndJobs, AJobEndsOnlyOnceItsDecoderHasStoppedAndAnEndOfItsOwnStays) {
    const std::string missing = "no openai key is set; add one with corv ai add openai";
    // whileStopping runs inside the runner's stop(), while endJobs() is still under way; code and
    // detail describe the single end expected after it.
    struct Case {
        const char* what;
        std::function<void(JobStore&, const engine::JobID&)> whileStopping;
        std::string code, detail; // of the end
    };
    const std::vector<Case> cases = {
        {"the decoder just stops", [](JobStore&, const engine::JobID&) {}, "CREDENTIAL_MISSING", missing},
        {"a cancel crosses the stop",
         [](JobStore& jobs, const engine::JobID& id) { jobs.finish(id, v1::CANCELLED, "cancelled"); },
         "CREDENTIAL_MISSING", missing},
        {"the decoder fails by itself",
         [](JobStore& jobs, const engine::JobID& id) {
             jobs.finish(id, v1::FAILED, "the decoder exited", "DECODER_FAILED");
         },
         "DECODER_FAILED", "the decoder exited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyFixture f;
        JobRegistration registration;
        registration.job.mutable_decode()->set_decoder("speech");
        registration.credentialProvider = "openai";
        const Job job =
            f.jobs->registerJob(std::move(registration), client(),
                                [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
        const engine::JobID id = JobFixture::idOf(job);
        // Stays empty if the hook never runs, so the comparison with RUNNING also fails when the
        // decoder was not stopped at all.
        std::optional<v1::JobState> seenWhileStopping;
        // The hook calls job() and finish() from inside stop(), so endJobs() must not hold a lock
        // those calls need while it stops a runner. The state is read before whileStopping, which
        // may change it.
        ASSERT_TRUE(f.jobs->setDecodeRunner(id, std::make_shared<StopHook>([&] {
                                                seenWhileStopping = f.jobs->job(id)->state();
                                                c.whileStopping(*f.jobs, id);
                                            })));
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        f.jobs->endJobs("openai");

        EXPECT_EQ(seenWhileStopping, v1::RUNNING) << "the job had ended before its decoder stopped";
        // Collects every state other than RUNNING, so a CANCELLED event followed by a FAILED one
        // would count as two ends and fail the size check.
        std::vector<Job> ends;
        for (const auto& event : jobEvents(drain(events)))
            if (event.job().job_id() == job.job_id() && event.job().state() != v1::RUNNING)
                ends.push_back(event.job());
        ASSERT_EQ(ends.size(), 1u) << "the job ends once";
        EXPECT_EQ(ends[0].state(), v1::FAILED);
        EXPECT_EQ(ends[0].error().code(), c.code);
        EXPECT_EQ(ends[0].status_detail(), c.detail);
        // The stored job must agree with the published event, so no later write may replace the
        // detail after the end was announced.
        EXPECT_EQ(f.jobs->job(id)->status_detail(), c.detail);
    }
}

} // namespace
} // namespace corvane::server
