// Starting a decoder plug-in: the spawn and the descriptor hand-over (what a job waits for before
// its first frame), and the whole start-up to the plug-in's end once its input closes (exec, the
// program's own start, reading the descriptor, exiting). Stopping and reaping are not timed. The
// bare posix_spawn of the same program is the floor the machine sets, for comparison in one run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "corvane/v1/bulk.pb.h"

namespace {

corvane::v1::StreamDescriptor audioDescriptor() {
    corvane::v1::StreamDescriptor descriptor;
    descriptor.set_kind(corvane::v1::AUDIO);
    descriptor.mutable_audio()->set_sample_rate(48000);
    return descriptor;
}

void BM_PluginStart(benchmark::State& state) {
    const auto descriptor = audioDescriptor();
    for (auto _ : state) {
        corvane::server::PluginProcess plugin("aprs", CORVANE_BENCH_PLUGIN, {}, CORVANE_BENCH_PLUGIN_DIR);
        benchmark::DoNotOptimize(plugin.start(descriptor, std::nullopt));
        state.PauseTiming();
        plugin.stop();
        state.ResumeTiming();
    }
}

void BM_PluginStartToEnd(benchmark::State& state) {
    const auto descriptor = audioDescriptor();
    for (auto _ : state) {
        corvane::server::PluginProcess plugin("aprs", CORVANE_BENCH_PLUGIN, {}, CORVANE_BENCH_PLUGIN_DIR);
        benchmark::DoNotOptimize(plugin.start(descriptor, std::nullopt));
        plugin.closeInput();
        // The records end when the plug-in closes its standard output, at its exit.
        while (!plugin.records().ended()) {
            plugin.records().pop(std::chrono::milliseconds(1));
        }
        state.PauseTiming();
        plugin.stop();
        state.ResumeTiming();
    }
}

// posix_spawn alone, its input a pipe and its output discarded, up to the spawn's return.
void BM_BareSpawn(benchmark::State& state) {
    char* argv[] = {const_cast<char*>(CORVANE_BENCH_PLUGIN), nullptr};
    for (auto _ : state) {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        state.PauseTiming();
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(input[1]); // end of input: the plug-in exits
        if (failed == 0) {
            ::waitpid(pid, nullptr, 0);
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_BareSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PluginStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PluginStartToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
