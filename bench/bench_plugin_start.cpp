// Starting a decoder plug-in: the spawn and the descriptor hand-over (what a job waits for before
// its first frame), and the whole start-up to the plug-in's end once its input closes (exec, the
// program's own start, reading the descriptor, exiting). Stopping and reaping are not timed.
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_PluginStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PluginStartToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
