#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineCore/BlockRing.hpp"
#include "EngineCore/Capture/CaptureAnchorStream.hpp"
#include "EngineCore/Capture/CaptureGapLog.hpp"
#include "EngineCore/Capture/CaptureStats.hpp"
#include "EngineCore/Capture/CaptureTap.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Channels/ChannelSlot.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

// Where a radio's delivery thread meets a capture's DSP thread. On the radio's thread, deliver
// stamps each block with the capture's own contiguous sample index, publishes a time anchor when
// one is due, feeds the level meter, converts the samples to cf32 straight into ring slots and
// records what a full ring loses in the gap log. On the capture's DSP thread it drains the ring
// into the band floor, the channels, the ladder and the raw-IQ taps. Shared by reference
// (std::shared_ptr, so that the running thread can hold it) between the capture engine, the
// radio's delivery thread and the DSP thread.
class CaptureDSPCore : public std::enable_shared_from_this<CaptureDSPCore> {
public:
    using ChannelSlots = std::vector<std::shared_ptr<ChannelSlot>>;
    using Taps = std::vector<std::shared_ptr<CaptureTap>>;

    static constexpr std::int64_t blockSize = 16384; // samples per ring block
    static constexpr std::int64_t ringSlots = 64;

    // Builds every part (ring, ladder, floor, level meter, gap log, anchor stream) and runs each
    // conversion kernel once, so their dispatch is settled before the radio's thread calls them.
    // Starts no thread.
    CaptureDSPCore(const CaptureID& captureID, std::uint64_t sampleRate, std::uint64_t centerHz);
    // On the DSP thread itself (its last reference dropped there) the thread is detached, never
    // joined; elsewhere a running thread is stopped and joined.
    ~CaptureDSPCore();
    CaptureDSPCore(const CaptureDSPCore&) = delete;
    CaptureDSPCore& operator=(const CaptureDSPCore&) = delete;

    // The radio's delivery callback, one block at a time on the radio's thread. Never waits,
    // allocates or throws; a negative count stops the process; f32 blocks are only counted.
    void deliver(const SampleBuffer& buffer, const SampleTime& time) noexcept;

    // Before the radio (re)starts streaming: the next accepted block re-bases the index and
    // publishes an anchor; the band floor and the level meter restart.
    void expectNewAnchor() noexcept;
    CaptureAnchor anchor() const;
    // The reading end of the anchor stream (one reader).
    const std::shared_ptr<CaptureAnchorStream>& anchorEvents() const noexcept { return anchorStream_; }
    // Ends the anchor stream; later anchors are discarded.
    void finish() noexcept;

    CaptureStats stats() const noexcept;
    // The capture index one past the newest delivered sample.
    std::uint64_t deliveredEnd() const noexcept { return lastDeliveredEnd_.load(std::memory_order_acquire); }

    std::uint64_t sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    void setSampleRate(std::uint64_t hz) noexcept { sampleRate_.store(hz, std::memory_order_relaxed); }
    std::uint64_t centerHz() const noexcept { return centerHz_.load(std::memory_order_relaxed); }
    void setCenterHz(std::uint64_t hz) noexcept { centerHz_.store(hz, std::memory_order_relaxed); }

    const CaptureID& captureID() const noexcept { return captureID_; }
    BlockRing& ring() noexcept { return ring_; }
    DefaultSpectrumLadder& ladder() noexcept { return ladder_; }
    BandFloor& floor() noexcept { return floor_; }
    CaptureLevelMeter& level() noexcept { return level_; }
    const CaptureLevelMeter& level() const noexcept { return level_; }
    // Shared, so that a recording reading it may outlive the core.
    const std::shared_ptr<CaptureGapLog>& gaps() const noexcept { return gaps_; }

    // The DSP thread "dsp.<last 11 characters of the capture's ULID>". Starts it unless one runs;
    // the thread holds the core while it runs when the core is owned by a std::shared_ptr. When no
    // thread can start, throws EngineError INTERNAL and the core is left not running.
    void startThread();
    // What starts the DSP thread (a plain std::jthread when empty); set before the first start.
    void setThreadStart(JThreadStart start) { threadStart_ = std::move(start); }
    // Blocks until the thread has drained the ring and ended; at once when none runs. Never call
    // it on the DSP thread; askedOn, the thread the stop was asked on, is never joined.
    void stopThread(std::thread::id askedOn = std::this_thread::get_id());
    bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }
    std::int64_t threadStartCount() const noexcept { return threadStarts_.load(std::memory_order_relaxed); }
    // Swap a whole table; the DSP thread uses the new one from its next block.
    void setChannels(ChannelSlots slots);
    void setTaps(Taps taps);
    Taps currentTaps() const;
    // Waits until every committed block has been processed, the thread is not running, or the
    // time-out (at least one check) passes; true when the ring is empty.
    bool drainPending(std::int64_t timeoutMs = 500) const;
    static std::string threadName(const CaptureID& captureID);

private:
    friend class CaptureDSPThread;

    void publishAnchor(std::uint64_t first, std::uint64_t count) noexcept;
    void meter(const SampleBuffer& buffer, std::uint64_t end) noexcept;
    static void convert(const SampleBuffer& buffer, std::int64_t from, std::int64_t count,
                        float* out) noexcept;

    const CaptureID captureID_;
    BlockRing ring_;
    DefaultSpectrumLadder ladder_;
    BandFloor floor_;
    CaptureLevelMeter level_;
    std::shared_ptr<CaptureGapLog> gaps_;
    std::atomic<std::uint64_t> sampleRate_;
    std::atomic<std::uint64_t> centerHz_;
    // Written by deliver only.
    std::atomic<std::uint64_t> blocksReceived_{0};
    std::atomic<std::uint64_t> unsupportedBlocks_{0};
    std::atomic<std::uint64_t> indexBase_{0};
    std::atomic<std::uint64_t> lastDeliveredEnd_{0};
    // Written by the DSP thread.
    std::atomic<std::uint64_t> blocksProcessed_{0};
    std::atomic<std::uint64_t> samplesProcessed_{0};
    std::atomic<bool> needsAnchor_{true};
    std::shared_ptr<CaptureAnchorStream> anchorStream_;
    mutable std::mutex anchorLock_; // guards currentAnchor_ only; held to copy it
    CaptureAnchor currentAnchor_;

    // The DSP thread's side.
    mutable std::mutex tableLock_; // guards the two table references; held only to copy or swap one
    std::shared_ptr<const ChannelSlots> channelSlots_;
    std::shared_ptr<const Taps> taps_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> threadStarts_{0};
    std::atomic<std::int64_t> lastOverrunLogNs_{0};
    std::atomic<std::int64_t> lastLoggedOverruns_{0};
    const std::string threadName_;
    const std::string captureText_; // "cap_<ULID>", for log lines made on the DSP thread
    JThreadStart threadStart_;
    std::jthread thread_; // engine side only: started and joined by start/stopThread
};

} // namespace corvane::engine
