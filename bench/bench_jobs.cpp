// The job store's two calls on busy paths: a detection handed to every telemetry subscriber, and a
// runner's status report announced to every event subscriber.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

namespace {

using namespace corvane;

// Measures the fan-out of one hit to state.range(0) subscriptions. The store has no session here,
// and nothing reads the subscriptions during the run.
void BM_DetectionPublish(benchmark::State& state) {
    const auto store = server::JobStore::create(nullptr, server::JobStoreConfig{});
    const engine::CaptureID capture;
    // Holds the subscriptions for the whole run; letting them go would leave the store nobody to
    // publish to.
    std::vector<server::DetectionFeed::Subscription> subscriptions;
    for (int i = 0; i < state.range(0); ++i)
        subscriptions.push_back(store->detections(std::nullopt));
    server::ScanHit hit;
    hit.centerHz = 162'550'000;
    hit.firstSeen = {capture, 0};
    std::uint64_t sample = 0;
    for (auto _ : state) {
        // Only the last-seen sample moves, so successive hits describe one signal that goes on but
        // are never identical.
        hit.lastSeen = {capture, ++sample};
        store->detected(hit, capture);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectionPublish)->Arg(8);

void BM_JobSetDetail(benchmark::State& state) {
    const auto timers = std::make_shared<server::TimerService>();
    const auto registry = engine::DefaultDeviceRegistry::create(std::nullopt, 1000, false);
    const auto session = server::SessionStore::create(
        registry, server::DaemonInfo{"0.2.0", 1, 0, "/tmp/s", 0}, 5'000'000'000, nullptr, timers);
    std::vector<server::EventSubscription> subscribers;
    for (int i = 0; i < state.range(0); ++i)
        subscribers.push_back(session->events(server::EventScopeFilter::daemon(), std::nullopt));
    {
        // The inner scope releases this store handle before the session it was given is shut down
        // below.
        const auto store = server::JobStore::create(session, server::JobStoreConfig{});
        server::JobRegistration registration;
        registration.job.mutable_monitor()->set_duration_ms(1000);
        const auto job = store->registerJob(std::move(registration), server::ClientContext::daemon(),
                                            [](std::stop_token stop, const engine::JobID&) {
                                                std::mutex mutex;
                                                std::condition_variable_any never;
                                                std::unique_lock lock(mutex);
                                                // The predicate is always false, so the runner
                                                // sleeps until a stop is requested and the job stays
                                                // alive while its detail changes. Waiting on a stop
                                                // token needs condition_variable_any; the plain
                                                // condition variable has no such overload.
                                                never.wait(lock, stop, [] { return false; });
                                            });
        const auto id = *engine::JobID::fromString(job.job_id());
        const std::string details[] = {"scanning 144.000 MHz", "scanning 145.000 MHz"};
        std::size_t i = 0;
        for (auto _ : state)
            store->setDetail(id, details[++i & 1]);
        state.SetItemsProcessed(state.iterations());
        // Asks the runner to stop, which is what ends its otherwise endless wait.
        store->cancelAll();
    }
    // Teardown runs against the order of construction: subscribers first, then the session, then
    // the timers and the registry that the session was built on.
    subscribers.clear();
    session->shutdown();
    timers->stop();
    registry->stop();
}
BENCHMARK(BM_JobSetDetail)->Arg(16);

} // namespace

BENCHMARK_MAIN();
