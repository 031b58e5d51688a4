/*
 * Runs registrations, runner reports, trims, file rewrites and cancels against one store from
 * several threads, then checks what must hold however they interleave. Job bodies run on the
 * store's own threads and call back into it through weak pointers, while the test's threads
 * register or cancel.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/KeptJobsFile.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;

TEST(JobStoreConcurrency, ARunnersFirstReportNeverPrecedesItsRegistration) {
    JobFixture f;
    // Subscribed before the first start, so that the events of each job are seen from its
    // "starting" on.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        const auto job =
            f.start([weak = std::weak_ptr<JobStore>(f.jobs)](std::stop_token, const engine::JobID& id) {
                if (auto store = weak.lock()) {
                    store->setDetail(id, "first report");
                    store->finish(id, corvane::v1::COMPLETED, "done");
                }
            });
        ids.push_back(job.job_id());
    }
    // Finished jobs may be trimmed away meanwhile: the events are the record.
    std::map<std::string, std::vector<std::string>> details;
    // eventually() calls its condition repeatedly and each call drains only new events, so the
    // count and the details have to live outside it and add up.
    std::size_t done = 0;
    ASSERT_TRUE(eventually([&] {
        for (const auto& event : jobEvents(drain(events, 10ms))) {
            details[event.job().job_id()].push_back(event.job().status_detail());
            done += event.job().status_detail() == "done" ? 1 : 0;
        }
        return done == ids.size();
    }));
    for (const auto& id : ids) {
        // The whole list is compared, so order and number both count: a report that overtook its
        // registration would put "first report" ahead of "starting".
        const std::vector<std::string> expected = {"starting", "first report", "done"};
        EXPECT_EQ(details[id], expected) << id;
    }
}

TEST(JobStoreConcurrency, TrimJoinsTheThreadsOfDroppedJobsOutsideTheLock) {
    JobFixture f;
    // Each job finishes itself and lingers a moment on its thread; registrations keep trimming.
    std::vector<std::thread> starters;
    std::atomic<int> started{0};
    for (int t = 0; t < 3; ++t) {
        starters.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                f.start([weak = std::weak_ptr<JobStore>(f.jobs)](std::stop_token, const engine::JobID& id) {
                    if (auto store = weak.lock())
                        store->finish(id, corvane::v1::COMPLETED, "done");
                    std::this_thread::sleep_for(2ms);
                });
                ++started;
            }
        });
    }
    for (auto& starter : starters)
        starter.join();
    // 3 threads of 15 starts each. The starters are joined, so registration is over, but the last
    // jobs may still be running; hence the wait that follows.
    EXPECT_EQ(started, 45);
    ASSERT_TRUE(eventually([&] {
        const auto all = f.jobs->snapshot();
        return std::none_of(all.begin(), all.end(),
                            [](const auto& job) { return job.state() == corvane::v1::RUNNING; });
    }));
    // Jobs that finished after the last registration count until the next one trims.
    f.start(f.obedient());
    // This registration trims the finished jobs to 16 and then adds its own live one: 16 + 1 = 17.
    EXPECT_EQ(f.jobs->snapshot().size(), 17u);
}

TEST(JobStoreConcurrency, RacingRewritesLeaveTheNewerList) {
    JobFixture f;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                f.startDecode(true, [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); });
        });
    }
    for (auto& writer : writers)
        writer.join();
    std::ifstream in(f.jobs->keptJobsPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 4 writers with 5 kept jobs each make 20, all still waiting for a stop. If a rewrite made
    // from an older list landed last, the file would hold fewer.
    EXPECT_EQ(decodeKeptJobs(text).size(), 20u);
}

TEST(JobStoreConcurrency, CancelsAndClientDeparturesRaceTheRunners) {
    JobFixture f;
    const ClientContext leaving = client("cli", "leaving");
    std::vector<corvane::v1::Job> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back(f.start(f.obedient(), leaving));
    // Both threads go for the same 12 jobs, so one job may be asked to stop twice or be found
    // already ended. Each path has to leave it CANCELLED.
    std::thread departure([&] { f.jobs->clientGone(leaving.id); });
    std::thread canceller([&] {
        for (const auto& job : jobs)
            f.jobs->cancel(JobFixture::idOf(job));
    });
    departure.join();
    canceller.join();
    for (const auto& job : jobs)
        EXPECT_EQ(f.stateOf(job), corvane::v1::CANCELLED);
}

} // namespace
} // namespace corvane::server
