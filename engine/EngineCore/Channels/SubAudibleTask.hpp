#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/DSP/Tones/DCSDecoder.hpp"
#include "EngineCore/DSP/Tones/SubAudibleDetector.hpp"
#include "EngineCore/DSP/Tones/SubAudibleResult.hpp"
#include "EngineCore/FloatRing.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/SampleTime.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

class ChannelDSPCore;

// A narrow-FM channel's tone watcher: reads the DSP core's sub-audible tap, runs the CTCSS
// detector and the DCS decoder over a sliding 512-value window every 128 values, and publishes
// subAudible items into the channel's hub when the claim changes and on every eighth analysis
// while it stays. Runs on its own thread "tone.<channel ULID tail>" at a low priority. Owned by
// the channel engine; cancel() and then destruction (which joins) end it.
class SubAudibleTask {
public:
    static constexpr std::int64_t windowSize = 512;
    static constexpr std::int64_t hopSize = 128;
    static constexpr std::int64_t repeatEvery = 8; // analyses between repeats of one claim

    // What the task reads; the counters are read without locking, off the sample path.
    struct Source {
        std::shared_ptr<FloatRing> tap;
        double rate = 0;                       // tap values per second
        double fullScaleHz = 0;                // deviation a tap value of 1.0 stands for
        double captureSamplesPerTapSample = 0; // capture rate over tap rate
        std::function<std::uint64_t()> sampleIndexEnd;
        std::function<std::uint64_t()> squelchCloseCount;
    };

    // Starts the thread at once (through start; a plain std::jthread when empty), or throws
    // EngineError INTERNAL when none can start. source.tap must be set and source.rate > 0.
    SubAudibleTask(Source source, const CaptureID& captureID, std::shared_ptr<TelemetryHub> hub,
                   std::string threadName, const JThreadStart& start = {});
    // Cancels and joins.
    ~SubAudibleTask();
    SubAudibleTask(const SubAudibleTask&) = delete;
    SubAudibleTask& operator=(const SubAudibleTask&) = delete;

    // The task for a channel's core; none when the core has no tap or no tap rate. The task holds
    // the core for its whole life.
    static std::unique_ptr<SubAudibleTask> forCore(const std::shared_ptr<ChannelDSPCore>& core,
                                                   const CaptureID& captureID, const ChannelID& channelID,
                                                   std::shared_ptr<TelemetryHub> hub,
                                                   const JThreadStart& start = {});

    // Any thread, never waits: the task publishes nothing more and ends soon.
    void cancel() noexcept;
    // Waits for the thread to end (after cancel()).
    void join();

    // "tone." and the last 10 characters of the channel's ULID.
    static std::string threadName(const ChannelID& channelID);

private:
    void run(std::stop_token stop);
    // Restarts the window and both detectors, as at the task's start.
    void restart();
    void analyse(std::span<const float> dcsInput, const std::stop_token& stop);
    void publish(const SubAudibleResult& result, const SampleTime& time, const std::stop_token& stop);

    Source source_;
    CaptureID captureID_;
    std::shared_ptr<TelemetryHub> hub_;
    std::string name_;
    SubAudibleDetector detector_;
    DCSDecoder decoder_;
    std::vector<float> window_;
    std::vector<float> hop_;
    std::int64_t filled_ = 0;
    std::optional<SubAudibleResult> current_;
    std::int64_t analyses_ = 0;
    std::optional<SampleTime> firstSeen_;
    std::uint64_t closeCount_ = 0;
    std::int64_t droppedSeen_ = 0;
    std::mutex sleepLock_;
    std::condition_variable_any sleeper_;
    std::jthread thread_; // last: starts once everything above exists
};

} // namespace corvane::engine
