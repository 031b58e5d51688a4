/*
 * Turns each row of float bins into one frame of a FrameRing, as one byte or one float per bin,
 * encoding straight into the ring's slot.
 */
#include "CorvaneServer/Bulk/FFTFrameSink.hpp"

#include <algorithm>
#include <utility>

#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::server {

FFTFrameSink::FFTFrameSink(std::shared_ptr<FrameRing> ring, bool u8, std::int64_t bins)
    : ring_(std::move(ring)), u8_(u8), bins_(bins) {
    // Tests the member, because the parameter was already moved from and is null.
    engine::precondition(ring_ != nullptr, "FFTFrameSink needs a ring");
    engine::precondition(bins > 0, "FFTFrameSink needs at least one bin");
}

void FFTFrameSink::write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t,
                         std::uint64_t, std::int64_t) noexcept {
    if (row.data() == nullptr)
        return;
    const auto bytesPerBin = static_cast<std::size_t>(u8_ ? 1 : sizeof(float));
    // Never more than the slot holds, whatever size the ring was given.
    const std::size_t n = std::min({row.size(), static_cast<std::size_t>(bins_),
                                    static_cast<std::size_t>(ring_->slotBytes()) / bytesPerBin});
    // The encoder sees only the bins that fit, so it cannot write past the slot.
    const std::span<const float> kept = row.first(n);
    ring_->write(at.sampleIndex, n, [&](std::span<std::byte> slot) {
        return u8_ ? PayloadEncoding::encodeDBU8(kept, slot) : PayloadEncoding::encodeF32(kept, slot);
    });
}

} // namespace corvane::server
