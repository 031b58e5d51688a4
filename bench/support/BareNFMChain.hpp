#pragma once

#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <complex>
#include <cstdint>
#include <vector>

namespace corvane::bench {

// Our NFM chain with nothing around it (Channelizer + NFMDemodulator), holding one block of capture
// samples to run again and again; the baseline the benchmarks compare a channel and liquid-dsp with.
struct BareNFMChain {
    // block: cf32 capture samples at rate, at most 16384.
    BareNFMChain(std::uint64_t rate, std::int64_t offsetHz, std::uint32_t bandwidthHz,
                 const std::vector<std::complex<float>>& block);

    // One pass over the held block; returns the audio samples written.
    std::int64_t process();

    engine::Channelizer channelizer;
    engine::NFMDemodulator demod;
    engine::SampleStorage in, mid, audio;
};

} // namespace corvane::bench
