// The session store's two hot operations: emitting an event to many watchers, and the snapshot a
// client reads before it follows the events.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

// Heap allocations of the calling thread, to report what one emit allocates.
#include "support/ThreadAllocations.hpp"

using corvane::bench::threadAllocations;

namespace {

using namespace corvane;

struct Session {
    Session()
        : timers(std::make_shared<server::TimerService>()),
          registry(engine::DefaultDeviceRegistry::create(std::nullopt, 1000, false)),
          store(server::SessionStore::create(registry, server::DaemonInfo{"0.2.0", 1, 0, "/tmp/s", 0},
                                             5'000'000'000, nullptr, timers)) {}
    ~Session() {
        store->shutdown();
        timers->stop();
        registry->stop();
    }
    std::shared_ptr<server::TimerService> timers;
    std::shared_ptr<engine::DefaultDeviceRegistry> registry;
    std::shared_ptr<server::SessionStore> store;
};

// One event to 16 watchers. They do not read, so every queue is full and each offer also drops the
// oldest event: the steady state of the slowest watcher. Counter allocs/event: heap allocations per
// emit, the event itself included (its copy of the body, its shared block, the cause's texts).
void BM_SessionEmit(benchmark::State& state) {
    Session session;
    const auto subscribers = static_cast<int>(state.range(0));
    std::vector<server::EventSubscription> streams;
    for (int i = 0; i < subscribers; ++i)
        streams.push_back(session.store->events(server::EventScopeFilter::daemon(), std::nullopt));
    corvane::v1::Event body;
    body.mutable_device()->set_device_id("dev_01JF00000000000000000000AA");
    const server::ClientContext by{"cli_01JF00000000000000000000AB", "cli", "corv"};

    const std::uint64_t before = threadAllocations;
    for (auto _ : state) {
        corvane::v1::Event event = body;
        benchmark::DoNotOptimize(session.store->emit(std::move(event), std::nullopt, by));
    }
    state.counters["allocs/event"] = benchmark::Counter(static_cast<double>(threadAllocations - before),
                                                        benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
// 0 watchers is the baseline: the allocations of the event itself.
BENCHMARK(BM_SessionEmit)->Arg(0)->Arg(16)->UseRealTime();

// Writes a cf32 IQ pair of one block at `rate` for the file radio.
std::string writeIQ(const std::string& stem, std::uint64_t rate, std::uint64_t centerHz) {
    std::vector<float> floats(2 * 65536);
    for (std::size_t i = 0; i < floats.size() / 2; ++i) {
        floats[2 * i] = static_cast<float>(0.1 * std::cos(0.03 * static_cast<double>(i)));
        floats[2 * i + 1] = static_cast<float>(0.1 * std::sin(0.03 * static_cast<double>(i)));
    }
    std::ofstream(stem + ".cf32", std::ios::binary)
        .write(reinterpret_cast<const char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
    std::ofstream(stem + ".json") << "{\"format\": \"cf32\", \"sample_rate\": " << rate
                                  << ", \"center_hz\": " << centerHz << "}";
    return stem + ".cf32";
}

// The daemon-scope snapshot of 8 captures of 8 channels each, their file radios playing in real time
// so the DSP runs meanwhile.
void BM_Snapshot(benchmark::State& state) {
    engine::SinkFactory::setSilenced(true);
    engine::FFTPlanCache::setRigor(engine::FFTPlanCache::Rigor::estimate);
    std::string dir = "/tmp/corvane-bench-session-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    {
        Session session;
        const server::ClientContext by{"cli_01JF00000000000000000000AB", "cli", "corv"};
        constexpr std::uint64_t rate = 1'024'000;
        constexpr std::uint64_t center = 100'000'000;
        for (int c = 0; c < 8; ++c) {
            const auto path = writeIQ(dir + "/radio" + std::to_string(c), rate, center);
            const auto radio = session.registry->attachFileDevice(path, true);
            session.store->startDeviceMirror();
            const auto capture = session.store->createCapture(radio.id, center, 0, by).id;
            for (int n = 0; n < 8; ++n) {
                engine::ChannelConfig config;
                config.offsetHz = -200'000 + 50'000 * n;
                config.bandwidthHz = 12'500;
                session.store->createChannel(capture, config, by);
            }
        }
        for (auto _ : state) {
            auto snapshot = session.store->snapshot(server::EventScopeFilter::daemon());
            benchmark::DoNotOptimize(snapshot);
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
