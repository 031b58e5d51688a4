/*
 * Keeps a plug-in process fed with a capture's IQ frames and turns what it sends back into
 * numbered, filtered and published records. Frames pass from the tap through the ring to drain,
 * which offers them to the current plug-in; records return through the callback given to
 * waitOutPluginExit and end in emit. The cycle and the drain share the plug-in pointer under
 * pluginMutex_, while mutex_ guards the counts, the numbering and the started and stopped flags. A
 * failure in the cycle and a call to stop both finish in teardown, which does its work once.
 */
#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"

#include <exception>
#include <limits>
#include <utility>

#include <spdlog/logger.h>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "CorvaneServer/Decoders/IQFeed.hpp"
#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/PluginArguments.hpp"
#include "CorvaneServer/Decoders/PluginCredentials.hpp"
#include "CorvaneServer/Decoders/PluginExit.hpp"
#include "CorvaneServer/Decoders/PluginKey.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "CorvaneServer/Decoders/RecordPredicate.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "EngineCore/Capture/CaptureEngine.hpp"
#include "EngineCore/CaptureIQLease.hpp"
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

// The longest drain waits for a poke before it looks at its stop token again.
constexpr std::int64_t kIQWakeMs = 100;

} // namespace

// start() calls shared_from_this, so a runner has to be owned by a shared_ptr; the Passkey, which
// only this class can make, keeps other code from constructing one directly.
std::shared_ptr<IQDecodeRunner> IQDecodeRunner::create(Config config) {
    return std::make_shared<IQDecodeRunner>(Passkey(), std::move(config));
}

// clock_, tail_ and seq_ read config_, which is declared, and so initialised, before them. Nine
// characters of the job's id after the six of "dec.q." make 15, the longest thread name Linux
// takes.
IQDecodeRunner::IQDecodeRunner(Passkey, Config config)
    : config_(std::move(config)),
      clock_(config_.clock ? config_.clock : Clock([] { return std::chrono::steady_clock::now(); })),
      streamID_("plug_" + engine::ULID().string()),
      tail_(engine::lastChars(config_.jobID.ulid().string(), 9)),
      log_(engine::logger("corvane.jobs.decode.iq")),
      ring_(std::make_shared<FrameRing>(kRingSlots, kSlotBytes)), tapID_(engine::ULID()), seq_(config_.seq) {}

IQDecodeRunner::~IQDecodeRunner() {
    if (runner_.joinable()) {
        // The cycle's closure owns a reference to the runner, so the last one may be dropped on
        // the cycle's own thread. A thread cannot join itself, hence the detach.
        if (runner_.get_id() == std::this_thread::get_id()) {
            runner_.detach();
        } else {
            runner_.request_stop();
            runner_.join();
        }
    }
}

// stopMutex_ is held throughout, so stop() cannot look at runner_ while it is being assigned.
// mutex_ is released before the thread starts, because report's callback and teardown may need it.
// A start after a stop does nothing.
void IQDecodeRunner::start() {
    std::lock_guard stopping(stopMutex_);
    {
        std::lock_guard lock(mutex_);
        if (started_ || stopped_)
            return;
        started_ = true;
    }
    const auto failure = engine::threadStartFailure([&] {
        runner_ =
            engine::startJThread(config_.startThread, [self = shared_from_this()](std::stop_token stop) {
                self->loop(std::move(stop));
            });
    });
    if (failure) {
        // A process at its thread limit fails this job, not the daemon with every other one.
        report(v1::FAILED, decoderThreadFailure("run", *failure));
        teardown();
    }
}

// May be called on the cycle's own thread, for instance from a callback. The join is then skipped,
// and the loop ends when it sees the stopped flag. From any other thread the join comes first, so
// the cycle has handed on its last record before teardown closes the writer.
void IQDecodeRunner::stop(const std::string&) {
    std::lock_guard stopping(stopMutex_);
    if (runner_.joinable() && runner_.get_id() != std::this_thread::get_id()) {
        runner_.request_stop();
        ring_->poke().poke();
        runner_.join();
    }
    teardown();
}

DecodeLiveness IQDecodeRunner::liveness() const {
    std::lock_guard lock(mutex_);
    return liveness_;
}

// Returns an owning copy, so the process object outlives a write in progress even when the cycle
// has already moved on to another plug-in.
std::shared_ptr<PluginProcess> IQDecodeRunner::currentPlugin() {
    std::lock_guard lock(pluginMutex_);
    return plugin_;
}

void IQDecodeRunner::setCurrentPlugin(std::shared_ptr<PluginProcess> plugin) {
    std::lock_guard lock(pluginMutex_);
    plugin_ = std::move(plugin);
}

// The flag matters as well as the token: a stop made on the cycle's own thread runs teardown
// without requesting a stop.
bool IQDecodeRunner::ending(const std::stop_token& stop) {
    std::lock_guard lock(mutex_);
    return stop.stop_requested() || stopped_;
}

void IQDecodeRunner::report(v1::JobState state, const std::string& detail) {
    if (config_.onStatus)
        config_.onStatus(state, detail);
}

void IQDecodeRunner::reportFailure(const EngineError& error) {
    if (config_.onFailure)
        config_.onFailure(error);
    else
        report(v1::FAILED, error.message());
}

void IQDecodeRunner::reportRunning() {
    std::string detail;
    {
        // The text is built under the lock but reported after it is released, since a callback
        // that asks for liveness() would otherwise deadlock.
        std::lock_guard lock(mutex_);
        detail = liveness_.detail(config_.installed.manifest.name(), now());
    }
    report(v1::RUNNING, detail);
}

// Waits in slices so that record counts are still reported during a long back-off and a stop is
// noticed between slices. Time is counted by the slices asked for, not by the clock.
void IQDecodeRunner::pause(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    while (duration > std::chrono::steady_clock::duration::zero() && !stop.stop_requested()) {
        const auto slice = std::min<std::chrono::steady_clock::duration>(duration, kPluginSlice);
        if (config_.sleeper)
            config_.sleeper(slice, stop);
        else
            waitOnStop(slice, stop);
        duration -= slice;
        keepTime();
    }
}

void IQDecodeRunner::keepTime() {
    const TimePoint t = now();
    if (t >= nextRefresh_) {
        // Counted from now and not from the missed moment, so a late call leads to one refresh and
        // not to a burst.
        nextRefresh_ = t + 2s;
        followRecords();
    }
}

v1::StreamDescriptor IQDecodeRunner::descriptor() {
    v1::StreamDescriptor d;
    d.set_stream_id(streamID_);
    d.set_kind(v1::IQ);
    d.set_policy(v1::GAP_MARKED);
    d.mutable_iq()->set_sample_rate(config_.lease->sampleRateHz());
    d.mutable_iq()->set_format(v1::CF32);
    d.set_center_hz(config_.lease->centerHz());
    // Complex samples cover a band as wide as their sample rate.
    d.set_span_hz(config_.lease->sampleRateHz());
    d.set_grpc(true);
    return d;
}

void IQDecodeRunner::loop(std::stop_token stop) {
    engine::setCurrentThreadName("dec.q." + tail_);
    // The capture's own calls may block: none of them runs under the runner's lock.
    const std::shared_ptr<engine::CaptureEngine> capture = config_.lease->capture();
    // The tap goes in before the drain starts, so early frames wait in the ring. Each way out of
    // this function has to remove it again.
    if (capture)
        capture->addTap(std::make_shared<IQFrameTap>(tapID_, ring_));
    std::jthread drainer;
    const auto failure = engine::threadStartFailure([&] {
        drainer =
            engine::startJThread(config_.startThread, [this](std::stop_token s) { drain(std::move(s)); });
    });
    if (failure) {
        if (capture)
            capture->removeTap(tapID_);
        ring_->poke().finish();
        report(v1::FAILED, decoderThreadFailure("drain", *failure));
        teardown();
        return;
    }
    nextRefresh_ = now() + 2s;

    bool failed = false;
    int restarts = 0;
    while (!ending(stop)) {
        const std::optional<PluginExit> exit = runPlugin(stop);
        // runPlugin has already reported the reason, so nothing more is reported here.
        if (!exit) {
            failed = true;
            break;
        }
        // An exit that comes with a stop is neither a failure nor a restart.
        if (ending(stop))
            break;
        // A key the provider refused is refused again on every restart.
        if (exit->status == kKeyRejected) {
            reportFailure(keyRejection(config_.installed, config_.credentials.get(), *exit));
            failed = true;
            break;
        }
        // The count is not reset by a good run, so by the class's schedule the third exit waits 4
        // s however long the plug-in had worked.
        ++restarts;
        const std::chrono::seconds wait = DecodeRunner::backOff(restarts);
        report(v1::DEGRADED, "the decoder exited (status " + std::to_string(exit->status) + "); restarting in " +
                                 std::to_string(wait.count()) + " s (restart " + std::to_string(restarts) +
                                 ")");
        pause(wait, stop);
        if (ending(stop))
            break;
        reportRunning();
    }

    // The drain holds a bare `this`, so it must be joined before this function returns and lets go
    // of its reference. The tap is removed next, and only then is the ring's wake stream finished.
    drainer.request_stop();
    ring_->poke().poke();
    drainer.join();
    if (capture)
        capture->removeTap(tapID_);
    ring_->poke().finish();
    // After a stop, the caller of stop() does the teardown; after a failure nobody else would.
    if (failed)
        teardown();
}

std::optional<PluginExit> IQDecodeRunner::runPlugin(const std::stop_token& stop) {
    const v1::DecoderManifest& manifest = config_.installed.manifest;
    std::shared_ptr<PluginProcess> plugin;
    try {
        // Fetching the key and building the arguments may throw too, so they stand inside the try;
        // the handlers therefore check whether a plug-in was made at all.
        const std::optional<v1::SetCredentialRequest> key =
            pluginKey(config_.installed, config_.credentials.get());
        plugin = std::make_shared<PluginProcess>(manifest.name(), config_.installed.executablePath,
                                                 pluginArguments(manifest, config_.credentials.get()),
                                                 config_.installed.directory);
        // A plug-in that broke the pipe during the hand-over has exited: its status says why.
        plugin->start(descriptor(), key, config_.startThread);
    } catch (const EngineError& error) {
        if (plugin)
            plugin->stop();
        reportFailure(error);
        return std::nullopt;
    } catch (const std::exception& error) {
        if (plugin)
            plugin->stop();
        report(v1::FAILED, error.what());
        return std::nullopt;
    }
    // Made visible to the drain only once start has returned, so no frame is offered before the
    // descriptor has been handed over.
    setCurrentPlugin(plugin);
    reportRunning();
    const PluginExit exit = waitOutPluginExit(
        *plugin, stop, [this](v1::DecodeRecord record) { emit(std::move(record)); }, [this] { keepTime(); },
        kPluginSlice, kRecordsAfterExit);
    plugin->stop();
    setCurrentPlugin(nullptr);
    return exit;
}

void IQDecodeRunner::drain(std::stop_token stop) {
    engine::setCurrentThreadName("dec.i." + tail_);
    IQFeed feed(streamID_);
    const std::string captureID = config_.lease->captureID().string();
    FrameRing::Popped slot;
    while (!stop.stop_requested()) {
        const WakeStream::Wait woke = ring_->poke().wait(kIQWakeMs);
        if (woke == WakeStream::Wait::finished)
            return;
        if (woke == WakeStream::Wait::timedOut)
            continue;
        // Every held slot is taken, plug-in or not, so the ring never makes the capture wait.
        while (!stop.stop_requested() && ring_->pop(slot)) {
            const std::shared_ptr<PluginProcess> plugin = currentPlugin();
            // The dereference below relies on take returning nothing when its last argument is
            // false.
            const std::optional<IQFeed::Framed> out = feed.take(slot, captureID, plugin != nullptr);
            if (!out)
                continue;
            // The feed hears the outcome of each frame it gave out, so a failed write is counted
            // as missed and not retried.
            if (offerFrame(*plugin, out->head, out->payload) == PluginWrite::written)
                feed.delivered();
            else
                feed.missed();
        }
    }
}

// The protocol and capture id are filled in before the predicate runs, so its clauses see the
// defaults. Numbering comes after it, so filtered records leave no holes: with a configured seq of
// 41, the first match gets 42.
void IQDecodeRunner::emit(v1::DecodeRecord record) {
    const v1::DecoderManifest& manifest = config_.installed.manifest;
    if (record.protocol().empty())
        record.set_protocol(manifest.name());
    if (record.time().capture_id().empty())
        record.mutable_time()->set_capture_id(config_.lease->captureID().string());
    if (!matches(record, config_.predicate))
        return;
    {
        std::lock_guard lock(mutex_);
        record.set_seq(++seq_);
    }
    record.set_record_id("rec_" + engine::ULID().string());
    record.set_job_id(config_.jobID.string());
    record.set_channel_id("");
    // Replaces whatever the plug-in sent. Zero would read as a real level, while not-a-number says
    // there is none.
    record.set_rssi_dbfs(std::numeric_limits<double>::quiet_NaN());
    record.set_snr_db(std::numeric_limits<double>::quiet_NaN());
    if (config_.sink)
        config_.sink->publish(record);
    if (config_.writer) {
        // The anchor is settled before the append, so the writer has been given it by the time
        // this record arrives.
        if (config_.anchorOf)
            config_.writer->settleAnchor(config_.lease->captureID(), config_.anchorOf);
        config_.writer->append(record);
    }
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = liveness_.records == 0;
        ++liveness_.records;
        liveness_.lastRecord = now();
        // The first record is reported at once. Marking it as published keeps the next refresh
        // from reporting the same count again; later records wait for that refresh.
        if (first)
            liveness_.published = liveness_.records;
    }
    if (first)
        reportRunning();
    if (config_.notifier)
        config_.notifier->notify(record);
}

void IQDecodeRunner::followRecords() {
    {
        std::lock_guard lock(mutex_);
        // An unchanged count sends no status, so a silent decoder does not repeat itself every two
        // seconds.
        if (stopped_ || liveness_.records == liveness_.published)
            return;
        liveness_.published = liveness_.records;
    }
    reportRunning();
}

// The flag is set before the work, so a second caller returns at once, possibly while the first is
// still busy. The plug-in is stopped before the writer and notifier are closed, and the lease is
// released last.
void IQDecodeRunner::teardown() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    if (const auto plugin = currentPlugin())
        plugin->stop();
    setCurrentPlugin(nullptr);
    if (config_.writer)
        config_.writer->close();
    if (config_.notifier)
        config_.notifier->finish();
    config_.lease->release();
    log_->debug("{}: decoding ended", config_.jobID.string());
}

} // namespace corvane::server
