// The live view's per-message work: one meter block rendered and drawn, and the noise floor of one
// spectrum row.
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

namespace cli = corvane::tools::cli;

namespace {

void BM_MeterBlock(benchmark::State& state) {
    std::ostringstream out;
    cli::MeterSink sink;
    sink.w = &out;
    sink.tty = true;
    sink.style.width = 100;
    sink.style.unicode = true;
    sink.style.color = true;
    sink.style.profile = 3;
    corvane::v1::Meter m;
    m.set_power_dbfs(-52);
    m.set_snr_db(18);
    m.set_squelch_open(true);
    m.set_audio_dbfs(-20);
    m.set_audio_peak_dbfs(-9);
    // A full history, as after eight seconds of meter messages at 10 a second.
    auto t = cli::WallClock::now();
    sink.now = [&t] { return t; };
    for (int i = 0; i < 80; ++i) {
        t += std::chrono::milliseconds(100);
        sink.history.add(t, -60 + i % 20);
    }
    for (auto _ : state) {
        t += std::chrono::milliseconds(100);
        sink.write(sink.line(146'520'000, corvane::v1::NFM, &m, true, 12, -40));
        out.str("");
    }
}
BENCHMARK(BM_MeterBlock);

void BM_MedianDb2048(benchmark::State& state) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(-110, 3);
    std::vector<double> row(2048);
    for (auto& v : row) {
        v = noise(rng);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli::medianDb(row));
    }
}
BENCHMARK(BM_MedianDb2048);

} // namespace

BENCHMARK_MAIN();
