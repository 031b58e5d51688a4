// The AFSK (Bell 202) and SAME demodulators over a second of keyed audio, with the ring summed
// afresh at each sample against the sliding sums; items are audio samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "pkg/decoders/afsk/Demodulator.hpp"
#include "pkg/decoders/same/Demodulator.hpp"

namespace {

namespace afsk = corvane::tools::afsk;
namespace same = corvane::tools::same;

// Random bits keyed at `baud` between two tones, continuous phase, with a little noise.
std::vector<float> keyed(double rate, double baud, double markHz, double spaceHz) {
    // The fixed seed gives the same audio on each call with the same arguments, so the ring and
    // sliding runs at one rate are timed on identical input.
    std::mt19937 random(26);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<float> out(static_cast<std::size_t>(rate));
    double phase = 0;
    bool mark = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The bit length is cut to whole samples: 1200 baud gives 40 samples at 48000, and 18
        // (from 18.375) at 22050. `rate` must be at least `baud`, or the divisor becomes zero.
        // Sample 0 draws the first bit, so the initial `mark` is never heard.
        if (i % static_cast<std::size_t>(rate / baud) == 0) {
            mark = (random() & 1) != 0;
        }
        phase += 2 * std::numbers::pi * (mark ? markHz : spaceHz) / rate;
        out[i] = static_cast<float>(0.5 * std::sin(phase) + noise(random));
    }
    return out;
}

// Reads the second benchmark argument, the one named "sliding" at registration: 0 picks the ring,
// 1 the sliding sums.
afsk::Correlation form(const benchmark::State& state) {
    return state.range(1) != 0 ? afsk::Correlation::sliding : afsk::Correlation::ring;
}

void BM_AfskDemodulator(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const auto audio = keyed(rate, 1200, 1200, 2200);
    // Built once outside the timed loop, so its state carries over from one pass of the audio to
    // the next and construction isn't measured.
    afsk::Demodulator demodulator(rate, afsk::Options{}, form(state));
    std::int64_t ones = 0;
    for (auto _ : state) {
        // Fed in blocks of 4096 with a shorter last one: 22050 samples make five full blocks and
        // one of 1570.
        for (std::size_t at = 0; at < audio.size(); at += 4096) {
            demodulator.feed({audio.data() + at, std::min<std::size_t>(4096, audio.size() - at)},
                             [&](int bit, std::int64_t) { ones += bit; });
        }
    }
    benchmark::DoNotOptimize(ones);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.size()));
}

void BM_SameDemodulator(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    // The tones are four and three times the baud: 520.83 * 4 = 2083.33 and 520.83 * 3 = 1562.5.
    const auto audio = keyed(rate, 520.0 + 5.0 / 6.0, 2083.0 + 1.0 / 3.0, 1562.5);
    same::Demodulator demodulator(rate, form(state));
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < audio.size(); at += 4096) {
            demodulator.feed({audio.data() + at, std::min<std::size_t>(4096, audio.size() - at)},
                             [&](const same::Frame&) { ++frames; });
        }
    }
    // The keyed bits are random, not a composed message, so the count only keeps the decoding from
    // being optimized away.
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.size()));
}

} // namespace

BENCHMARK(BM_AfskDemodulator)->ArgNames({"rate", "sliding"})->ArgsProduct({{22050, 48000}, {0, 1}});
BENCHMARK(BM_SameDemodulator)->ArgNames({"rate", "sliding"})->ArgsProduct({{22050, 48000}, {0, 1}});
BENCHMARK_MAIN();
