// Hot paths of the DSP building blocks, on 16384-sample blocks. Items are input samples (complex
// samples where the input is complex) unless a benchmark says otherwise.
#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Filters/FIRDecimator.hpp"
#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/DSP/Mixers/NCO.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace corvane::engine;

// Complex samples per block, so interleaved buffers hold twice as many floats. The mixing loops
// below step through it in pieces of 256 or 2048 with no handling of a remainder, so it has to
// stay a multiple of both.
constexpr int64_t kBlock = 16384;

// The draw is made in int because the standard's integer distribution does not take 8-bit types,
// then cast. For uint8_t the negative half wraps (-128 becomes 128, -1 becomes 255), so all 256
// values occur. For int16_t the values stay within -128 to 127, far from that type's limits.
template <typename T> std::vector<T> randomBytes(std::size_t n) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> dist(-128, 127);
    std::vector<T> v(n);
    for (auto& x : v) {
        x = static_cast<T>(dist(rng));
    }
    return v;
}

// Takes a count of complex samples and returns twice as many floats; a caller that wants n plain
// floats asks for n / 2. The seed is fixed, so each call starts the same sequence again.
AlignedBuffer<float> randomIQ(int64_t samples, float amplitude = 0.5f) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    AlignedBuffer<float> v(2 * samples);
    for (int64_t i = 0; i < 2 * samples; ++i) {
        v[i] = dist(rng);
    }
    return v;
}

// Device thread: raw block to float plus the rail count, per complex sample.
void BM_ConvertCU8WithRails(benchmark::State& state) {
    const auto raw = randomBytes<uint8_t>(2 * kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    for (auto _ : state) {
        // The kernels count single components, hence 2 * kBlock here, while the items below count
        // complex samples. Conversion and rail count each go over the raw block, and both are in
        // the time.
        Kernels::convertCU8(raw.data(), out.data(), 2 * kBlock);
        benchmark::DoNotOptimize(Kernels::countAtRailsCU8(raw.data(), 2 * kBlock));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertCU8WithRails);

void BM_ConvertCS8WithRails(benchmark::State& state) {
    const auto raw = randomBytes<int8_t>(2 * kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    for (auto _ : state) {
        Kernels::convertCS8(raw.data(), out.data(), 2 * kBlock);
        benchmark::DoNotOptimize(Kernels::countAtRailsCS8(raw.data(), 2 * kBlock));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertCS8WithRails);

// At two bytes a component this block is 64 KiB of raw input, twice that of the 8-bit formats for
// the same number of items.
void BM_ConvertCS16WithRails(benchmark::State& state) {
    const auto raw = randomBytes<int16_t>(2 * kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    for (auto _ : state) {
        Kernels::convertCS16(raw.data(), out.data(), 2 * kBlock);
        benchmark::DoNotOptimize(Kernels::countAtRailsCS16(raw.data(), 2 * kBlock));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertCS16WithRails);

// VOLK's rotator, its phasor re-seeded from the NCO every 256 samples: the peer of the mix below.
void BM_MixRotatorReseeded(benchmark::State& state) {
    const auto in = randomIQ(kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    // The frequency is negative so that a signal 125 kHz above the centre turns down to zero.
    NCO nco(2400000.0, -125000.0, kBlock);
    for (auto _ : state) {
        const std::complex<float> step(static_cast<float>(std::cos(nco.increment())),
                                       static_cast<float>(std::sin(nco.increment())));
        for (int64_t k = 0; k < kBlock; k += NCO::chunk) {
            // The rotator gets each phasor by multiplying the last one in float, so its rounding
            // errors add up. Starting again from the NCO's double phase confines them to one
            // chunk.
            std::complex<float> phasor(static_cast<float>(std::cos(nco.phase())),
                                       static_cast<float>(std::sin(nco.phase())));
            Kernels::rotateInterleaved(in.data() + 2 * k, out.data() + 2 * k, NCO::chunk, phasor, step);
            // Has to follow the chunk's rotation: the next phasor is read from the phase this
            // leaves, which also carries over into the next iteration.
            nco.advance(NCO::chunk);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixRotatorReseeded);

// The channelizer's mix where the oscillator has no short period: a table of a chunk's phase steps
// turned by each chunk's phasor.
void BM_MixTableTurned(benchmark::State& state) {
    const auto in = randomIQ(kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    NCO nco(2400000.0, -125000.0, kBlock);
    AlignedBuffer<float> turns(2 * NCO::chunk);
    // Each entry is computed from its own k, not from the entry before, so errors do not grow
    // along the table. The entries depend on the increment alone; another frequency needs another
    // table.
    for (int64_t k = 0; k < NCO::chunk; ++k) {
        turns[2 * k] = static_cast<float>(std::cos(nco.increment() * static_cast<double>(k)));
        turns[2 * k + 1] = static_cast<float>(std::sin(nco.increment() * static_cast<double>(k)));
    }
    for (auto _ : state) {
        for (int64_t k = 0; k < kBlock; k += NCO::chunk) {
            // The table starts at phase zero, so one phasor per chunk brings it to the
            // oscillator's present phase. That leaves one cosine and one sine per 256 samples.
            const std::complex<float> phasor(static_cast<float>(std::cos(nco.phase())),
                                             static_cast<float>(std::sin(nco.phase())));
            Kernels::rotateByTable(in.data() + 2 * k, turns.data(), phasor, out.data() + 2 * k, NCO::chunk);
            nco.advance(NCO::chunk);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixTableTurned);

// The channelizer's mix where the oscillator repeats within 4096 samples: one multiply by a table of
// the period's phasors (125 kHz at 2.4 MS/s repeats every 96).
void BM_MixPeriodTable(benchmark::State& state) {
    const auto in = randomIQ(kBlock);
    AlignedBuffer<float> out(2 * kBlock);
    // 96 samples at 2.4 MS/s are 40 microseconds, in which 125 kHz makes exactly 5 turns, so the
    // phasors repeat from there.
    constexpr int64_t period = 96, span = 2048;
    // The extra period lets a span start at any position within the period and be read straight
    // through: from position 95 the last entry read is 95 + 2047 = 2142, and the table has 2144.
    AlignedBuffer<float> table(2 * (period + span));
    for (int64_t n = 0; n < period + span; ++n) {
        // The remainder is taken before the angle is computed, so each repeat of the period holds
        // exactly the same floats as the first.
        table[2 * n] =
            static_cast<float>(std::cos(2.0 * std::numbers::pi * static_cast<double>(n % period) / period));
        table[2 * n + 1] =
            static_cast<float>(-std::sin(2.0 * std::numbers::pi * static_cast<double>(n % period) / period));
    }
    int64_t position = 0;
    for (auto _ : state) {
        for (int64_t k = 0; k < kBlock; k += span) {
            Kernels::multiplyConjugateInterleaved(in.data() + 2 * k, table.data() + 2 * position,
                                                  out.data() + 2 * k, span);
            // Keeps the phase continuous from span to span: 2048 % 96 = 32, so the spans start at
            // 0, 32, 64 and then 0 again. The position is kept between iterations too.
            position = (position + span) % period;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixPeriodTable);

// The oscillator as specified (split cosine and sine) times a split block.
void BM_MixNCOFillSplit(benchmark::State& state) {
    // Each buffer holds 2 * kBlock floats, of which the split multiply is given the first kBlock.
    const auto re = randomIQ(kBlock), im = randomIQ(kBlock);
    AlignedBuffer<float> c(kBlock), s(kBlock), outRe(kBlock), outIm(kBlock);
    NCO nco(2400000.0, -125000.0, kBlock);
    for (auto _ : state) {
        // The oscillator is filled inside the timed loop, so this figure covers making the cosine
        // and sine as well as the multiply.
        nco.fill(c.data(), s.data(), kBlock);
        Kernels::complexMultiply(re.data(), im.data(), c.data(), s.data(), outRe.data(), outIm.data(),
                                 kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MixNCOFillSplit);

// Stage 1 at 2.4 MS/s for nfm: 45 taps, D = 10 (the Channelizer's own design); items are inputs.
void BM_Stage1Decimator(benchmark::State& state) {
    // The channelizer is built only for its design. The filter made from its taps below then runs
    // alone, without the mix or the later stages.
    const Channelizer plan(2400000, 125000, 12500, DemodMode::nfm, kBlock);
    FIRDecimator stage1(plan.stage1().taps(), plan.stage1().decimation(), kBlock);
    const auto in = randomIQ(kBlock);
    AlignedBuffer<float> out(2 * stage1.maxOutput());
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage1.processInterleaved(in.data(), kBlock, out.data()));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // The counters print the design beside the time, so that a change of taps or decimation can be
    // told from a change of speed.
    state.counters["taps"] = static_cast<double>(stage1.taps().size());
    state.counters["decimation"] = static_cast<double>(stage1.decimation());
}
BENCHMARK(BM_Stage1Decimator);

// Stage 2 (201 taps, D = 5) and the selectivity filter at r2, per r1 sample; Arg is the channel's
// bandwidth: 12500 (nfm, 67 taps) or 500 (cw, 1639 taps).
void BM_Stage2AndSelectivity(benchmark::State& state) {
    const auto bandwidth = static_cast<uint32_t>(state.range(0));
    // The bandwidth picks the mode: 500 is below 1000 and gives cw, 12500 gives nfm. The plan has
    // to contain both a second stage and a selectivity filter, as the lines below read the taps of
    // each.
    const Channelizer plan(2400000, 0, bandwidth, bandwidth < 1000 ? DemodMode::cw : DemodMode::nfm, kBlock);
    // The most that stage 1 can put out for one capture block, so the later filters are timed on
    // blocks of the size they get in the chain.
    const int64_t r1Block = plan.stage1().maxOutput();
    FIRDecimator stage2(plan.stage2()->taps(), plan.stage2()->decimation(), r1Block);
    // With a decimation of 1 this filter gives at most one output per input, so its output buffer
    // needs no more room than stage 2's.
    FIRDecimator selectivity(plan.selectivity()->taps(), 1, stage2.maxOutput());
    const auto in = randomIQ(r1Block);
    AlignedBuffer<float> mid(2 * stage2.maxOutput()), out(2 * stage2.maxOutput());
    for (auto _ : state) {
        // The count stage 2 really produced is passed on, not its maximum, so the selectivity
        // filter reads no stale samples at the end of the buffer.
        const int64_t n = stage2.processInterleaved(in.data(), r1Block, mid.data());
        benchmark::DoNotOptimize(selectivity.processInterleaved(mid.data(), n, out.data()));
    }
    state.SetItemsProcessed(state.iterations() * r1Block);
    // Both filters compute one output per five r1 samples, so the taps of each are divided by 5:
    // (201 + 67) / 5 = 53.6 for nfm, (201 + 1639) / 5 = 368 for cw. The 5.0 is written out and has
    // to follow stage 2's decimation.
    const double tapsPerR1 = static_cast<double>(stage2.taps().size()) / 5.0 +
                             static_cast<double>(selectivity.taps().size()) / 5.0;
    state.counters["tapsPerR1Sample"] = tapsPerR1;
    state.counters["selectivityTaps"] = static_cast<double>(selectivity.taps().size());
}
BENCHMARK(BM_Stage2AndSelectivity)->Arg(12500)->Arg(500);

// The discriminator alone at the channel rate, and the whole NFM demodulator.
void BM_FMDiscriminatorAtan2(benchmark::State& state) {
    const auto in = randomIQ(kBlock);
    AlignedBuffer<float> product(2 * kBlock), out(kBlock);
    for (auto _ : state) {
        // The first pointer is one complex sample ahead, so each product is a sample times the
        // conjugate of the one before, and its angle is the phase step between them. A block of
        // 16384 samples has 16383 such steps, which is why the counts are one less.
        Kernels::multiplyConjugateInterleaved(in.data() + 2, in.data(), product.data(), kBlock - 1);
        Kernels::atan2Interleaved(product.data(), out.data(), kBlock - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kBlock - 1));
}
BENCHMARK(BM_FMDiscriminatorAtan2);

void BM_NFMDemodulator(benchmark::State& state) {
    NFMDemodulator demod;
    demod.configure(48000, 12500);
    SampleStorage iq(kBlock, SampleFormat::cf32), audio(kBlock, SampleFormat::f32);
    const auto noise = randomIQ(kBlock);
    // The demodulator works on views of SampleStorage, so the noise is copied in once before
    // timing: two floats for each cf32 sample.
    std::copy(noise.data(), noise.data() + 2 * kBlock, static_cast<float*>(iq.base()));
    for (auto _ : state) {
        // Items are samples at the channel rate: at 48 kHz one block stands for about 0.34 s of
        // signal.
        benchmark::DoNotOptimize(demod.process(iq.view(), audio.view()));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NFMDemodulator);

// Kernels whose VOLK calls look at where their buffers start. Arg is every buffer's distance from a
// 64-byte boundary in floats: 0 lets VOLK take its aligned kernels, 1 makes it take the unaligned
// ones. Items are input samples (complex for the interleaved forms).
float* shifted(AlignedBuffer<float>& buffer, int64_t shift) {
    return buffer.data() + shift;
}

void BM_KernelMean(benchmark::State& state) {
    // Half a block of complex samples is kBlock floats, and the 8 more leave 16 spare floats, so a
    // shifted start still has kBlock floats to read.
    auto in = randomIQ(kBlock / 2 + 8);
    const float* x = shifted(in, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Kernels::mean(x, kBlock));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_KernelMean)->Arg(0)->Arg(1);

// The NCO's phases, in [0, 2π).
void BM_KernelSinCos(benchmark::State& state) {
    const int64_t shift = state.range(0);
    // The 8 spare floats take up the shift, so the range can move without being shortened. A
    // larger Arg than 8 would run past the end.
    AlignedBuffer<float> phase(kBlock + 8), c(kBlock + 8), s(kBlock + 8);
    for (int64_t i = 0; i < kBlock; ++i) {
        // The product is reduced in double and only then rounded to float: for i = 17, 6.29 wraps
        // to about 0.0068.
        phase[shift + i] =
            static_cast<float>(std::fmod(0.37 * static_cast<double>(i), 2.0 * std::numbers::pi));
    }
    for (auto _ : state) {
        // Sine comes before cosine here, while NCO::fill above takes the cosine first.
        Kernels::sincos(shifted(phase, shift), shifted(s, shift), shifted(c, shift), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_KernelSinCos)->Arg(0)->Arg(1);

// 31 taps, D = 4.
void BM_KernelFirDecimateInterleaved(benchmark::State& state) {
    const int64_t shift = state.range(0);
    constexpr int64_t tapCount = 31, decimation = 4;
    // Counts only outputs whose taps all lie within the block: (16384 - 31) / 4 + 1 = 4089. The
    // last one starts at sample 16352 and ends at 16382.
    const int64_t outputs = (kBlock - tapCount) / decimation + 1;
    auto in = randomIQ(kBlock + 8);
    // Gives 62 random floats where 31 real taps are needed, which also leaves room for the shift.
    // The values do not form a designed filter; only the tap count matters to the time.
    auto taps = randomIQ(tapCount);
    AlignedBuffer<float> out(2 * outputs + 8);
    for (auto _ : state) {
        Kernels::firDecimateInterleaved(shifted(in, shift), shifted(taps, shift), tapCount, decimation,
                                        shifted(out, shift), outputs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_KernelFirDecimateInterleaved)->Arg(0)->Arg(1);

void BM_KernelMagnitudeInterleaved(benchmark::State& state) {
    const int64_t shift = state.range(0);
    auto in = randomIQ(kBlock + 8);
    AlignedBuffer<float> out(kBlock + 8);
    for (auto _ : state) {
        Kernels::magnitudeInterleaved(shifted(in, shift), shifted(out, shift), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
// A shift of 1 float starts the pairs in the middle of a complex sample. A shift of 2 starts them
// on the next whole sample, 8 bytes off the boundary, so the third Arg covers whole samples that
// are still unaligned.
BENCHMARK(BM_KernelMagnitudeInterleaved)->Arg(0)->Arg(1)->Arg(2);

// SpectrumAnalyzer::analyze against bare FFTW execute of the same size.
void BM_SpectrumAnalyzer(benchmark::State& state) {
    // The sizes run 1024, 4096 and 16384, the same as for the bare transform below, so the
    // difference at each size is what the analyzer does beyond the transform.
    const int64_t n = state.range(0);
    SpectrumAnalyzer analyzer(n);
    SampleStorage block(n, SampleFormat::cf32);
    const auto noise = randomIQ(n);
    std::copy(noise.data(), noise.data() + 2 * n, static_cast<float*>(block.base()));
    std::vector<float> row(static_cast<std::size_t>(n));
    for (auto _ : state) {
        analyzer.analyze(block.view(), row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpectrumAnalyzer)->RangeMultiplier(4)->Range(1024, 16384);

void BM_FFTWExecute(benchmark::State& state) {
    const int64_t n = state.range(0);
    FFTPlan plan(n);
    // The transform takes split input, so n / 2 complex samples are asked for to get the n floats
    // of one component. This needs an even n.
    AlignedBuffer<float> re = randomIQ(n / 2), im = randomIQ(n / 2), outRe(n), outIm(n);
    for (auto _ : state) {
        plan.forward(re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFTWExecute)->RangeMultiplier(4)->Range(1024, 16384);

} // namespace

BENCHMARK_MAIN();
