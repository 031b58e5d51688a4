#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Jobs/JobRunners.hpp"
#include "CorvaneServer/Recording/HeldAudio.hpp"
#include "CorvaneServer/Recording/RecordGateMachine.hpp"
#include "CorvaneServer/Recording/RecordSource.hpp"
#include "common/ThreadStart.hpp"

namespace spdlog {
class logger;
}

namespace corvane::engine {
class CaptureGapLog;
}

namespace corvane::server {

class PartWriter;
class RecordingStore;

// The record loop's periods; tests shorten them.
struct RecordRunnerTimings {
    std::chrono::milliseconds level{100};
    std::chrono::milliseconds coverage{200};
    std::chrono::milliseconds liveness{2000};
};

// Runs one recording from its first sample to its teardown on a thread of its own, which owns every
// field below and the part writer: it waits on the source's wake-ups, takes the channel's telemetry,
// then the frames, drives the squelch gate and the held audio, and has the writer open, fill, cut
// and close parts. Level, gaps, coverage, liveness and the duration deadline are timers of the same
// loop. stop() and tornDown() are the only members for other threads.
class RecordRunner final : public RecordRunning, public std::enable_shared_from_this<RecordRunner> {
public:
    // The two capture blocks a squelch's tail and an opening's fade span at least.
    static constexpr std::uint64_t tailCaptureSamples = 2 * 16384;
    static constexpr std::uint64_t openFadeCaptureSamples = 2 * 16384;
    // How far telemetry must lead before a gated frame is released: half a capture block.
    static constexpr std::uint64_t telemetrySlack = 8192;

    enum class State : std::uint8_t { running, degraded, completed, cancelled, failed };
    // A report to the job: state, status detail and an error code (empty for none).
    using OnStatus = std::function<void(State, const std::string& detail, const std::string& code)>;
    // The recordings other jobs are still writing, spared by retention.
    using Writing = std::function<std::set<std::string>()>;

    struct Setup {
        std::string jobID;
        bool audio = true;           // else raw IQ
        std::uint32_t audioRate = 0; // audio only
        std::uint64_t captureRateHz = 0;
        std::uint64_t durationSamples = 0; // 0: no limit
        std::uint64_t partSamples = 0;     // 0: parts are not cut by length
        bool gated = false;
        std::uint64_t preRollSamples = 0;
        std::uint64_t hangSamples = 0;
        std::uint64_t quietSamples = 0;   // 0: no quiet limit
        std::int64_t preRollCapacity = 0; // audio samples
    };

    using Timings = RecordRunnerTimings;

    // The construction values of a recording (milliseconds to samples, truncated, at the capture
    // rate); gate lengths count only when gated.
    static Setup setup(std::string jobID, bool audio, std::uint32_t audioRate, std::uint64_t captureRateHz,
                       std::int64_t durationMs, std::int64_t partMs, bool gated, std::uint32_t preRollMs,
                       std::uint32_t hangMs, std::int64_t quietMs);

    RecordRunner(Setup setup, std::unique_ptr<RecordSource> source, std::shared_ptr<PartWriter> writer,
                 std::shared_ptr<RecordingStore> recordings, Writing writing, OnStatus onStatus,
                 Timings timings = {});
    ~RecordRunner() override;
    RecordRunner(const RecordRunner&) = delete;
    RecordRunner& operator=(const RecordRunner&) = delete;

    // Starts the runner's thread, from `startThread` (a plain one when empty); once. Throws what it
    // throws when no thread can start: the runner is then as if never started, so a stop tears it
    // down on the caller.
    void start(const engine::JThreadStart& startThread = {});
    // Any thread: asks for the end; the teardown uses the runner's own reason when it has one, else
    // endedBy. Returns at once; poll tornDown(). A runner never started tears down on the caller.
    void stop(const std::string& endedBy) override;
    bool tornDown() override { return tornDown_.load(std::memory_order_acquire); }
    // The reason the manifest ends with, once torn down.
    std::string endedBy() const;
    // Tears an unstarted runner down on the caller's thread: lease released, empty recording removed.
    // It reports nothing: a runner its job never took has no say in how the job ends.
    void discard();

    const std::shared_ptr<PartWriter>& writer() const noexcept { return writer_; }

private:
    struct PendingEnd {
        State state;
        std::optional<std::string> detail;
        std::string code;
    };
    struct Heard {
        bool meter = false; // a meter reading's flag, else a squelch transition
        bool open = false;
        std::uint64_t at = 0;
    };
    using Clock = std::chrono::steady_clock;

    void run(std::stop_token stop);
    void loop(std::stop_token& stop);
    void requestEnd(const std::string& by, State state, std::optional<std::string> detail, std::string code);
    bool ending() const;

    // Audio and IQ frames.
    void take(RecordSource::Frame& frame);
    void handle(const RecordSource::Frame& frame);
    void handleIQ(const RecordSource::Frame& frame);
    void takeTelemetry();
    void drainWaiting(bool force);
    void applyHeard(const Heard& heard);
    void applyPending();
    void apply(const RecordGateMachine::Action& action);
    void pushActions(const RecordGateMachine::Actions& actions);
    // Lists the span since the last part as a squelch gap unless told otherwise.
    void openPart(std::uint64_t at, bool squelchGap = true);
    void closePart(std::uint64_t end);
    void appendToPart(const std::vector<float>& samples, std::uint64_t endingAt);
    void cutPartIfDue(std::uint64_t at);
    void keepPreRoll(const std::vector<float>& samples, std::uint64_t endingAt);
    void flushPreRoll(std::uint64_t from);
    void endIfDurationReached(std::uint64_t at);
    double ratio() const noexcept;

    // Drops, gaps, level, anchor, failures.
    void anchorOnce();
    void readGaps();
    void readLevel();
    bool noteDropped(std::uint64_t from, std::uint64_t to, const char* by);
    bool failIfWriteFailed();
    void reportRunning();

    // Coverage.
    void followCoverage();
    void outOfCapture();
    void backInCapture();
    void resumeAt(std::uint64_t start);

    void teardown(const std::string& endedBy);
    std::string runningDetail() const;
    std::string completedDetail() const;
    void report(State state, const std::string& detail, const std::string& code);

    const Setup setup_;
    const std::unique_ptr<RecordSource> source_;
    const std::shared_ptr<PartWriter> writer_;
    const std::shared_ptr<RecordingStore> recordings_;
    const Writing writing_;
    const OnStatus onStatus_;
    const Timings timings_;
    const std::shared_ptr<spdlog::logger> log_;

    // Shared with other threads.
    std::atomic<bool> tornDown_{false};
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> discarded_{false};
    mutable std::mutex shared_; // stopReason_, endedByText_
    std::string stopReason_;
    std::string endedByText_;
    std::jthread thread_;
    bool startedThread_ = false;

    // The runner thread's alone.
    RecordGateMachine gate_;
    std::uint64_t now_ = 0;
    std::uint64_t startSample_ = 0;
    bool started_ = false;
    std::uint64_t currentPartStart_ = 0;
    std::uint64_t lastPartEnd_ = 0; // where the gate last closed a part
    bool stopped_ = false;
    bool tearingDown_ = false;
    std::optional<std::string> endedBy_;
    std::optional<PendingEnd> pendingEnd_;
    std::vector<float> preRoll_;
    std::uint64_t preRollEnd_ = 0;
    std::uint64_t preRollStart_ = 0;
    std::optional<HeldAudio> held_;
    std::vector<float> released_; // what the held audio last released, its storage reused
    std::uint64_t tailSamples_ = 0;
    std::uint64_t openFadeSamples_ = 0;
    std::deque<RecordGateMachine::Action> pending_;
    std::deque<RecordSource::Frame> waiting_;
    std::deque<Heard> heard_;
    std::optional<std::uint64_t> heardThrough_;
    bool squelchOpen_ = false;
    bool squelchKnown_ = false;
    bool seedPending_ = false;
    Clock::time_point squelchChangedAt_;
    bool degraded_ = false;
    bool anchored_ = false;
    std::uint64_t levelGeneration_ = 0;
    std::shared_ptr<engine::CaptureGapLog> gapLog_;
    std::uint64_t gapCursor_ = 0;
    std::int64_t gapsHeard_ = 0;
    std::uint64_t gapSamplesHeard_ = 0;
    std::uint64_t outOfCaptureFrom_ = 0;
    bool resumePending_ = false; // back in capture; the gap ends at the next frame's start
    std::vector<float> scratch_;
    std::vector<RecordSource::Frame> spare_; // payload storage handed back for reuse
};

} // namespace corvane::server
