#pragma once

// What the job store's tests share: a store over a real session, test kinds registered through the
// store's own registration, runners that obey, ignore or throw, and readers of job events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server::testing {

using namespace std::chrono_literals;

// Waits that tests need not sit through.
inline JobTimings quickTimings() {
    JobTimings timings;
    timings.overrule = 300ms;
    timings.teardown = 200ms;
    timings.stopJoin = 300ms;
    timings.resumeDeadline = 2s;
    timings.resumePoll = 20ms;
    return timings;
}

// A latch a runner waits on whatever its stop token says; count_down() opens it.
using Gate = std::latch;

// Blocks until the job is asked to stop.
inline void waitForStop(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
}

struct JobFixture : SessionFixture {
    explicit JobFixture(JobTimings timings = quickTimings(), JobKinds kinds = {}) {
        JobStoreConfig config;
        config.storeDirectory = dir / "store";
        config.timings = timings;
        config.kinds = std::move(kinds);
        config.finishRecordSubscribers = [this] { ++recordSubscribersFinished; };
        config.forgetRecords = [this](const std::string& jobID) {
            std::lock_guard lock(forgottenMutex);
            forgottenRecords.push_back(jobID);
        };
        jobs = JobStore::create(store, std::move(config));
    }
    ~JobFixture() {
        if (jobs)
            jobs->cancelAll();
    }

    // A monitor-kind job of `by` running `body`.
    corvane::v1::Job start(JobStore::JobBody body, const ClientContext& by = client(), bool keep = false) {
        JobRegistration registration;
        registration.job.mutable_monitor()->set_duration_ms(1000);
        registration.keep = keep;
        return jobs->registerJob(std::move(registration), by, std::move(body));
    }
    // A decode-kind job, kept or not.
    corvane::v1::Job startDecode(bool keep, JobStore::JobBody body, const ClientContext& by = client()) {
        JobRegistration registration;
        registration.job.mutable_decode()->set_decoder("aprs");
        registration.job.mutable_decode()->set_keep(keep);
        registration.keep = keep;
        return jobs->registerJob(std::move(registration), by, std::move(body));
    }
    // A runner that ends its job itself once asked to stop, as scans and monitors do.
    JobStore::JobBody obedient() {
        return [weak = std::weak_ptr<JobStore>(jobs)](std::stop_token stop, const engine::JobID& id) {
            waitForStop(stop);
            if (auto store = weak.lock())
                store->finish(id, corvane::v1::CANCELLED, "stopped by its runner");
        };
    }
    // A runner deaf to its stop until the gate opens.
    static JobStore::JobBody deaf(const std::shared_ptr<Gate>& gate) {
        return [gate](std::stop_token, const engine::JobID&) { gate->wait(); };
    }

    static engine::JobID idOf(const corvane::v1::Job& job) {
        return *engine::JobID::fromString(job.job_id());
    }
    corvane::v1::JobState stateOf(const corvane::v1::Job& job) const { return jobs->job(idOf(job))->state(); }
    std::string detailOf(const corvane::v1::Job& job) const { return jobs->job(idOf(job))->status_detail(); }

    // Waits until the job is no longer live.
    bool waitEnded(const corvane::v1::Job& job, std::chrono::milliseconds timeout = 5s) const;

    std::atomic<int> recordSubscribersFinished{0};
    std::mutex forgottenMutex;
    std::vector<std::string> forgottenRecords; // the job ids the store told the hub to forget
    std::shared_ptr<JobStore> jobs;
};

// A decode runner whose stop runs what the test says.
class StopHook final : public DecodeRunning {
public:
    explicit StopHook(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
    void stop(const std::string&) override { onStop_(); }

private:
    const std::function<void()> onStop_;
};

// Whether `condition` holds within the timeout, looking every few milliseconds.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The job events among `events`.
inline std::vector<corvane::v1::Event> jobEvents(const std::vector<EventPtr>& events) {
    std::vector<corvane::v1::Event> out;
    for (const auto& event : events) {
        if (event->body_case() == corvane::v1::Event::kJob)
            out.push_back(*event);
    }
    return out;
}

inline bool JobFixture::waitEnded(const corvane::v1::Job& job, std::chrono::milliseconds timeout) const {
    return eventually([&] { return !jobs->jobIsLive(idOf(job)); }, timeout);
}

} // namespace corvane::server::testing
