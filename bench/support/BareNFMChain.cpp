/*
 * Keeps a copy of one capture block and, on each pass, channelizes it into mid and demodulates
 * from there into audio.
 */
#include "BareNFMChain.hpp"

#include <algorithm>

namespace corvane::bench {

BareNFMChain::BareNFMChain(std::uint64_t rate, std::int64_t offsetHz, std::uint32_t bandwidthHz,
                           const std::vector<std::complex<float>>& block)
    : channelizer(rate, offsetHz, bandwidthHz, engine::DemodMode::nfm, 16384),
      in(static_cast<std::ptrdiff_t>(block.size()), engine::SampleFormat::cf32),
      mid(channelizer.maxOutput(), engine::SampleFormat::cf32),
      audio(channelizer.maxOutput(), engine::SampleFormat::f32) {
    // The demodulator has to be configured with the channelizer's output rate, not the capture
    // rate, since mid is what it reads.
    demod.configure(channelizer.outputRate(), bandwidthHz);
    std::copy(block.begin(), block.end(), static_cast<std::complex<float>*>(in.base()));
}

std::int64_t BareNFMChain::process() {
    const std::int64_t n = channelizer.process(in.view(), mid.view());
    // Passes on just the n samples this pass produced, as mid is sized for maxOutput.
    return demod.process(mid.view(n), audio.view());
}

} // namespace corvane::bench
