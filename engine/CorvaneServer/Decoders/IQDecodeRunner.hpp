#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "CorvaneServer/Decoders/DecodeLiveness.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Decoders/PluginExit.hpp"
#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "EngineCore/Identifiers.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::engine {
class CaptureIQLease;
class EngineError;
} // namespace corvane::engine

namespace corvane::server {

class FrameRing;
class Notifier;
class PluginCredentials;
class PluginProcess;
class RecordSink;
class RecordWriter;

// One decode job whose decoder reads a capture's raw IQ: a tap on the leased capture fills a frame
// ring, a drain thread ("dec.i.<tail>") writes its frames into whichever plug-in is current, and the
// cycle ("dec.q.<tail>") starts the plug-in, hands its records on and starts another after every
// exit, waiting 1 s, doubling to at most 30 s; a plug-in whose key was rejected (status 77) ends the job.
class IQDecodeRunner final : public DecodeRunning, public std::enable_shared_from_this<IQDecodeRunner> {
public:
    using TimePoint = DecodeRunner::TimePoint;
    using Clock = DecodeRunner::Clock;
    using Sleeper = DecodeRunner::Sleeper;
    using StatusCallback = DecodeRunner::StatusCallback;

    static constexpr std::int64_t kRingSlots = 8;
    static constexpr std::int64_t kSlotBytes = 16384 * 8; // one capture block of cf32

    struct Config {
        engine::JobID jobID;
        DecoderRegistry::Installed installed;
        std::shared_ptr<engine::CaptureIQLease> lease;
        std::shared_ptr<RecordSink> sink;     // the record hub; may be null
        v1::Predicate predicate;              // no clauses: every record
        std::shared_ptr<RecordWriter> writer; // a kept job's record files; closed at the end
        std::function<std::optional<engine::CaptureAnchor>(const engine::CaptureID&)> anchorOf;
        std::shared_ptr<Notifier> notifier;             // null when the job notifies nothing
        std::shared_ptr<PluginCredentials> credentials; // may be null
        StatusCallback onStatus;
        DecodeRunner::FailureCallback onFailure; // when empty, failures are reported FAILED through onStatus
        std::uint64_t seq = 0; // records already numbered for this job
        Clock clock;           // steady_clock::now when empty
        Sleeper sleeper;       // a wait on the stop token when empty
        DecodeRunner::ThreadStart startThread; // a plain std::jthread when empty
    };

    static std::shared_ptr<IQDecodeRunner> create(Config config);
    ~IQDecodeRunner() override;
    IQDecodeRunner(const IQDecodeRunner&) = delete;
    IQDecodeRunner& operator=(const IQDecodeRunner&) = delete;

    // Starts the cycle; once. When its thread cannot start, the job fails and the capture goes back.
    void start();
    // The reason is not used: the plug-in, the tap and the drain are stopped, the record file closed
    // and the capture given back. A second call does nothing.
    void stop(const std::string& endedBy) override;

    // What every plug-in start is handed; reads the capture's centre, which may block.
    v1::StreamDescriptor descriptor();
    DecodeLiveness liveness() const;
    const std::string& streamID() const noexcept { return streamID_; }
    const std::shared_ptr<FrameRing>& ring() const noexcept { return ring_; }

    struct Passkey {
    private:
        Passkey() = default;
        friend class IQDecodeRunner;
    };
    IQDecodeRunner(Passkey, Config config);

private:
    void loop(std::stop_token stop);
    // How the run ended; none when the plug-in could not be started (reported, the job failed).
    std::optional<PluginExit> runPlugin(const std::stop_token& stop);
    void drain(std::stop_token stop);
    void emit(v1::DecodeRecord record);
    void followRecords();
    void keepTime();
    void teardown();
    void report(v1::JobState state, const std::string& detail);
    void reportFailure(const engine::EngineError& error);
    void reportRunning();
    bool ending(const std::stop_token& stop);
    void pause(std::chrono::steady_clock::duration duration, const std::stop_token& stop);
    std::shared_ptr<PluginProcess> currentPlugin();
    void setCurrentPlugin(std::shared_ptr<PluginProcess> plugin);
    TimePoint now() const { return clock_(); }

    const Config config_;
    const Clock clock_;
    const std::string streamID_;
    const std::string tail_;
    const std::shared_ptr<spdlog::logger> log_;
    const std::shared_ptr<FrameRing> ring_;
    const engine::StreamID tapID_;

    mutable std::mutex mutex_;
    DecodeLiveness liveness_;
    std::uint64_t seq_ = 0;
    bool stopped_ = false;
    bool started_ = false;

    std::mutex pluginMutex_; // only the current plug-in
    std::shared_ptr<PluginProcess> plugin_;

    TimePoint nextRefresh_{}; // the cycle's alone

    std::mutex stopMutex_; // one stop at a time, never with mutex_
    std::jthread runner_;
};

} // namespace corvane::server
