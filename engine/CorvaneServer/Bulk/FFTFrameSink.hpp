#pragma once

#include <cstdint>
#include <memory>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "EngineCore/SpectrumSink.hpp"

namespace corvane::server {

// Spectrum rows (a capture's ladder, or a channel's audio spectrum) into a frame ring, one row per
// frame, as DB_U8 bytes or float32 dB.
class FFTFrameSink final : public engine::SpectrumSink {
public:
    // bins: the most bins a frame carries, > 0.
    FFTFrameSink(std::shared_ptr<FrameRing> ring, bool u8, std::int64_t bins);

    // Frame: sample start = at's index; count = bins kept (the row cut to `bins` and to the slot).
    // A row without storage is ignored. Only the row and its index are used.
    void write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t centerHz,
               std::uint64_t spanHz, std::int64_t looks) noexcept override;

    const std::shared_ptr<FrameRing>& ring() const noexcept { return ring_; }
    bool u8() const noexcept { return u8_; }
    std::int64_t bins() const noexcept { return bins_; }

private:
    const std::shared_ptr<FrameRing> ring_;
    const bool u8_;
    const std::int64_t bins_;
};

} // namespace corvane::server
