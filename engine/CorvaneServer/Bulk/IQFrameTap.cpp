/*
 * Turns each cf32 block into one ring frame within the call that delivers it; closing only
 * finishes the ring's wake-up stream and leaves the held frames in place.
 */
#include "CorvaneServer/Bulk/IQFrameTap.hpp"

#include <algorithm>
#include <utility>

#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::server {

IQFrameTap::IQFrameTap(const engine::StreamID& id, std::shared_ptr<FrameRing> ring)
    : id_(id), ring_(std::move(ring)) {
    // Tests the member, since the parameter has been moved from.
    engine::precondition(ring_ != nullptr, "IQFrameTap needs a ring");
}

void IQFrameTap::write(engine::SampleBuffer iq, const engine::SampleTime& at) noexcept {
    // A negative count must stop here, as the cast to an unsigned size below would make it huge.
    if (iq.format != engine::SampleFormat::cf32 || iq.base == nullptr || iq.count < 0)
        return;
    const std::size_t bytes =
        std::min(static_cast<std::size_t>(iq.byteCount()), static_cast<std::size_t>(ring_->slotBytes()));
    const std::span<const float> floats = iq.floats();
    // A complex sample is two floats, 8 bytes: a 16384-byte payload counts as 2048 samples.
    ring_->write(at.sampleIndex, bytes / 8, [&](std::span<std::byte> slot) {
        // Whole floats of the kept bytes; a slot that is no multiple of 4 keeps its tail unused.
        return PayloadEncoding::encodeF32(floats, slot.first(bytes));
    });
}

void IQFrameTap::close() {
    ring_->poke().finish();
}

} // namespace corvane::server
