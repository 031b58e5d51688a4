#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineCore/Capture/CaptureAnchorStream.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/Capture/CaptureStats.hpp"
#include "EngineCore/Capture/LockedValue.hpp"
#include "EngineCore/Channels/DefaultChannelEngine.hpp"

namespace corvane::engine {

// The capture engine: one radio, its CaptureDSPCore and DSP thread, its channels and taps. Every
// operation runs whole under one operation mutex (they are mostly radio I/O, drains and joins);
// a second small state mutex guards what snapshot, channels and channel(id) read, so they never
// wait behind a radio call. Lock order: operation mutex, then a channel's mutex, then slot, sink
// and table locks. The sample path never takes either mutex.
class DefaultCaptureEngine final : public CaptureEngine {
public:
    static constexpr std::int64_t drainTimeoutMs = 500;

    // Reads the radio's descriptor once; makes the core. No other radio call, no thread.
    DefaultCaptureEngine(const CaptureID& id, std::shared_ptr<RadioDevice> device, std::uint64_t centerHz,
                         std::uint64_t sampleRate);
    DefaultCaptureEngine(std::shared_ptr<RadioDevice> device, std::uint64_t centerHz,
                         std::uint64_t sampleRate)
        : DefaultCaptureEngine(CaptureID(), std::move(device), centerHz, sampleRate) {}
    // An engine dropped without stop() is stopped here, so that its DSP thread ends.
    ~DefaultCaptureEngine() override;
    DefaultCaptureEngine(const DefaultCaptureEngine&) = delete;
    DefaultCaptureEngine& operator=(const DefaultCaptureEngine&) = delete;

    CaptureID id() const override { return id_; }
    DeviceID deviceID() const override { return deviceIDBox_.value(); }
    CaptureSnapshot snapshot() override;
    SpectrumLadder& spectrum() override { return core_->ladder(); }

    void start() override;
    void stop() override;
    void retune(std::uint64_t centerHz) override;
    void setSampleRate(std::uint64_t sampleRate) override;
    void setGain(const std::string& element, const GainValue& value) override;

    std::shared_ptr<ChannelEngine> addChannel(const ChannelConfig& config) override;
    void removeChannel(const ChannelID& id) override;
    std::shared_ptr<ChannelEngine> channel(const ChannelID& id) override;
    std::vector<std::shared_ptr<ChannelEngine>> channels() override;

    void addTap(std::shared_ptr<CaptureTap> tap) override;
    void removeTap(const StreamID& id) override;

    void deviceLost() override;
    void deviceRebound(std::shared_ptr<RadioDevice> device) override;

    // Any thread.
    const std::shared_ptr<CaptureDSPCore>& core() const noexcept { return core_; }
    const std::shared_ptr<CaptureAnchorStream>& anchorEvents() const noexcept {
        return core_->anchorEvents();
    }
    CaptureStats stats() const noexcept { return core_->stats(); }

private:
    using ChannelTable = std::unordered_map<ChannelID, std::shared_ptr<DefaultChannelEngine>>;

    // Under the operation mutex.
    void beginStreaming();
    void stopDSPThread() noexcept;
    void publishChannels();
    void detachedGuard() const;
    void setDetached(bool detached);
    // The channels of channelOrder_ still in the table, in order, at this moment.
    std::vector<std::shared_ptr<DefaultChannelEngine>> orderedChannels() const;
    std::shared_ptr<DefaultChannelEngine> findChannel(const ChannelID& id) const;

    const CaptureID id_;
    LockedValue<DeviceID> deviceIDBox_;
    const std::shared_ptr<CaptureDSPCore> core_;

    std::mutex operationMutex_;     // held for a whole operation
    mutable std::mutex stateMutex_; // guards the fields below that other threads read
    std::shared_ptr<RadioDevice> device_;
    std::uint64_t centerHz_;
    std::uint64_t sampleRate_;
    bool detached_ = false;
    ChannelTable channelTable_;
    std::vector<ChannelID> channelOrder_;

    // Operation mutex only.
    bool started_ = false;
    bool streaming_ = false;
    bool stopped_ = false;
    std::vector<std::shared_ptr<CaptureTap>> tapTable_;
};

} // namespace corvane::engine
