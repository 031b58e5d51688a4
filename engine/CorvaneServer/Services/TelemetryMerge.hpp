#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "CorvaneServer/Services/ChannelDrain.hpp"
#include "CorvaneServer/Services/DetectionFeed.hpp"
#include "CorvaneServer/Services/TelemetryFilter.hpp"
#include "CorvaneServer/Services/TelemetrySession.hpp"
#include "CorvaneServer/Session/SessionEventLog.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

class TelemetryOutput;

// The producers of one telemetry call, on one thread: every channel's drain, the detection stream,
// the session events that announce new channels and captures, the 100 ms level tick and the 1 s
// activity tick, all into the call's output. It never waits on the client.
class TelemetryMerge {
public:
    static constexpr std::chrono::milliseconds levelPeriod{100};
    static constexpr std::chrono::milliseconds activityPeriod{1000};
    // How long the thread rests after a pass that found nothing.
    static constexpr std::chrono::milliseconds idleWait{20};

    // The set-up: registers the event queue, then lists the session's channels and captures in the
    // scope and drains each channel the filter admits, then subscribes to detections when wanted.
    // detections may be null (no detections). session and output must outlive the merge.
    TelemetryMerge(TelemetrySession& session, std::shared_ptr<DetectionFeed> detections,
                   TelemetryFilter filter, TelemetryOutput& output);
    // Stops the thread and ends every drain.
    ~TelemetryMerge();
    TelemetryMerge(const TelemetryMerge&) = delete;
    TelemetryMerge& operator=(const TelemetryMerge&) = delete;

    // Runs passes on the merge thread until stop() or the end of the session's events, which closes
    // the output. Throws EngineError INTERNAL when the thread cannot start (startThread starts it; a
    // plain std::jthread when empty).
    void start(const engine::JThreadStart& startThread = {});
    void stop();

    // One pass over every source at `now`; true when it moved anything. The thread's body, public
    // so a benchmark can drive it.
    bool pass(std::chrono::steady_clock::time_point now);

    // Channels drained by this call so far, ended ones included.
    std::size_t drainCount() const;
    // Passes completed so far: one that began after a record was published has taken it.
    std::uint64_t passes() const noexcept { return passes_.load(); }

private:
    void run(std::stop_token stop);
    void startDrain(std::shared_ptr<engine::ChannelEngine> engine);
    void trackCapture(const engine::CaptureID& id);
    // Drains channels and tracks captures the listing shows and the call does not know yet.
    void adopt(const SessionListing& listing);
    bool followEvents();
    bool pumpDetections();
    void tickLevels();
    void tickActivity();

    TelemetrySession& session_;
    const TelemetryFilter filter_;
    TelemetryOutput& output_;
    const bool wantLevels_;
    const bool wantActivity_;

    EventSubscription events_;
    std::uint64_t eventsDropped_ = 0;
    bool eventsEnded_ = false;
    DetectionFeed::Subscription detections_;
    std::uint64_t detectionBaseline_ = 0;

    mutable std::mutex drainsMutex_; // guards drains_ (the merge thread changes it, drainCount reads it)
    std::unordered_map<engine::ChannelID, std::unique_ptr<ChannelDrain>> drains_;
    // Captures whose levels are polled, with the generation last sent (0: none yet).
    std::unordered_map<engine::CaptureID, std::uint64_t> levelGenerations_;
    std::chrono::steady_clock::time_point nextLevel_;
    std::chrono::steady_clock::time_point nextActivity_;

    std::atomic<std::uint64_t> passes_{0};
    std::mutex idleMutex_;
    std::condition_variable_any idle_;
    std::jthread thread_;
};

} // namespace corvane::server
