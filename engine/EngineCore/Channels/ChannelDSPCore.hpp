#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EngineCore/AudioSink.hpp"
#include "EngineCore/Channels/ChannelConfig.hpp"
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"
#include "EngineCore/Channels/ChannelTransmission.hpp"
#include "EngineCore/DSP/Demodulators/Demodulator.hpp"
#include "EngineCore/DSP/Levels/PowerMeter.hpp"
#include "EngineCore/DSP/Levels/Squelch.hpp"
#include "EngineCore/DSP/Mixers/BandFront.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"
#include "EngineCore/FloatRing.hpp"
#include "EngineCore/GainMode.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

class AMDemodulator;
class SSBDemodulator;
class DiscriminatorSource;

// One channel's signal path, run by the capture's DSP thread on every block: channelizer, power
// and SNR, squelch, demodulator, the channel's sinks, audio statistics and meter and squelch
// records. Immutable in what it was built for (capture rate, offset, bandwidth, mode); the squelch
// threshold, the AGC switch and the sink list change on a live core. Shared by reference between
// the channel engine and the channel's slot in the capture's table.
class ChannelDSPCore {
public:
    using SinkList = std::vector<std::shared_ptr<AudioSink>>;

    static constexpr std::int64_t defaultMaxBlock = 16384;

    // captureRate: S/s; maxBlock: the largest block process is given (complex samples); floor: the
    // capture's band floor (none: SNR NaN); transmission: the channel's, else a new one on the
    // queue. Throws the channelizer's and the demodulator's EngineErrors; allocates everything here.
    ChannelDSPCore(std::uint64_t captureRate, const ChannelConfig& config,
                   std::shared_ptr<ChannelTelemetryQueue> telemetry, std::int64_t maxBlock = defaultMaxBlock,
                   std::shared_ptr<const BandFloor> floor = nullptr,
                   std::shared_ptr<ChannelTransmission> transmission = nullptr);
    ~ChannelDSPCore();
    ChannelDSPCore(const ChannelDSPCore&) = delete;
    ChannelDSPCore& operator=(const ChannelDSPCore&) = delete;

    // DSP thread: one cf32 block of at most maxBlock samples and the time of its first sample.
    // Never blocks (beyond copying the sink list), allocates or throws.
    void process(const SampleBuffer& block, const SampleTime& at) noexcept;
    // The shared first stage this core can run from (ChannelPlan::front), or nothing.
    const std::optional<FrontPlan>& front() const noexcept { return frontPlan_; }
    // DSP thread, with front(): runs this core's copy of the shared first stage over the block. The
    // band serves every core of the same capture rate and front() for this block, until the next call.
    SampleBuffer runFront(const SampleBuffer& block, const SampleTime& at) noexcept;
    // DSP thread: process, with the block's band from runFront in place of this core's own mixer
    // and first stage. Switching between the two paths starts the one taken from zeros.
    void process(const SampleBuffer& block, const SampleTime& at, const SampleBuffer& band) noexcept;
    // After a stream restart, with the DSP thread drained: reports an open squelch (or an earlier
    // core's announced transmission) as closed and forgets all signal history.
    void reset() noexcept;

    // Any thread; seen from the next block on. NaN turns the squelch off.
    void setSquelch(double thresholdDB) noexcept;
    void setAGC(GainMode mode) noexcept;
    // Any thread: replaces the sink list (in attach order).
    void setSinks(SinkList sinks);
    SinkList currentSinks() const;
    bool hasDemodSink() const;

    std::uint64_t captureRate() const noexcept { return captureRate_; }
    const ChannelConfig& config() const noexcept { return config_; }
    const Channelizer& channelizer() const noexcept { return channelizer_; }
    const Demodulator& demodulator() const noexcept { return *demodulator_; }
    std::uint32_t audioRate() const noexcept { return audioRate_; }
    std::int64_t meterInterval() const noexcept { return meterInterval_; }
    std::uint64_t generation() const noexcept { return generation_; }
    const std::shared_ptr<ChannelTransmission>& transmission() const noexcept { return transmission_; }
    const std::shared_ptr<FloatRing>& subAudibleTap() const noexcept { return subAudibleTap_; }
    double subAudibleRate() const noexcept { return subAudibleRate_; }
    double subAudibleFullScale() const noexcept { return subAudibleFullScale_; }
    // Capture samples per sub-audible tap sample; 0 without a tap.
    double captureSamplesPerTapSample() const noexcept;

    // Any thread.
    std::uint64_t blocks() const noexcept { return blocksProcessed_.load(std::memory_order_relaxed); }
    // Of blocks(), those cut from a shared band.
    std::uint64_t bandBlocks() const noexcept { return bandBlocks_.load(std::memory_order_relaxed); }
    std::uint64_t squelchCloseCount() const noexcept {
        return squelchCloses_.load(std::memory_order_relaxed);
    }
    std::uint64_t sampleIndexEnd() const noexcept { return sampleEnd_.load(std::memory_order_acquire); }

private:
    void run(const SampleBuffer& block, const SampleTime& at, const SampleBuffer* band) noexcept;
    void updateSquelch(float power, float snr, const SampleBuffer& block, const SampleTime& at) noexcept;
    void writeSinks(const SinkList& sinks, const SampleBuffer& output, const SampleBuffer* raw,
                    const SampleTime& at) noexcept;
    void accumulateAudio(const SampleBuffer& output) noexcept;
    void meter(std::int64_t produced, float power, float snr, const SampleTime& at) noexcept;
    void restartSquelch() noexcept;

    const std::uint64_t captureRate_;
    const ChannelConfig config_;
    const std::uint64_t generation_;
    std::shared_ptr<ChannelTelemetryQueue> telemetry_;
    std::shared_ptr<ChannelTransmission> transmission_;
    std::shared_ptr<const BandFloor> floor_;
    float bandwidthDB_;
    Channelizer channelizer_;
    std::optional<FrontPlan> frontPlan_;
    std::unique_ptr<BandFront> front_;
    std::unique_ptr<Channelizer> frontChannelizer_; // the channel cut from its band
    bool onFront_ = false;                          // the path the last block took
    std::int64_t maxOutput_;                        // of either path
    std::unique_ptr<Demodulator> demodulator_;
    AMDemodulator* amDemodulator_ = nullptr;
    SSBDemodulator* ssbDemodulator_ = nullptr;
    DiscriminatorSource* discriminator_ = nullptr;
    std::uint32_t audioRate_ = 0;
    std::shared_ptr<FloatRing> subAudibleTap_;
    double subAudibleRate_ = 0;
    double subAudibleFullScale_ = 0;
    SampleStorage iqOut_;
    SampleStorage audioOut_;
    std::unique_ptr<SampleStorage> rawOut_; // none in rawIQ mode
    PowerMeter meter_;
    Squelch squelch_;
    std::atomic<std::uint32_t> squelchBits_;
    std::atomic<bool> agcAuto_;

    mutable std::mutex sinkLock_; // held only to copy or swap the list and its flag
    std::shared_ptr<const SinkList> sinks_;
    bool hasDemodSink_ = false;

    std::int64_t meterInterval_ = 1;
    std::int64_t samplesSinceMeter_ = 0;
    double audioSumSquares_ = 0;
    std::int64_t audioSamples_ = 0;
    float audioPeak_ = 0;

    std::atomic<std::uint64_t> blocksProcessed_{0};
    std::atomic<std::uint64_t> bandBlocks_{0};
    std::atomic<std::uint64_t> squelchCloses_{0};
    std::atomic<std::uint64_t> sampleEnd_{0};
};

} // namespace corvane::engine
