// Keys kept out of logs, and key checks. Targets: redacting a 200-byte line within 2 µs and 1 MiB at
// 200 MB/s or more; a check against a worker that answers at once within 1.5x of spawning and
// reaping /bin/true through ChildProcess in the same run.

#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "CorvaneServer/ChildProcess.hpp"

namespace {

namespace cs = corvane::server;

const std::string kKey = "sk-bench/\"abcdefghijklmnopqrstuvwx";

std::string lineOf(std::size_t size) {
    std::string line;
    while (line.size() < size)
        line += "worker said: request failed with status 401 for key " + kKey + " at the provider; ";
    line.resize(size);
    return line;
}

void BM_RedactingLine(benchmark::State& state) {
    const std::string line = lineOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cs::redacting(kKey, line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RedactingLine)->Arg(200)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// A worker in sh that reads the key and answers at once: the check's own cost without Python's.
std::string quickWorker() {
    static const std::string path = [] {
        std::string dir = "/tmp/corvane-bench-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr)
            std::abort();
        const std::string file = dir + "/corv";
        std::ofstream(file) << "#!/bin/sh\nread key\necho '{\"outcome\":\"accepted\",\"message\":\"\"}'\n";
        ::chmod(file.c_str(), 0700);
        return file;
    }();
    return path;
}

void BM_CheckAnsweredAtOnce(benchmark::State& state) {
    const cs::WorkerProcess worker{quickWorker(), {}, "/tmp/corvane-bench.sock", 30, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(worker.check("openai", "", kKey));
}
BENCHMARK(BM_CheckAnsweredAtOnce)->Unit(benchmark::kMicrosecond);

void BM_SpawnTrueForComparison(benchmark::State& state) {
    for (auto _ : state) {
        cs::ChildProcess child("/bin/true", {});
        child.run(nullptr);
        benchmark::DoNotOptimize(child.exits().pop(std::chrono::seconds(10)));
    }
}
BENCHMARK(BM_SpawnTrueForComparison)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
