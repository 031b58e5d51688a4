/*
 * Takes taps, decimations and rates from an existing Channelizer and builds matching liquid-dsp
 * objects, with buffers sized for one block. Samples then pass from buffer to buffer: mixed,
 * decimated twice, filtered, discriminated and, for audio, run through four first-order sections.
 * The liquid objects keep their state between calls, so successive blocks are treated as one
 * continuous stream.
 */
#include "LiquidNFMChain.hpp"

#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::bench {

LiquidNFMChain::LiquidNFMChain(const engine::Channelizer& ours, std::int64_t block) : block(block) {
    nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco,
                           static_cast<float>(2.0 * std::numbers::pi * ours.offsetHz() / ours.captureRate()));
    // stage2 and selectivity are dereferenced unchecked, so the Channelizer must have both.
    auto taps1 = ours.stage1().taps(), taps2 = ours.stage2()->taps(), taps3 = ours.selectivity()->taps();
    d1 = ours.stage1().decimation();
    d2 = ours.stage2()->decimation();
    stage1 =
        firdecim_crcf_create(static_cast<unsigned>(d1), taps1.data(), static_cast<unsigned>(taps1.size()));
    stage2 =
        firdecim_crcf_create(static_cast<unsigned>(d2), taps2.data(), static_cast<unsigned>(taps2.size()));
    selectivity = firfilt_crcf_create(taps3.data(), static_cast<unsigned>(taps3.size()));
    const double r = ours.outputRateHz();
    // Dividing the deviation by the rate scales the discriminator so that a full-scale deviation
    // comes out as 1.0.
    demod = freqdem_create(
        static_cast<float>(engine::NFMDemodulator::fullScaleDeviation(ours.bandwidthHz()) / r));
    const float lp = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 4000.0 / r));
    const double rc = 1.0 / (2.0 * std::numbers::pi * 300.0);
    const float hp = static_cast<float>(rc / (rc + 1.0 / r));
    const float de = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 300.0 / r));
    // liquid subtracts the a[1] feedback term, so {lp, 0} with {1, lp - 1} computes y = lp * x +
    // (1 - lp) * previous y.
    auto onePole = [](std::vector<float> b, std::vector<float> a) {
        return iirfilt_rrrf_create(b.data(), 2, a.data(), 2);
    };
    audio = {onePole({lp, 0}, {1, lp - 1}), onePole({hp, -hp}, {1, -hp}), onePole({hp, -hp}, {1, -hp}),
             onePole({de, 0}, {1, de - 1})};

    // With block 16000, d1 5 and d2 4, n1 is 3200 and n2 is 800; a remainder would be dropped by
    // the integer division.
    const auto n1 = static_cast<std::size_t>(block / d1);
    const std::size_t n2 = n1 / static_cast<std::size_t>(d2);
    mixed_.resize(static_cast<std::size_t>(block));
    s1_.resize(n1);
    s2_.resize(n2);
    s3_.resize(n2);
    discriminated_.resize(n2);
    audioOut_.resize(n2);
}

LiquidNFMChain::~LiquidNFMChain() {
    nco_crcf_destroy(nco);
    firdecim_crcf_destroy(stage1);
    firdecim_crcf_destroy(stage2);
    firfilt_crcf_destroy(selectivity);
    freqdem_destroy(demod);
    for (iirfilt_rrrf filter : audio) {
        iirfilt_rrrf_destroy(filter);
    }
}

// The returned reference is to a member buffer, which the next call overwrites.
const std::vector<float>& LiquidNFMChain::demodulate(std::complex<float>* x) {
    const auto n1 = static_cast<unsigned>(s1_.size());
    const auto n2 = static_cast<unsigned>(s2_.size());
    nco_crcf_mix_block_down(nco, x, mixed_.data(), static_cast<unsigned>(block));
    firdecim_crcf_execute_block(stage1, mixed_.data(), n1, s1_.data());
    firdecim_crcf_execute_block(stage2, s1_.data(), n2, s2_.data());
    firfilt_crcf_execute_block(selectivity, s2_.data(), n2, s3_.data());
    freqdem_demodulate_block(demod, s3_.data(), n2, discriminated_.data());
    return discriminated_;
}

const std::vector<float>& LiquidNFMChain::demodulateAudio(std::complex<float>* x) {
    demodulate(x);
    const auto n = static_cast<unsigned>(audioOut_.size());
    // The first section reads the discriminator output and the later ones work in place on
    // audioOut_, so discriminated_ stays intact.
    float* from = discriminated_.data();
    for (iirfilt_rrrf filter : audio) {
        iirfilt_rrrf_execute_block(filter, from, n, audioOut_.data());
        from = audioOut_.data();
    }
    for (float& v : audioOut_) {
        // Doubles, then clips: 0.6 becomes 1.2 and leaves as 1.0.
        v = std::clamp(2.0f * v, -1.0f, 1.0f);
    }
    return audioOut_;
}

} // namespace corvane::bench
