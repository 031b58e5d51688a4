#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "EngineCore/FloatRing.hpp"

struct SRC_STATE_tag;

namespace corvane::engine {

// Converts mono audio from a channel's rate to an output device's rate with libsamplerate, for a
// device that refuses the channel's rate. State and buffers are made here; convert allocates nothing.
// One thread at a time.
class AudioRateConverter {
public:
    // Both rates > 0. Throws EngineError INVALID_ARGUMENT "unsupported audio rate <from>" when
    // libsamplerate refuses the pair.
    AudioRateConverter(std::uint32_t fromRate, std::uint32_t toRate);
    ~AudioRateConverter();
    AudioRateConverter(const AudioRateConverter&) = delete;
    AudioRateConverter& operator=(const AudioRateConverter&) = delete;

    // Converts all of `in` and pushes the result into `ring` (what does not fit is dropped and
    // counted there); returns the samples pushed.
    std::int64_t convert(std::span<const float> in, FloatRing& ring) noexcept;

private:
    static constexpr long chunk = 4096; // input samples per libsamplerate call

    double ratio_;
    SRC_STATE_tag* state_ = nullptr;
    std::vector<float> output_;
};

} // namespace corvane::engine
