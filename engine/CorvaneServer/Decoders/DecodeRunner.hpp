#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Decoders/DecodeLiveness.hpp"
#include "CorvaneServer/Decoders/DecodeSource.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "CorvaneServer/Decoders/PluginExit.hpp"
#include "CorvaneServer/Decoders/Segmenter.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "EngineCore/AudioTap.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/Channels/ChannelState.hpp"
#include "EngineCore/Identifiers.hpp"
#include "common/ThreadStart.hpp"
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

class DecodeClips;
class Notifier;
class PluginCredentials;
class PluginProcess;
class RecordSink;
class RecordWriter;
class UsageRecorder;

// One decode job's plug-in for the job's whole life. A live job: it attaches to the job's channel,
// starts the plug-in, feeds it the channel's audio as gap-marked frames, hands its records on and
// starts a new one with a growing back-off whenever it exits. Three threads: the cycle ("dec.<tail>"),
// the feeder ("dec.f.<tail>") and the channel's telemetry ("dec.t.<tail>"). A segmented decoder's
// audio is cut at the squelch into transmissions, each sent between start and end marks and kept as
// a clip its records point at. A job reading a
// finished recording instead feeds it as fast as the plug-in takes it, resumes after an exit from the
// item its records have reached, and ends on its own once the plug-in exits after the last item.
class DecodeRunner final : public DecodeRunning, public std::enable_shared_from_this<DecodeRunner> {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // Waits `duration` or until `stop`; tests pass one that returns at once.
    using Sleeper = std::function<void(std::chrono::steady_clock::duration duration, std::stop_token stop)>;
    using StatusCallback = std::function<void(v1::JobState state, const std::string& detail)>;
    using FailureCallback = std::function<void(const engine::EngineError& error)>;
    using ThreadStart = engine::JThreadStart;

    // How writing a recording into one plug-in ended.
    struct FeedOutcome {
        enum class Kind {
            unreadable, // an item could not be opened: `reason`
            noExit,     // all was written but the plug-in outlived `seconds` after its input ended
            all,        // every item from the cursor on was written
            stopped,    // cancelled, or a write failed
        };
        Kind kind = Kind::stopped;
        std::string reason;
        double seconds = 0;

        static FeedOutcome of(Kind kind, std::string reason = {}, double seconds = 0) {
            return {kind, std::move(reason), seconds};
        }
    };
    // Set once the plug-in's output has ended; polled by the feeder.
    struct DoneFlag {
        std::atomic<bool> value{false};
    };
    static constexpr double kExitAllowanceBaseSeconds = 30;
    static constexpr double kExitAllowancePerItemSeconds = 2;

    struct Config {
        engine::JobID jobID;
        DecoderRegistry::Installed installed;
        std::shared_ptr<engine::ChannelLease> lease; // null when `source` is set
        std::shared_ptr<const DecodeSource> source;  // a finished recording instead of a channel
        std::shared_ptr<RecordSink> sink;            // the record hub; may be null: records are counted only
        v1::Predicate predicate;                     // no clauses: every record
        std::shared_ptr<UsageRecorder> usage;        // may be null: usage is filled in, not booked
        std::shared_ptr<RecordWriter> writer;        // a kept job's record files; closed at the end
        // The capture's anchor, for the writer's first one; none while the capture has none.
        std::function<std::optional<engine::CaptureAnchor>(const engine::CaptureID&)> anchorOf;
        std::shared_ptr<Notifier> notifier; // null when the job notifies nothing; finished at the end
        std::uint64_t frequencyHz = 0;
        std::uint64_t captureRateHz = 0;
        engine::AudioTap tap = engine::AudioTap::audio;
        bool keep = false;
        std::shared_ptr<PluginCredentials> credentials; // may be null
        StatusCallback onStatus;
        FailureCallback onFailure; // when empty, failures are reported FAILED through onStatus
        std::optional<std::string> standingDegradation;
        std::shared_ptr<DecodeClips> clips; // a segmented live job's clips; may be null
        std::uint64_t seq = 0;              // records already numbered for this job
        Clock clock;                        // steady_clock::now when empty
        Sleeper sleeper;                    // a wait on the stop token when empty
        ThreadStart startThread;            // a plain std::jthread when empty
        // Audio samples the channel's ring holds: what a held-up feeder can still catch up with.
        std::int64_t audioRingSamples = AudioFrameSource::defaultRingSamples;
    };

    static std::shared_ptr<DecodeRunner> create(Config config);
    ~DecodeRunner() override;
    DecodeRunner(const DecodeRunner&) = delete;
    DecodeRunner& operator=(const DecodeRunner&) = delete;

    // Starts the cycle; once. When its thread cannot start, the job fails and the channel goes back.
    void start();
    // Stops the plug-in and the feeds, then frees the channel; returns once they are stopped. A
    // second call does nothing.
    void stop(const std::string& endedBy) override;

    // What every plug-in start is handed.
    v1::StreamDescriptor descriptor();
    DecodeLiveness liveness() const;

    // A recording job: writes every item from `from` (the cursor when the run began) on into
    // `plugin`, each frame as it finds room.
    FeedOutcome feed(PluginProcess& plugin, std::int64_t from, std::stop_token stop);
    // How long a recording job's plug-in may take to exit once its input has ended: 30 s and 2 s for
    // each item not yet decoded.
    double exitAllowance() const;
    // The first item not yet known to be decoded; raised by the records, never lowered.
    std::int64_t sourceCursor() const;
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
    using Exit = PluginExit;

    void loop(std::stop_token stop);
    void loopSource(std::stop_token stop);
    struct SourceRun {
        Exit exit;
        FeedOutcome fed;
        bool spawned = false;
    };
    SourceRun runSourcePlugin(const std::stop_token& stop);
    // Where a record of a recording job came from; raises the cursor to it.
    std::optional<DecodeSource::Location> placeSourceRecord(const v1::DecodeRecord& record);
    // The record's (time, raw) was emitted from its item by an earlier plug-in run: the item is
    // being fed again after a restart.
    bool emittedBefore(const DecodeSource::Location& location, const v1::DecodeRecord& record);
    v1::StreamDescriptor sourceDescriptor() const;
    // Waits `duration` or until `stop`, with the test's sleeper when there is one.
    void nap(std::chrono::steady_clock::duration duration, const std::stop_token& stop);
    std::shared_ptr<PluginProcess> spawnPlugin();
    Exit runPlugin(PluginProcess& plugin, const std::stop_token& stop);
    // False ends the cycle; `refused` says the job failed on a provider's refusal.
    bool recover(const Exit& exit, int restart, std::chrono::seconds wait, const std::stop_token& stop,
                 bool& refused);
    std::string redacted(const std::string& text);
    void teardown(const std::string& endedBy);
    void drain(AudioFrameSource& audio, std::stop_token stop);
    void drainSegmented(AudioFrameSource& audio, const std::stop_token& stop);
    // Meter readings for the records; for a segmented decoder also the squelch, into the segmenter.
    void followMeter(AudioFrameSource& audio, std::stop_token stop);
    // The segment a live record was heard in, when there is a segmenter: its start and pre-roll.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> segmentOf(const v1::DecodeRecord& record);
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

    std::mutex segmenterMutex_; // only the segmenter, never across a write
    std::optional<Segmenter> segmenter_;

    mutable std::mutex cursorMutex_; // only the cursor
    std::int64_t sourceCursor_ = 0;
    // (time, raw) of the records emitted from the newest record's item, for the item fed again.
    std::optional<std::size_t> emittedItem_;
    std::map<std::tuple<std::string, std::uint64_t, std::string>, std::uint64_t> emittedFromItem_; // to run
    std::uint64_t sourceRun_ = 0; // plug-in runs so far

    std::atomic<double> rssiDBFS_;
    std::atomic<double> snrDB_;

    // The cycle's own deadlines, touched only by the cycle's thread.
    TimePoint nextChannelPoll_{};
    TimePoint nextRefresh_{};

    std::mutex stopMutex_; // one stop at a time, never with mutex_
    std::jthread runner_;
};

} // namespace corvane::server
