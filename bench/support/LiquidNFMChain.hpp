#pragma once

#include "EngineCore/DSP/Mixers/Channelizer.hpp"

#include <complex>
// liquid.h picks std::complex<float> for its complex type when <complex> comes first.
#include <liquid/liquid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::bench {

// Our NFM chain rebuilt from liquid-dsp with a Channelizer's own taps, the reference the benchmarks
// hold ours against: mix, two decimators and the selectivity filter, the discriminator at our
// full-scale deviation, then (demodulateAudio) our audio sections (a low-pass, two high-passes,
// de-emphasis) as first-order liquid IIR filters, gain 2 and clip. Everything is made here, so the
// block calls allocate nothing.
struct LiquidNFMChain {
    // ours: an NFM Channelizer (two stages and a selectivity filter); block: capture samples per
    // call, a multiple of the total decimation.
    LiquidNFMChain(const engine::Channelizer& ours, std::int64_t block);
    ~LiquidNFMChain();
    LiquidNFMChain(const LiquidNFMChain&) = delete;
    LiquidNFMChain& operator=(const LiquidNFMChain&) = delete;

    // x: one block of capture samples (non-const only because liquid's calls are). Returns the discriminator
    // output, block / (d1 · d2) values.
    const std::vector<float>& demodulate(std::complex<float>* x);
    // demodulate, then the audio sections, gain and clip; as many values.
    const std::vector<float>& demodulateAudio(std::complex<float>* x);

    nco_crcf nco;
    firdecim_crcf stage1, stage2;
    firfilt_crcf selectivity;
    freqdem demod;
    std::vector<iirfilt_rrrf> audio;
    std::int64_t d1, d2;
    std::int64_t block;

private:
    std::vector<std::complex<float>> mixed_, s1_, s2_, s3_;
    std::vector<float> discriminated_, audioOut_;
};

} // namespace corvane::bench
