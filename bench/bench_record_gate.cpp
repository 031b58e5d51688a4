// The held audio in front of a gated recording's part file: one channel block pushed through the
// delay line with its capacity held and two shaping windows pending, as at a squelch closing.
// Goal: BM_HeldAudioPush/4096 under 10 us in Release, and no heap allocation per push.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "CorvaneServer/Recording/HeldAudio.hpp"
#include "CorvaneServer/Recording/RecordGateMachine.hpp"
#include "support/ThreadAllocations.hpp"

namespace {

using corvane::server::HeldAudio;
using corvane::server::RecordGateMachine;

// 2.4 MS/s into 48 kHz audio: 896 samples held, 50 capture samples per audio sample. The released
// samples go into one list reused from push to push, as the record runner keeps it.
void BM_HeldAudioPush(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    HeldAudio held = HeldAudio::forRecording(2'400'000, 48'000, 32'768);
    const std::vector<float> audio(block, 0.25f);
    std::vector<float> released;
    std::uint64_t end = 0;
    for (int i = 0; i < 4; ++i) {
        end += block * 50;
        held.push(audio, end, released);
    }
    const std::uint64_t allocationsBefore = corvane::bench::threadAllocations;
    for (auto _ : state) {
        // Two windows reaching past the audio held so far, as a closing and a reopening leave them.
        held.silence(end + 10 * 50, 32'768);
        held.fadeIn(end + 20 * 50, 32'768);
        end += block * 50;
        held.push(audio, end, released);
        benchmark::DoNotOptimize(released.data());
    }
    state.counters["allocs/push"] = benchmark::Counter(
        static_cast<double>(corvane::bench::threadAllocations - allocationsBefore) /
        static_cast<double>(state.iterations()));
    state.counters["held"] = static_cast<double>(held.held());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}
BENCHMARK(BM_HeldAudioPush)->Arg(4096);

// The gate's work per block of a recording whose squelch opens and closes every few blocks.
void BM_RecordGateAdvance(benchmark::State& state) {
    RecordGateMachine gate(1'200'000, 2'400'000, 0);
    gate.begin(0);
    std::uint64_t at = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        at += 16'384;
        if (++n % 8 == 0)
            benchmark::DoNotOptimize(gate.squelchChanged(n % 16 == 0, at));
        benchmark::DoNotOptimize(gate.advance(at));
    }
}
BENCHMARK(BM_RecordGateAdvance);

} // namespace

BENCHMARK_MAIN();
