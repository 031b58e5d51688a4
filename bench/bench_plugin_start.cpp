// Starting a decoder plug-in: spawn, the descriptor hand-over, and its end once the input closes.
#include <benchmark/benchmark.h>

#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "corvane/v1/bulk.pb.h"

namespace {

void BM_PluginStart(benchmark::State& state) {
    corvane::v1::StreamDescriptor descriptor;
    descriptor.set_kind(corvane::v1::AUDIO);
    descriptor.mutable_audio()->set_sample_rate(48000);
    for (auto _ : state) {
        corvane::server::PluginProcess plugin("aprs", CORVANE_BENCH_PLUGIN, {}, CORVANE_BENCH_PLUGIN_DIR);
        benchmark::DoNotOptimize(plugin.start(descriptor, std::nullopt));
        plugin.stop();
    }
}

} // namespace

BENCHMARK(BM_PluginStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
