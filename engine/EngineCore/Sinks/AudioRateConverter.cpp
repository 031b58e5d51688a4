/*
 * Resamples a mono stream chunk by chunk through one libsamplerate state and pushes the result
 * into a ring. The state carries filter history from call to call, so blocks must come in stream
 * order to join without a seam.
 */
#include "EngineCore/Sinks/AudioRateConverter.hpp"

#include "EngineCore/EngineError.hpp"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::engine {

AudioRateConverter::AudioRateConverter(std::uint32_t fromRate, std::uint32_t toRate)
    : ratio_(static_cast<double>(toRate) / fromRate) {
    int error = 0;
    // Bad rates leave state_ null, so they end in the same throw as a failed src_new.
    if (fromRate > 0 && toRate > 0 && src_is_valid_ratio(ratio_)) {
        state_ = src_new(SRC_SINC_FASTEST, 1, &error);
    }
    if (state_ == nullptr) {
        throw EngineError::invalidArgument("unsupported audio rate " + std::to_string(fromRate));
    }
    // From 48000 to 44100 a full chunk gives 3763.2 samples, so the buffer holds 3764 + 64 = 3828.
    output_.resize(static_cast<std::size_t>(std::ceil(chunk * ratio_)) + 64);
}

AudioRateConverter::~AudioRateConverter() {
    src_delete(state_);
}

std::int64_t AudioRateConverter::convert(std::span<const float> in, FloatRing& ring) noexcept {
    std::int64_t pushed = 0;
    const float* from = in.data();
    auto left = static_cast<long>(in.size());
    while (left > 0) {
        // Zeroed, so end_of_input stays 0 and the library expects more input after this block.
        SRC_DATA data{};
        data.data_in = from;
        data.input_frames = std::min(left, chunk);
        data.data_out = output_.data();
        data.output_frames = static_cast<long>(output_.size());
        data.src_ratio = ratio_;
        // A call that neither takes nor gives samples would repeat forever; the rest of the block
        // is given up instead.
        if (src_process(state_, &data) != 0 || (data.input_frames_used == 0 && data.output_frames_gen == 0)) {
            break;
        }
        pushed += ring.push(
            std::span<const float>(output_.data(), static_cast<std::size_t>(data.output_frames_gen)));
        from += data.input_frames_used;
        left -= data.input_frames_used;
    }
    return pushed;
}

} // namespace corvane::engine
