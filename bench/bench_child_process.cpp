// Child process start-up. Target: spawn, exit and reap of /bin/true under 1 ms.

#include "CorvaneServer/ChildProcess.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace cs = corvane::server;

// Spawn /bin/true with its three pipes, wait for its status and reap it: the cost of every
// decoder job's and corv worker's start beyond the program itself.
void BM_ChildSpawn(benchmark::State& state) {
    for (auto _ : state) {
        cs::ChildProcess child("/bin/true", {});
        child.run(nullptr);
        auto status = child.exits().pop(std::chrono::seconds(10));
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ChildSpawn)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
