// The DSP side of a scan's row collector: one 1024-float row written into the ring, beside a plain
// copy of the same 4 KiB, and the writer's wait while a job drains the ring every 20 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "CorvaneServer/Jobs/RowCollector.hpp"

namespace {

using corvane::engine::CaptureID;
using corvane::engine::SampleTime;
using corvane::server::RowCollector;

void BM_RowCopy(benchmark::State& state) {
    const auto bins = static_cast<std::size_t>(state.range(0));
    std::vector<float> row(bins, -60.0f), into(bins * 8);
    std::size_t slot = 0;
    for (auto _ : state) {
        std::memcpy(into.data() + slot * bins, row.data(), bins * sizeof(float));
        slot = (slot + 1) % 8;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bins * sizeof(float)));
}
BENCHMARK(BM_RowCopy)->Arg(1024);

void BM_RowCollectorWrite(benchmark::State& state) {
    const std::int64_t bins = state.range(0);
    RowCollector collector(bins, 8);
    const std::vector<float> row(static_cast<std::size_t>(bins), -60.0f);
    const SampleTime at{CaptureID(), 0};
    for (auto _ : state) {
        collector.write(row, at, 145'000'000, 2'400'000, 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bins * static_cast<std::int64_t>(sizeof(float)));
}
BENCHMARK(BM_RowCollectorWrite)->Arg(1024);

// Each iteration is one write; the counter is the 99.9th percentile of the writes' durations while
// another thread drains every 20 ms, as a sweep does.
void BM_RowCollectorWriteWhileDrained(benchmark::State& state) {
    const std::int64_t bins = state.range(0);
    RowCollector collector(bins, 8);
    const std::vector<float> row(static_cast<std::size_t>(bins), -60.0f);
    std::atomic<bool> done{false};
    std::jthread reader([&] {
        while (!done.load()) {
            benchmark::DoNotOptimize(collector.drain());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::int64_t> waits;
    waits.reserve(1 << 20);
    SampleTime at{CaptureID(), 0};
    for (auto _ : state) {
        ++at.sampleIndex;
        const auto start = std::chrono::steady_clock::now();
        collector.write(row, at, 145'000'000, 2'400'000, 4);
        const auto took = std::chrono::steady_clock::now() - start;
        if (waits.size() < waits.capacity())
            waits.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    }
    done = true;
    if (!waits.empty()) {
        const auto at = waits.begin() + static_cast<std::ptrdiff_t>(waits.size() * 999 / 1000);
        std::nth_element(waits.begin(), at, waits.end());
        state.counters["p999_ns"] = static_cast<double>(*at);
    }
}
BENCHMARK(BM_RowCollectorWriteWhileDrained)->Arg(1024)->MinTime(1.0);

} // namespace
BENCHMARK_MAIN();
