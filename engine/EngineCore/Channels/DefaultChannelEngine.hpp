#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "EngineCore/Channels/ChannelDSPCore.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/Channels/ChannelSlot.hpp"
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/Channels/ChannelTransmission.hpp"
#include "EngineCore/Channels/SubAudibleTask.hpp"
#include "EngineCore/Channels/TelemetryDrainTask.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"

namespace corvane::engine {

// The channel engine: one demodulated channel of one capture. A serial object (one mutex, held
// through each operation but released before every wait: a sink's close, a task's join). It never
// touches samples: it changes what the DSP thread runs by swapping the core in its slot. Only
// close() ends the channel's tasks, sinks and subscriptions; the owning capture always calls it.
class DefaultChannelEngine final : public ChannelEngine {
public:
    // Builds the first core; throws its EngineError, leaving nothing behind.
    DefaultChannelEngine(const ChannelID& id, const CaptureID& captureID, std::uint64_t captureRate,
                         std::uint64_t centerHz, const ChannelConfig& config,
                         std::shared_ptr<const BandFloor> floor = nullptr);
    // A channel never closed still has its tasks stopped here (never on the DSP thread: it holds
    // only cores and slots).
    ~DefaultChannelEngine() override;
    DefaultChannelEngine(const DefaultChannelEngine&) = delete;
    DefaultChannelEngine& operator=(const DefaultChannelEngine&) = delete;

    ChannelID id() const override { return id_; }
    CaptureID captureID() const override { return captureID_; }
    ChannelConfig config() override;
    ChannelState state() override;
    std::uint32_t audioRate() const override { return audioRate_.load(std::memory_order_acquire); }
    void update(const ChannelConfig& config) override;
    void attach(std::shared_ptr<AudioSink> sink) override;
    void detach(const SinkID& id) override;
    std::vector<std::shared_ptr<AudioSink>> sinks() override;
    void captureMoved(std::uint64_t newCenterHz) override;
    ChannelTelemetrySubscription telemetrySubscription() override { return hub_->subscribe(); }
    std::int64_t telemetryDropped() const override { return telemetryQueue_->dropped(); }

    // The capture runs at a new rate: rebuilt for it, or parked outOfCapture. Never throws.
    void captureRateChanged(std::uint64_t captureRate);
    // Streaming restarted with the DSP thread drained: the core forgets its signal history.
    void captureStreamRestarted();
    // Ends the channel for good; returns once its sinks are closed and its subscriptions ended.
    void close();

    // Blocks run by the core now in the slot (0 after each rebuild, and without a core).
    std::uint64_t blocksProcessed() const;
    const std::shared_ptr<ChannelSlot>& slot() const noexcept { return slot_; }
    // What starts the tone watcher's thread on each rebuild (a plain std::jthread when empty).
    void setThreadStart(JThreadStart start);

    // The slice [offset - bandwidth/2, offset + bandwidth/2] within ± captureRate/2, edges allowed.
    static bool fits(std::int64_t offsetHz, std::uint32_t bandwidthHz, std::uint64_t captureRate) noexcept;

private:
    using Lock = std::unique_lock<std::mutex>;

    // Builds a core for `config` and swaps it in; on failure throws and nothing changed. The
    // replaced sub-audible task goes to `retired`, joined by the caller after unlocking.
    void rebuild(const ChannelConfig& config, std::unique_ptr<SubAudibleTask>& retired);
    // captureMoved and captureRateChanged, under the lock.
    void moved(std::uint64_t newCenterHz, std::unique_ptr<SubAudibleTask>& retired);
    std::shared_ptr<ChannelDSPCore> buildCore(const ChannelConfig& config) const;

    const ChannelID id_;
    const CaptureID captureID_;
    std::atomic<std::uint32_t> audioRate_{0};
    const std::shared_ptr<ChannelTelemetryQueue> telemetryQueue_;
    const std::shared_ptr<ChannelTransmission> transmission_;
    const std::shared_ptr<TelemetryHub> hub_;
    const std::shared_ptr<const BandFloor> floor_;

    std::mutex mutex_; // the serial object's; never held across a wait
    ChannelConfig currentConfig_;
    ChannelState currentState_ = ChannelState::active;
    std::uint64_t captureRate_;
    std::uint64_t centerHz_;
    std::int64_t absoluteHz_;
    std::vector<std::shared_ptr<AudioSink>> sinkTable_;
    std::unique_ptr<SubAudibleTask> subAudibleTask_;
    JThreadStart threadStart_;
    bool closed_ = false;

    std::shared_ptr<ChannelSlot> slot_;
    std::unique_ptr<TelemetryDrainTask> drainTask_; // fixed after construction
};

} // namespace corvane::engine
