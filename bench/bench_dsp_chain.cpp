// The NFM chain, 2.4 MS/s cf32 in, 48 kHz audio out: ours (Channelizer + NFMDemodulator) against the
// same chain built from liquid-dsp with our taps (nco_crcf_mix_block_down, two firdecim_crcf,
// firfilt_crcf, freqdem_demodulate_block). Items are capture samples. Blocks are 16000 samples, a
// multiple of liquid's total decimation (50), so both chains see the same blocks.
#include "EngineCore/DSP/Channelizer.hpp"
#include "EngineCore/DSP/NFMDemodulator.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <complex>
// liquid.h picks std::complex<float> for its complex type when <complex> comes first.
#include <liquid/liquid.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace corvane::engine;

constexpr uint64_t kRate = 2400000;
constexpr int64_t kOffset = 125000;
constexpr uint32_t kBandwidth = 12500;
constexpr int64_t kBlock = 16000;

// An FM carrier at the channel, deviated by a 1 kHz tone, so every stage works on real signal.
std::vector<std::complex<float>> fmBlock() {
    std::vector<std::complex<float>> x(kBlock);
    double phase = 0.0;
    for (int64_t k = 0; k < kBlock; ++k) {
        const double t = static_cast<double>(k) / kRate;
        phase += 2.0 * std::numbers::pi * (kOffset + 2500.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)) /
                 kRate;
        x[k] = std::polar(0.7f, static_cast<float>(phase));
    }
    return x;
}

void BM_NFMChainCorvane(benchmark::State& state) {
    Channelizer channelizer(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    NFMDemodulator demod;
    demod.configure(channelizer.outputRate(), kBandwidth);
    SampleStorage in(kBlock, SampleFormat::cf32), mid(channelizer.maxOutput(), SampleFormat::cf32);
    SampleStorage audio(channelizer.maxOutput(), SampleFormat::f32);
    const auto x = fmBlock();
    std::copy(x.begin(), x.end(), static_cast<std::complex<float>*>(in.base()));
    for (auto _ : state) {
        const int64_t n = channelizer.process(in.view(), mid.view());
        benchmark::DoNotOptimize(demod.process(mid.view(n), audio.view()));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NFMChainCorvane);

struct LiquidChain {
    nco_crcf nco;
    firdecim_crcf stage1, stage2;
    firfilt_crcf selectivity;
    freqdem demod;
    int64_t d1, d2;

    explicit LiquidChain(const Channelizer& ours) {
        nco = nco_crcf_create(LIQUID_NCO);
        nco_crcf_set_frequency(nco, static_cast<float>(2.0 * std::numbers::pi * kOffset / kRate));
        auto taps1 = ours.stage1().taps(), taps2 = ours.stage2()->taps(), taps3 = ours.selectivity()->taps();
        d1 = ours.stage1().decimation();
        d2 = ours.stage2()->decimation();
        stage1 = firdecim_crcf_create(static_cast<unsigned>(d1), taps1.data(),
                                      static_cast<unsigned>(taps1.size()));
        stage2 = firdecim_crcf_create(static_cast<unsigned>(d2), taps2.data(),
                                      static_cast<unsigned>(taps2.size()));
        selectivity = firfilt_crcf_create(taps3.data(), static_cast<unsigned>(taps3.size()));
        demod = freqdem_create(static_cast<float>(2500.0 / ours.outputRateHz()));
    }
    ~LiquidChain() {
        nco_crcf_destroy(nco);
        firdecim_crcf_destroy(stage1);
        firdecim_crcf_destroy(stage2);
        firfilt_crcf_destroy(selectivity);
        freqdem_destroy(demod);
    }
};

void BM_NFMChainLiquid(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidChain chain(ours);
    auto x = fmBlock();
    std::vector<std::complex<float>> mixed(kBlock), s1(kBlock / chain.d1), s2(kBlock / chain.d1 / chain.d2),
        s3(s2.size());
    std::vector<float> audio(s2.size());
    for (auto _ : state) {
        nco_crcf_mix_block_down(chain.nco, x.data(), mixed.data(), kBlock);
        firdecim_crcf_execute_block(chain.stage1, mixed.data(), static_cast<unsigned>(s1.size()), s1.data());
        firdecim_crcf_execute_block(chain.stage2, s1.data(), static_cast<unsigned>(s2.size()), s2.data());
        firfilt_crcf_execute_block(chain.selectivity, s2.data(), static_cast<unsigned>(s2.size()), s3.data());
        freqdem_demodulate_block(chain.demod, s3.data(), static_cast<unsigned>(s3.size()), audio.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NFMChainLiquid);

// liquid's references for the two capture-rate steps alone.
void BM_LiquidMixBlockDown(benchmark::State& state) {
    const Channelizer ours(kRate, kOffset, kBandwidth, DemodMode::nfm, 16384);
    LiquidChain chain(ours);
    auto x = fmBlock();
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
    LiquidChain chain(ours);
    auto x = fmBlock();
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
