#include "RingPacedRadio.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvane::engine::probe {

void RingPacedRadio::close() noexcept {
    stopping_.store(true, std::memory_order_release);
    radio_->close();
}

void RingPacedRadio::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    stopping_.store(false, std::memory_order_release);
    radio_->startStreaming(captureID, [this, delivery = std::move(delivery)](const SampleBuffer& buffer,
                                                                             const SampleTime& time) {
        waitForRoom(buffer.count);
        delivery(buffer, time);
    });
}

void RingPacedRadio::stopStreaming() noexcept {
    stopping_.store(true, std::memory_order_release);
    radio_->stopStreaming();
}

void RingPacedRadio::waitForRoom(std::int64_t samples) const noexcept {
    if (!core_)
        return;
    BlockRing& ring = core_->ring();
    const std::int64_t needed =
        std::min(ring.slots(), (samples + CaptureDSPCore::blockSize - 1) / CaptureDSPCore::blockSize);
    auto held = [&](std::int64_t room) {
        return (ring.slots() - ring.available() < room || (lagging_ && lagging_())) && core_->isRunning() &&
               !stopping_.load(std::memory_order_acquire);
    };
    if (!held(needed))
        return;
    // Once held, wait for a quarter of the ring: one wake-up per batch of blocks, not per block.
    const std::int64_t room = std::max(needed, ring.slots() / 4);
    while (held(room))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace corvane::engine::probe
