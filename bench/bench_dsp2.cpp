// Spectrum ladder, local floor, sub-audible detectors and band floor: the per-block and per-hop
// costs of the capture's spectrum side.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"
#include "EngineCore/DSP/Tones/DCSDecoder.hpp"
#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"

namespace {

using namespace corvane::engine;

// Takes the ladder's rows and drops them, so the timings hold the ladder's work and next to
// nothing of a consumer's.
class NullSpectrumSink : public SpectrumSink {
public:
    void write(std::span<const float> row, const SampleTime&, std::uint64_t, std::uint64_t,
               std::int64_t) noexcept override {
        benchmark::DoNotOptimize(row.data());
    }
};

std::vector<float> noiseIQ(std::int64_t samples) {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> out(static_cast<std::size_t>(2 * samples));
    for (float& s : out)
        s = noise(rng);
    return out;
}

// Every subscription gets a row or a look with every block: 30 rows/s over spans of 30 blocks.
void runLadder(benchmark::State& state, DefaultSpectrumLadder& ladder) {
    std::vector<float> iq = noiseIQ(16384);
    const SampleBuffer block{iq.data(), 16384, SampleFormat::cf32};
    const CaptureID capture;
    std::uint64_t index = 0;
    for (auto _ : state) {
        // The rate is derived from the block: 16384 * 30 = 491520 samples a second, and at 30 rows
        // a second that is 16384 samples, one block, per row. A different block length needs the
        // rate changed with it.
        ladder.process(block, SampleTime{capture, index}, 100'000'000, 16384 * 30);
        // The same samples come again under the next position, so the sample times run on without
        // a gap within one capture.
        index += 16384;
    }
    // Items are blocks, not samples, to be read beside the bare transform's items, which are
    // transforms.
    state.SetItemsProcessed(state.iterations());
}

// Two subscriptions of different size and accumulation share one pass over each block. The block
// is as long as the larger size and sixteen times the smaller.
void BM_LadderPassSnapshot16384Mean1024(benchmark::State& state) {
    DefaultSpectrumLadder ladder;
    auto sink = std::make_shared<NullSpectrumSink>();
    ladder.subscribe(16384, 30, SpectrumAccumulation::snapshot, DeliveryPolicy::latestWins, sink);
    ladder.subscribe(1024, 30, SpectrumAccumulation::mean, DeliveryPolicy::latestWins, sink);
    runLadder(state, ladder);
}
BENCHMARK(BM_LadderPassSnapshot16384Mean1024);

void BM_LadderRowSnapshot4096(benchmark::State& state) {
    DefaultSpectrumLadder ladder;
    ladder.subscribe(4096, 30, SpectrumAccumulation::snapshot, DeliveryPolicy::latestWins,
                     std::make_shared<NullSpectrumSink>());
    runLadder(state, ladder);
}
BENCHMARK(BM_LadderRowSnapshot4096);

// The reference for the row above: FFTW's split transform of the same size, nothing else.
void BM_BareFFTW4096(benchmark::State& state) {
    constexpr int n = 4096;
    AlignedBuffer<float> re(n), im(n), outRe(n), outIm(n);
    std::vector<float> iq = noiseIQ(n);
    for (int k = 0; k < n; ++k) {
        re[k] = iq[2 * k];
        im[k] = iq[2 * k + 1];
    }
    fftwf_iodim dim{n, 1, 1};
    // The guru split interface takes no sign: it computes the forward transform, and swapping the
    // real and imaginary pointers would give the backward one. Planning stays outside the timed
    // loop because FFTW_MEASURE runs trial transforms.
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(), outRe.data(),
                                                outIm.data(), FFTW_MEASURE);
    // FFTW_MEASURE overwrites the arrays while it plans, so the input has to be written after the
    // plan is made.
    for (int k = 0; k < n; ++k) {
        re[k] = iq[2 * k];
        im[k] = iq[2 * k + 1];
    }
    for (auto _ : state) {
        fftwf_execute_split_dft(plan, re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::DoNotOptimize(outRe.data());
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareFFTW4096);

// The power of complex Gaussian noise in one bin is exponentially distributed. The parameter is
// the rate, so the mean is 1 / 1e6 = 1e-6, or -60 dB.
std::vector<float> noisePowerRow(std::int64_t bins) {
    std::mt19937 rng(2);
    std::exponential_distribution<float> noise(1e6f);
    std::vector<float> row(static_cast<std::size_t>(bins));
    for (float& p : row)
        p = noise(rng);
    return row;
}

void BM_LocalFloor16384(benchmark::State& state) {
    const std::vector<float> power = noisePowerRow(16384);
    std::vector<float> floor(power.size());
    std::array<float, SpectrumDetect::scratchSize> scratch{};
    for (auto _ : state) {
        SpectrumDetect::localFloor(power.data(), 16384, floor.data(), scratch.data());
        benchmark::DoNotOptimize(floor.data());
    }
    // The floors are those of one selection per bin.
    std::vector<float> direct(power.size());
    SpectrumDetect::localFloorDirect(power.data(), 16384, direct.data(), scratch.data());
    // An exact comparison, with no tolerance: both ways have to give the very same float for each
    // bin. It runs after the loop and so adds nothing to the time.
    if (direct != floor)
        state.SkipWithError("floors differ from the per-bin selection");
}
BENCHMARK(BM_LocalFloor16384)->Unit(benchmark::kMillisecond);

void BM_LocalFloorPerBinSelect16384(benchmark::State& state) {
    const std::vector<float> power = noisePowerRow(16384);
    std::vector<float> floor(power.size());
    std::array<float, SpectrumDetect::scratchSize> scratch{};
    for (auto _ : state) {
        SpectrumDetect::localFloorDirect(power.data(), 16384, floor.data(), scratch.data());
        benchmark::DoNotOptimize(floor.data());
    }
}
BENCHMARK(BM_LocalFloorPerBinSelect16384)->Unit(benchmark::kMillisecond);

void BM_SubAudibleAnalyse(benchmark::State& state) {
    SubAudibleDetector detector(1000.0);
    // Room for 64 windows of 512 samples, each starting 128 after the last: hop 63 starts at 8064
    // and ends at 8576, within the 8704 samples here.
    std::vector<float> stream(512 + 128 * 64);
    for (std::size_t n = 0; n < stream.size(); ++n)
        stream[n] = 0.24f * static_cast<float>(
                                std::sin(2 * std::numbers::pi * 100.0 * static_cast<double>(n) / 1000.0));
    std::size_t hop = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            detector.analyse(std::span<const float>(stream).subspan(hop * 128, 512), 2500.0));
        // Going back to the start breaks the 100 Hz tone's phase once in 64 calls: 8192 samples
        // are 819.2 of its 10-sample periods.
        hop = (hop + 1) % 64;
    }
}
BENCHMARK(BM_SubAudibleAnalyse)->Unit(benchmark::kMicrosecond);

void BM_DCSDecoderAnalyse(benchmark::State& state) {
    DCSDecoder decoder(1000.0);
    // The leading zero makes this an octal literal, the way DCS codes are written: 0023 is 19 in
    // decimal.
    const std::uint32_t word = DCS::encode(0023);
    std::vector<float> stream(128 * 64);
    for (std::size_t n = 0; n < stream.size(); ++n) {
        const auto bit = static_cast<std::int64_t>(static_cast<double>(n) * DCS::bitRateHz / 1000.0);
        // The 23-bit word repeats without a pause, highest bit first: bit 25 of the stream is 25 %
        // 23 = 2, read by a shift of 20. Ones become 0.2 and zeros -0.2.
        stream[n] = ((word >> (22 - bit % 23)) & 1u) ? 0.2f : -0.2f;
    }
    // The first 1024 samples go in untimed, so the loop, which hands over 128 at a time, does not
    // start on a fresh decoder.
    decoder.analyse(std::span<const float>(stream).first(1024), 2500.0);
    std::size_t hop = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            decoder.analyse(std::span<const float>(stream).subspan(hop * 128, 128), 2500.0));
        hop = (hop + 1) % 64;
    }
}
BENCHMARK(BM_DCSDecoderAnalyse)->Unit(benchmark::kMicrosecond);

void BM_BandFloorObserveWhenDue(benchmark::State& state) {
    BandFloor band;
    std::vector<float> iq = noiseIQ(16384);
    const SampleBuffer block{iq.data(), 16384, SampleFormat::cf32};
    const CaptureID capture;
    std::uint64_t index = 0;
    for (auto _ : state) {
        // Each call brings 16384 samples, but the next one is stamped 600000 later, so the times
        // leave 583616 samples between blocks that are not supplied.
        band.observe(block, SampleTime{capture, index}, 2'400'000);
        index += 600'000; // a quarter second on: due every time
    }
    benchmark::DoNotOptimize(band.densityDBFS());
}
BENCHMARK(BM_BandFloorObserveWhenDue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
