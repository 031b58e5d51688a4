/*
 * Times two small primitives: a signpost pair with recording off and on, and the making and
 * printing of a ULID.
 */
#include <benchmark/benchmark.h>

#include "EngineCore/Signpost.hpp"
#include "EngineCore/ULID.hpp"

using corvane::engine::Signpost;
using corvane::engine::ULID;

// A begin-and-end pair while no trace records: one relaxed load and a token test.
static void SignpostPairDisabled(benchmark::State& state) {
    Signpost::setEnabled(false);
    for (auto _ : state) {
        auto token = Signpost::begin(Signpost::Name::channelProcess);
        benchmark::DoNotOptimize(token);
        Signpost::end(Signpost::Name::channelProcess, token);
    }
}
BENCHMARK(SignpostPairDisabled);

// While on: an identifier, two clock reads and two counter additions.
static void SignpostPairEnabled(benchmark::State& state) {
    Signpost::setEnabled(true);
    for (auto _ : state) {
        auto token = Signpost::begin(Signpost::Name::channelProcess);
        benchmark::DoNotOptimize(token);
        Signpost::end(Signpost::Name::channelProcess, token);
    }
    // The switch is shared by the whole process, so it is turned off again for whatever runs next.
    // With four threads, the benchmark library holds each at the end of its loop until the others
    // finish, so no thread switches recording off under another.
    Signpost::setEnabled(false);
}
BENCHMARK(SignpostPairEnabled);
BENCHMARK(SignpostPairEnabled)->Threads(4);

static void ULIDGeneration(benchmark::State& state) {
    for (auto _ : state) {
        ULID ulid;
        benchmark::DoNotOptimize(ulid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ULIDGeneration);

static void ULIDText(benchmark::State& state) {
    // Made once outside the loop, so only the conversion to text is timed.
    const ULID ulid;
    for (auto _ : state) {
        auto text = ulid.string();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(ULIDText);

BENCHMARK_MAIN();
