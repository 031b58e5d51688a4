/*
 * Runs a decode job's cycle on its own thread, from attaching to the channel until the job is
 * stopped or fails. The cycle starts the meter and feeder threads, then loops: spawn a plug-in,
 * wait out its exit, back off, spawn the next. A job with a finished recording leaves for its own
 * loop at the start. Both a stop and a failure end in teardown(), which acts only on its first
 * call. stopMutex_ orders start and stop, while mutex_ guards the state the threads share and is
 * released before status callbacks run.
 */
#include "CorvaneServer/Decoders/DecodeRunner.hpp"

#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <spdlog/logger.h>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Decoders/DecodeClips.hpp"
#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/PluginArguments.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginExit.hpp"
#include "CorvaneServer/Decoders/PluginKey.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/Channels/ChannelEngine.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "EngineCore/ULID.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

using namespace std::chrono_literals;
using engine::EngineError;

namespace {

constexpr auto kLongestWait = 30s;

} // namespace

// start() calls shared_from_this(), so a runner has to be owned by a shared_ptr; the passkey keeps
// outside code from constructing one any other way.
std::shared_ptr<DecodeRunner> DecodeRunner::create(Config config) {
    return std::make_shared<DecodeRunner>(Passkey(), std::move(config));
}

// config_ is declared first, so the later initialisers read the stored copy and not the moved-from
// parameter. The two meter values stay NaN until a first reading arrives.
DecodeRunner::DecodeRunner(Passkey, Config config)
    : config_(std::move(config)),
      clock_(config_.clock ? config_.clock : Clock([] { return std::chrono::steady_clock::now(); })),
      streamID_("plug_" + engine::ULID().string()), tail_(config_.jobID.ulid().string()),
      log_(engine::logger("corvane.jobs.decode")), seq_(config_.seq),
      rssiDBFS_(std::numeric_limits<double>::quiet_NaN()), snrDB_(std::numeric_limits<double>::quiet_NaN()) {}

DecodeRunner::~DecodeRunner() {
    // The cycle holds the runner, so the last owner is the cycle itself on its way out.
    if (runner_.joinable()) {
        // A thread cannot join itself. Left joinable, the jthread's own destructor would try to,
        // and the resulting exception would end the process.
        if (runner_.get_id() == std::this_thread::get_id()) {
            runner_.detach();
        } else {
            runner_.request_stop();
            runner_.join();
        }
    }
}

// Restarts 1 to 5 wait 1, 2, 4, 8 and 16 s; the sixth would be 32 s and is cut to 30 s. The loop
// ends at the cap, so a large count neither overflows nor costs more steps.
std::chrono::seconds DecodeRunner::backOff(int restart) {
    std::chrono::seconds wait = 1s;
    for (int i = 1; i < restart && wait < kLongestWait; ++i)
        wait = std::min<std::chrono::seconds>(wait * 2, kLongestWait);
    return wait;
}

void DecodeRunner::start() {
    // Held until runner_ is assigned: a concurrent stop() either comes first, and nothing starts,
    // or waits and finds a thread it can join.
    std::lock_guard stopping(stopMutex_);
    {
        // This lock ends with the block because teardown() below takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(mutex_);
        if (started_ || stopped_)
            return;
        started_ = true;
    }
    const auto failure = engine::threadStartFailure([&] {
        // The thread's copy of the shared pointer keeps the runner alive until loop() has
        // returned, even if the other owners let go.
        runner_ =
            engine::startJThread(config_.startThread, [self = shared_from_this()](std::stop_token stop) {
                self->loop(std::move(stop));
            });
    });
    if (failure) {
        // A process at its thread limit fails this job, not the daemon with every other one.
        report(v1::FAILED, decoderThreadFailure("run", *failure));
        teardown("error");
    }
}

void DecodeRunner::stop(const std::string& endedBy) {
    std::lock_guard stopping(stopMutex_);
    // A call from the cycle's own thread skips the join, which would be waiting for itself, and
    // goes straight to teardown.
    if (runner_.joinable() && runner_.get_id() != std::this_thread::get_id()) {
        runner_.request_stop();
        runner_.join();
    }
    // If the cycle has already failed and torn itself down, this does nothing and the first end
    // reason stands.
    teardown(endedBy);
}

DecodeLiveness DecodeRunner::liveness() const {
    std::lock_guard lock(mutex_);
    return liveness_;
}

// Hands out a shared pointer, so a caller in the middle of a write keeps the process object alive
// while the cycle replaces it.
std::shared_ptr<PluginProcess> DecodeRunner::currentPlugin() {
    std::lock_guard lock(pluginMutex_);
    return plugin_;
}

void DecodeRunner::setCurrentPlugin(std::shared_ptr<PluginProcess> plugin) {
    std::lock_guard lock(pluginMutex_);
    plugin_ = std::move(plugin);
}

// The token alone is not enough: a stop() made on the cycle's own thread requests no stop and
// shows only in stopped_.
bool DecodeRunner::ending(const std::stop_token& stop) {
    std::lock_guard lock(mutex_);
    return stop.stop_requested() || stopped_;
}

void DecodeRunner::report(v1::JobState state, const std::string& detail) {
    if (config_.onStatus)
        config_.onStatus(state, detail);
}

void DecodeRunner::reportFailure(const EngineError& error) {
    if (config_.onFailure)
        config_.onFailure(error);
    else
        report(v1::FAILED, error.message());
}

// Being away from the capture outranks a standing degradation, which outranks the record counters.
// The text is copied under the lock and reported after it, so a callback may call liveness()
// without deadlocking.
void DecodeRunner::publishCurrentStatus() {
    v1::JobState state = v1::RUNNING;
    std::string detail;
    {
        std::lock_guard lock(mutex_);
        if (awayDetail_) {
            state = v1::DEGRADED;
            detail = *awayDetail_;
        } else if (config_.standingDegradation) {
            state = v1::DEGRADED;
            detail = *config_.standingDegradation;
        } else {
            detail = liveness_.detail(config_.installed.manifest.name(), now());
        }
    }
    report(state, detail);
}

void DecodeRunner::nap(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    if (config_.sleeper)
        config_.sleeper(duration, stop);
    else
        waitOnStop(duration, stop);
}

void DecodeRunner::pause(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    while (duration > std::chrono::steady_clock::duration::zero() && !stop.stop_requested()) {
        const auto slice = std::min<std::chrono::steady_clock::duration>(duration, kPluginSlice);
        nap(slice, stop);
        // The remaining time is counted down by slices and not read from the clock, so a sleeper
        // that returns at once still finishes the pause.
        duration -= slice;
        keepTime();
    }
}

void DecodeRunner::keepTime() {
    const TimePoint t = now();
    if (t >= nextChannelPoll_) {
        // The next deadline counts from now and not from the missed one, so a late call polls once
        // and does not catch up.
        nextChannelPoll_ = t + kPluginSlice;
        followChannel();
    }
    if (t >= nextRefresh_) {
        nextRefresh_ = t + 2s;
        followRecords();
    }
}

void DecodeRunner::loop(std::stop_token stop) {
    engine::setCurrentThreadName("dec." + engine::lastChars(tail_, 11));
    // Taken before the lease is touched, since a recording job has none.
    if (config_.source) {
        loopSource(std::move(stop));
        return;
    }
    const std::shared_ptr<engine::ChannelEngine> channel = config_.lease ? config_.lease->engine() : nullptr;
    if (!channel) {
        report(v1::FAILED, "the channel would not take the decoder's sink: the channel is gone");
        teardown("error");
        return;
    }
    if (config_.clips) {
        // Its recorder's thread is one of the job's: at the thread limit the job fails, not the daemon.
        const auto failure = engine::threadStartFailure([&] { config_.clips->start(config_.startThread); });
        if (failure) {
            report(v1::FAILED, decoderThreadFailure("clip recorder", *failure));
            teardown("error");
            return;
        }
    }
    // Declared ahead of the two threads that hold references to it, so it is destroyed after them.
    std::optional<AudioFrameSource> source;
    try {
        // Its wake-up needs a descriptor, which a process at its limit does not get.
        source.emplace(config_.captureRateHz, channel->audioRate(), config_.tap, config_.audioRingSamples);
        channel->attach(source->sink());
    } catch (const std::exception& error) {
        report(v1::FAILED, std::string("the channel would not take the decoder's sink: ") + error.what());
        teardown("error");
        return;
    }
    AudioFrameSource& audio = *source;
    const v1::DecoderInput& input = config_.installed.manifest.input();
    // The segmenter has to exist before the feeder starts, because drain() looks for it once and
    // then keeps to that choice.
    if (input.mode() == v1::SEGMENTED) {
        std::lock_guard lock(segmenterMutex_);
        segmenter_.emplace(static_cast<double>(config_.captureRateHz), channel->audioRate(),
                           input.pre_roll_ms(), input.hang_ms(),
                           static_cast<std::uint64_t>(engine::CaptureDSPCore::blockSize));
    }
    std::jthread meter;
    std::jthread feeder;
    // The poke wakes the feeder from its wait so that it sees the stop request. Both threads are
    // joined before the sink is detached and the source goes away; either may never have started,
    // hence the joinable checks.
    const auto endFeeds = [&] {
        feeder.request_stop();
        meter.request_stop();
        audio.poke().poke();
        if (feeder.joinable())
            feeder.join();
        if (meter.joinable())
            meter.join();
        channel->detach(audio.sink()->id());
        audio.poke().finish();
    };
    // Names the thread being started, so that the failure text says which of the two could not be.
    const char* starting = "meter";
    const auto failure = engine::threadStartFailure([&] {
        meter = engine::startJThread(config_.startThread,
                                     [this, &audio](std::stop_token s) { followMeter(audio, std::move(s)); });
        starting = "feeder";
        feeder = engine::startJThread(config_.startThread,
                                      [this, &audio](std::stop_token s) { drain(audio, std::move(s)); });
    });
    if (failure) {
        // The meter may already be running when the feeder fails to start, so the full shutdown is
        // used here too.
        endFeeds();
        report(v1::FAILED, decoderThreadFailure(starting, *failure));
        teardown("error");
        return;
    }
    // The channel poll is due at once, so a channel already outside its capture is noticed before
    // the first plug-in starts.
    nextChannelPoll_ = now();
    nextRefresh_ = now() + 2s;
    keepTime();

    bool failed = false;
    int restarts = 0;
    while (!ending(stop)) {
        const std::shared_ptr<PluginProcess> plugin = spawnPlugin();
        // spawnPlugin() has already reported why, so the cycle only has to end as failed.
        if (!plugin) {
            failed = true;
            break;
        }
        const Exit exit = runPlugin(*plugin, stop);
        plugin->stop();
        // From here the continuous feeder finds no plug-in and counts the audio of the back-off as
        // a gap.
        setCurrentPlugin(nullptr);
        if (ending(stop))
            break;
        const int restart = restarts + 1;
        bool refused = false;
        if (!recover(exit, restart, backOff(restart), stop, refused)) {
            // recover() also returns false on a plain stop; only a refusal makes the job a failed
            // one.
            failed = refused;
            break;
        }
        restarts = restart;
    }

    endFeeds();
    // After a stop the teardown is left to stop(), which knows the caller's end reason.
    if (failed)
        teardown("error");
}

// Runs for every start, the first and each restart, and returns null only after reporting the
// failure itself.
std::shared_ptr<PluginProcess> DecodeRunner::spawnPlugin() {
    const v1::DecoderManifest& manifest = config_.installed.manifest;
    std::optional<v1::SetCredentialRequest> credential;
    try {
        credential = pluginKey(config_.installed, config_.credentials.get());
    } catch (const EngineError& missing) {
        reportFailure(missing);
        return nullptr;
    }
    std::shared_ptr<PluginProcess> plugin;
    try {
        // Built here too: a process out of descriptors fails this job, not the daemon's every job.
        plugin = std::make_shared<PluginProcess>(manifest.name(), config_.installed.executablePath,
                                                 pluginArguments(manifest, config_.credentials.get()),
                                                 config_.installed.directory);
        // A plug-in that broke the pipe during the hand-over has exited: the cycle reads its status.
        plugin->start(descriptor(), credential, config_.startThread);
    } catch (const std::exception& error) {
        // A start that failed after the launch leaves the process running.
        if (plugin)
            plugin->stop();
        const auto* engineError = dynamic_cast<const EngineError*>(&error);
        report(v1::FAILED, engineError ? engineError->message() : std::string(error.what()));
        return nullptr;
    }
    // Set only after the start has succeeded, so the feeder cannot write frames to a process still
    // being handed its descriptor.
    setCurrentPlugin(plugin);
    publishCurrentStatus();
    return plugin;
}

// keepTime is passed along so that the channel poll and status refresh go on while the plug-in
// runs.
DecodeRunner::Exit DecodeRunner::runPlugin(PluginProcess& plugin, const std::stop_token& stop) {
    return waitOutPluginExit(
        plugin, stop, [this](v1::DecodeRecord record) { emit(std::move(record)); }, [this] { keepTime(); },
        kPluginSlice, kRecordsAfterExit);
}

// Decides between ending the job and trying again. False with refused set means the failure has
// been reported; false without it means the job was stopped during the wait.
bool DecodeRunner::recover(const Exit& exit, int restart, std::chrono::seconds wait,
                           const std::stop_token& stop, bool& refused) {
    const std::string w = std::to_string(wait.count());
    const std::string r = std::to_string(restart);
    const std::string& provider = refusingProvider(config_.installed);
    // A key the provider refused is refused again on every retry: the job ends, kept or not.
    if (exit.status == kKeyRejected) {
        reportFailure(keyRejection(config_.installed, config_.credentials.get(), exit));
        refused = true;
        return false;
    }
    if (exit.status == kProviderRefused) {
        // The line comes from the plug-in's own error output, so it goes through redacted() before
        // it can reach a status or an error.
        const std::string text = redacted(exit.lastErrorLine.value_or("no reason given"));
        // Only a kept job waits for the provider to change its mind; another one fails on the
        // first refusal.
        if (!config_.keep) {
            reportFailure(EngineError::providerRefused(provider, text));
            refused = true;
            return false;
        }
        report(v1::DEGRADED, "the provider refused: " + text + "; retrying in " + w + " s (retry " + r + ")");
    } else {
        report(v1::DEGRADED, "the decoder exited (status " + std::to_string(exit.status) +
                                 "); restarting in " + w + " s (restart " + r + ")");
    }
    pause(wait, stop);
    if (ending(stop))
        return false;
    // Replaces the retry notice with the job's present state before the next start.
    publishCurrentStatus();
    return true;
}

std::string DecodeRunner::redacted(const std::string& text) {
    return withoutKey(config_.installed, config_.credentials.get(), text);
}

void DecodeRunner::teardown(const std::string& endedBy) {
    {
        // The flag is set under the lock and the slow work done outside it, so one caller does the
        // teardown and the others return at once.
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    // The plug-in goes first, so that it is no longer producing records when the writer closes.
    if (const auto plugin = currentPlugin())
        plugin->stop();
    setCurrentPlugin(nullptr);
    // Every record the plug-in gave is in the files; what waits to be announced still goes out.
    if (config_.writer)
        config_.writer->close();
    // The clips record from the channel, so they end before it is given back.
    if (config_.clips)
        config_.clips->stop(endedBy);
    if (config_.lease)
        config_.lease->release();
    if (config_.notifier)
        config_.notifier->finish();
    log_->debug("{}: decoding ended ({})", config_.jobID.string(), endedBy);
}

} // namespace corvane::server
