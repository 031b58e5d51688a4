#pragma once

#include <memory>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "EngineCore/Capture/CaptureTap.hpp"

namespace corvane::server {

// A capture's raw IQ into a frame ring, one engine block per frame, copied as it is (cf32).
class IQFrameTap final : public engine::CaptureTap {
public:
    IQFrameTap(const engine::StreamID& id, std::shared_ptr<FrameRing> ring);

    engine::StreamID id() const override { return id_; }
    // Frame: sample start = at's index; count = whole complex samples kept; a block larger than the
    // slot is cut to it. Buffers of any other format are ignored.
    void write(engine::SampleBuffer iq, const engine::SampleTime& at) noexcept override;
    // Ends the ring's wake-up stream; the reader drains what is held.
    void close() override;

    const std::shared_ptr<FrameRing>& ring() const noexcept { return ring_; }

private:
    const engine::StreamID id_;
    const std::shared_ptr<FrameRing> ring_;
};

} // namespace corvane::server
