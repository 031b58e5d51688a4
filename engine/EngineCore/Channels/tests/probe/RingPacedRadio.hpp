#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"

namespace corvane::engine::probe {

// A radio whose every delivery first waits for room in the capture's block ring, and for slower
// readers further down (the tone tasks) to catch up, so that a probe run loses nothing however
// slowly they go. A real radio never waits; this one makes the probe's runs repeatable. Everything
// else passes straight to the wrapped radio.
class RingPacedRadio final : public RadioDevice {
public:
    explicit RingPacedRadio(std::shared_ptr<RadioDevice> radio) : radio_(std::move(radio)) {}

    // True while a reader behind the DSP thread has fallen too far behind.
    using Lagging = std::function<bool()>;

    // The capture whose ring paces the deliveries, and what else holds them back; before the first
    // startStreaming. Without a core deliveries pass at once.
    void paceBy(std::shared_ptr<CaptureDSPCore> core, Lagging lagging = {}) {
        core_ = std::move(core);
        lagging_ = std::move(lagging);
    }

    DeviceDescriptor descriptor() const override { return radio_->descriptor(); }
    std::vector<GainState> gains() const override { return radio_->gains(); }
    void open() override { radio_->open(); }
    void close() noexcept override;
    void tune(std::uint64_t centerHz) override { radio_->tune(centerHz); }
    void setSampleRate(std::uint64_t samplesPerSecond) override { radio_->setSampleRate(samplesPerSecond); }
    void setGain(const std::string& element, const GainValue& value) override {
        radio_->setGain(element, value);
    }
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override;
    void stopStreaming() noexcept override;

private:
    void waitForRoom(std::int64_t samples) const noexcept;

    const std::shared_ptr<RadioDevice> radio_;
    std::shared_ptr<CaptureDSPCore> core_;
    Lagging lagging_;
    std::atomic<bool> stopping_{false}; // ends a wait, so that a stop never waits on the ring
};

} // namespace corvane::engine::probe
