// ChannelDSPCore::process on an NFM channel of a 2.4 MS/s capture, 48 kHz audio out, against the bare
// chain it drives (Channelizer + NFMDemodulator) and the same chain built from liquid-dsp with our
// taps and our audio filters. The gap between the core and the bare chain is the core's own work
// (power, squelch, gating, sinks, statistics, meter). Items are capture samples; "realTime" is
// seconds of signal per second. Blocks are 16000 samples, a multiple of the total decimation (50),
// so every chain sees the same blocks.
#include "EngineCore/Channels/ChannelDSPCore.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/Sinks/NullSink.hpp"

#include "support/BareNFMChain.hpp"
#include "support/FMToneBlock.hpp"
#include "support/LiquidNFMChain.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <memory>

namespace {

using namespace corvane::engine;
using corvane::bench::BareNFMChain;
using corvane::bench::fmToneBlock;
using corvane::bench::LiquidNFMChain;

constexpr std::uint64_t kRate = 2'400'000;
constexpr std::int64_t kOffset = 100'000;
constexpr std::uint32_t kBandwidth = 12500;
constexpr std::int64_t kBlock = 16000;

void count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realTime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_ChannelDSPCoreNFM(benchmark::State& state) {
    const ChannelConfig config{
        .offsetHz = kOffset, .bandwidthHz = kBandwidth, .mode = DemodMode::nfm, .squelchDB = -60};
    auto queue = std::make_shared<ChannelTelemetryQueue>();
    ChannelDSPCore core(kRate, config, queue);
    core.setSinks({std::make_shared<NullSink>()});
    SampleStorage in(kBlock, SampleFormat::cf32);
    const auto x = fmToneBlock(kRate, kOffset, kBlock);
    std::copy(x.begin(), x.end(), static_cast<std::complex<float>*>(in.base()));
    const CaptureID capture;
    std::uint64_t index = 0;
    for (auto _ : state) {
        core.process(in.view(), SampleTime{capture, index});
        index += kBlock;
        while (queue->pop()) {
        }
    }
    count(state);
}
BENCHMARK(BM_ChannelDSPCoreNFM);

void BM_NFMChainBare(benchmark::State& state) {
    BareNFMChain chain(kRate, kOffset, kBandwidth, fmToneBlock(kRate, kOffset, kBlock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.process());
    }
    count(state);
}
BENCHMARK(BM_NFMChainBare);

// The same chain in liquid-dsp with our taps and our audio sections.
void BM_NFMChainLiquid(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidNFMChain chain(ours, kBlock);
    auto x = fmToneBlock(kRate, kOffset, kBlock);
    for (auto _ : state) {
        chain.demodulateAudio(x.data());
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_NFMChainLiquid);

} // namespace

BENCHMARK_MAIN();
