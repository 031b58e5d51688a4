#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/tests/JobTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using corvane::v1::Job;

// A runner whose stop returns only once every runner of the group has been asked to stop, so
// stops made one after another never get past the first.
struct StopGroup {
    explicit StopGroup(int size) : size(size) {}
    const int size;
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    std::vector<bool> sawAll;
};

class GroupRunner final : public DecodeRunning {
public:
    explicit GroupRunner(std::shared_ptr<StopGroup> group) : group_(std::move(group)) {}
    void stop(const std::string&) override {
        std::unique_lock lock(group_->mutex);
        ++group_->asked;
        group_->changed.notify_all();
        // The bound only keeps a serial stop from hanging the test; it fails then.
        const bool all = group_->changed.wait_for(lock, std::chrono::seconds(20),
                                                  [&] { return group_->asked == group_->size; });
        group_->sawAll.push_back(all);
    }

private:
    const std::shared_ptr<StopGroup> group_;
};

TEST(EndJobsTogether, DeletingAKeyStopsAllItsJobsBeforeWaitingForAny) {
    for (const int count : {1, 2, 10}) {
        SCOPED_TRACE(count);
        JobFixture f;
        const auto group = std::make_shared<StopGroup>(count);
        std::vector<Job> jobs;
        for (int i = 0; i < count; ++i) {
            JobRegistration registration;
            registration.job.mutable_decode()->set_decoder("speech");
            registration.credentialProvider = "openai";
            jobs.push_back(f.jobs->registerJob(std::move(registration), client(),
                                               [](std::stop_token stop, const engine::JobID&) { waitForStop(stop); }));
            ASSERT_TRUE(f.jobs->setDecodeRunner(JobFixture::idOf(jobs.back()), std::make_shared<GroupRunner>(group)));
        }
        f.jobs->endJobs("openai");
        EXPECT_EQ(group->sawAll, std::vector<bool>(static_cast<std::size_t>(count), true));
        for (const Job& job : jobs)
            EXPECT_EQ(f.stateOf(job), v1::FAILED) << job.job_id();
    }
}

} // namespace
} // namespace corvane::server
