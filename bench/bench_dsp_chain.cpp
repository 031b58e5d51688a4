// The NFM chain, 2.4 MS/s cf32 in, 48 kHz audio out: ours (Channelizer + NFMDemodulator) against the
// same chain built from liquid-dsp with our taps (nco_crcf_mix_block_down, two firdecim_crcf,
// firfilt_crcf, freqdem_demodulate_block). Items are capture samples. Blocks are 16000 samples, a
// multiple of liquid's total decimation (50), so both chains see the same blocks.
#include "EngineCore/DSP/Mixers/Channelizer.hpp"

#include "support/BareNFMChain.hpp"
#include "support/FMToneBlock.hpp"
#include "support/LiquidNFMChain.hpp"

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

namespace {

using namespace corvane::engine;
using corvane::bench::BareNFMChain;
using corvane::bench::fmToneBlock;
using corvane::bench::LiquidNFMChain;

constexpr uint64_t kRate = 2400000;
constexpr int64_t kOffset = 125000;
constexpr uint32_t kBandwidth = 12500;
constexpr int64_t kBlock = 16000;

void BM_NFMChainCorvane(benchmark::State& state) {
    BareNFMChain chain(kRate, kOffset, kBandwidth, fmToneBlock(kRate, kOffset, kBlock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.process());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NFMChainCorvane);

void BM_NFMChainLiquid(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidNFMChain chain(ours, kBlock);
    auto x = fmToneBlock(kRate, kOffset, kBlock);
    for (auto _ : state) {
        chain.demodulate(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NFMChainLiquid);

// liquid's references for the two capture-rate steps alone.
void BM_LiquidMixBlockDown(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidNFMChain chain(ours, kBlock);
    auto x = fmToneBlock(kRate, kOffset, kBlock);
    std::vector<std::complex<float>> mixed(kBlock);
    for (auto _ : state) {
        nco_crcf_mix_block_down(chain.nco, x.data(), mixed.data(), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LiquidMixBlockDown);

void BM_LiquidStage1Decimator(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidNFMChain chain(ours, kBlock);
    auto x = fmToneBlock(kRate, kOffset, kBlock);
    std::vector<std::complex<float>> s1(kBlock / chain.d1);
    for (auto _ : state) {
        firdecim_crcf_execute_block(chain.stage1, x.data(), static_cast<unsigned>(s1.size()), s1.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LiquidStage1Decimator);

} // namespace

BENCHMARK_MAIN();
