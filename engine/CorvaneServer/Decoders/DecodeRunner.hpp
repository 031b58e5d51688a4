#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "CorvaneServer/Decoders/DecodeLiveness.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "EngineCore/AudioTap.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Channels/ChannelState.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "corvane/v1/jobs.pb.h"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::engine {
class ChannelEngine;
class ChannelLease;
class EngineError;
} // namespace corvane::engine

namespace corvane::server {

class AudioFrameSource;
class Notifier;
class PluginCredentials;
class PluginProcess;
class RecordSink;
class RecordWriter;
class UsageRecorder;

// One live decode job's plug-in for the job's whole life: it attaches to the job's channel, starts
// the plug-in, feeds it the channel's audio as gap-marked frames, hands its records on and starts a
// new one with a growing back-off whenever it exits. Three threads: the cycle ("dec.<tail>"), the
// feeder ("dec.f.<tail>") and the channel's meter readings ("dec.t.<tail>").
class DecodeRunner final : public DecodeRunning, public std::enable_shared_from_this<DecodeRunner> {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // Waits `duration` or until `stop`; tests pass one that returns at once.
    using Sleeper = std::function<void(std::chrono::steady_clock::duration duration, std::stop_token stop)>;
    using StatusCallback = std::function<void(v1::JobState state, const std::string& detail)>;
    using FailureCallback = std::function<void(const engine::EngineError& error)>;

    struct Config {
        engine::JobID jobID;
        DecoderRegistry::Installed installed;
        std::shared_ptr<engine::ChannelLease> lease;
        std::shared_ptr<RecordSink> sink; // the record hub; may be null: records are counted only
        v1::Predicate predicate;          // no clauses: every record
        std::shared_ptr<UsageRecorder> usage;   // may be null: usage is filled in, not booked
        std::shared_ptr<RecordWriter> writer;   // a kept job's record files; closed at the end
        // The capture's anchor, for the writer's first one; none while the capture has none.
        std::function<std::optional<engine::CaptureAnchor>(const engine::CaptureID&)> anchorOf;
        std::shared_ptr<Notifier> notifier;     // null when the job notifies nothing; finished at the end
        std::uint64_t frequencyHz = 0;
        std::uint64_t captureRateHz = 0;
        engine::AudioTap tap = engine::AudioTap::audio;
        bool keep = false;
        std::shared_ptr<PluginCredentials> credentials; // may be null
        StatusCallback onStatus;
        FailureCallback onFailure; // when empty, failures are reported FAILED through onStatus
        std::optional<std::string> standingDegradation;
        std::uint64_t seq = 0; // records already numbered for this job
        Clock clock;           // steady_clock::now when empty
        Sleeper sleeper;       // a wait on the stop token when empty
    };

    static std::shared_ptr<DecodeRunner> create(Config config);
    ~DecodeRunner() override;
    DecodeRunner(const DecodeRunner&) = delete;
    DecodeRunner& operator=(const DecodeRunner&) = delete;

    // Starts the cycle; once.
    void start();
    // Stops the plug-in and the feeds, then frees the channel; returns once they are stopped. A
    // second call does nothing.
    void stop(const std::string& endedBy) override;

    // What every plug-in start is handed.
    v1::StreamDescriptor descriptor();
    DecodeLiveness liveness() const;
    const std::string& streamID() const noexcept { return streamID_; }
    // The wait before restart `restart` (from 1): 1 s doubling to at most 30 s.
    static std::chrono::seconds backOff(int restart);

    struct Passkey {
    private:
        Passkey() = default;
        friend class DecodeRunner;
    };
    DecodeRunner(Passkey, Config config);

private:
    struct Exit {
        std::int32_t status = 0;
        std::optional<std::string> lastErrorLine;
    };

    void loop(std::stop_token stop);
    std::shared_ptr<PluginProcess> spawnPlugin();
    Exit runPlugin(PluginProcess& plugin, const std::stop_token& stop);
    // False ends the cycle; `refused` says the job failed on a provider's refusal.
    bool recover(const Exit& exit, int restart, std::chrono::seconds wait, const std::stop_token& stop,
                 bool& refused);
    std::string redacted(const std::string& text);
    void teardown(const std::string& endedBy);
    void drain(AudioFrameSource& audio, std::stop_token stop);
    void followMeter(std::stop_token stop);
    // The channel poll and the status refresh, whenever their deadlines have passed.
    void keepTime();
    void followChannel();
    void followRecords();
    void emit(v1::DecodeRecord record);
    void publishCurrentStatus();
    void report(v1::JobState state, const std::string& detail);
    void reportFailure(const engine::EngineError& error);
    // Sleeps in slices, keeping the poll and refresh deadlines, until `stop`.
    void pause(std::chrono::steady_clock::duration duration, const std::stop_token& stop);
    bool ending(const std::stop_token& stop);
    std::shared_ptr<PluginProcess> currentPlugin();
    void setCurrentPlugin(std::shared_ptr<PluginProcess> plugin);
    TimePoint now() const { return clock_(); }

    const Config config_;
    const Clock clock_;
    const std::string streamID_;
    const std::string tail_; // of the job's id, for thread names
    const std::shared_ptr<spdlog::logger> log_;

    mutable std::mutex mutex_;
    DecodeLiveness liveness_;
    std::optional<std::string> awayDetail_;
    std::optional<engine::ChannelState> lastState_;
    std::uint64_t seq_ = 0;
    bool stopped_ = false;
    bool started_ = false;

    std::mutex pluginMutex_; // only the current plug-in
    std::shared_ptr<PluginProcess> plugin_;

    std::atomic<double> rssiDBFS_;
    std::atomic<double> snrDB_;

    // The cycle's own deadlines, touched only by the cycle's thread.
    TimePoint nextChannelPoll_{};
    TimePoint nextRefresh_{};

    std::mutex stopMutex_; // one stop at a time, never with mutex_
    std::jthread runner_;
};

} // namespace corvane::server
