// A decode job over a finished recording: its items written into the plug-in as fast as it takes
// them, the wait for its exit once the input has ended, and the restarts that resume from the item
// the records have reached.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecodeSource.hpp"
#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "CorvaneServer/Decoders/PluginExit.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "EngineCore/DemodMode.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/bulk.pb.h"

namespace corvane::server {

using namespace std::chrono_literals;
using engine::EngineError;
using Kind = DecodeRunner::FeedOutcome::Kind;

namespace {

constexpr auto kExitPoll = 50ms;
constexpr auto kRecordPoll = 50ms;
constexpr auto kStatusAfterOutput = 2000ms; // the exit status, once the plug-in's output has ended
// Counts exits in a row. The failure text in loopSource spells the number out, so the two must
// change together.
constexpr int kExitsWithoutProgress = 4;

std::string recordingURI(const DecodeSource& source) {
    return "corv://recordings/" + source.recordingID();
}

} // namespace

// The feeder thread reads the cursor through exitAllowance while the run's own thread raises it in
// placeSourceRecord, hence the lock.
std::int64_t DecodeRunner::sourceCursor() const {
    std::lock_guard lock(cursorMutex_);
    return sourceCursor_;
}

double DecodeRunner::exitAllowance() const {
    const auto items = config_.source ? static_cast<std::int64_t>(config_.source->items()) : 0;
    // Items the records have not reached yet each add to the allowance: with 10 items and the
    // cursor at 7, it is the base plus 3 times the per-item share.
    const std::int64_t left = std::max<std::int64_t>(0, items - sourceCursor());
    return kExitAllowanceBaseSeconds + kExitAllowancePerItemSeconds * static_cast<double>(left);
}

// Runs on the feeder thread. It writes the items from the cursor onward and says how that ended:
// all written, cut short, or a recording that could not be read. It neither closes the input nor
// stops the plug-in; its caller does both.
DecodeRunner::FeedOutcome DecodeRunner::feed(PluginProcess& plugin, std::int64_t from, std::stop_token stop) {
    const DecodeSource& source = *config_.source;
    if (stop.stop_requested())
        return FeedOutcome::of(Kind::stopped);
    // Frame numbers start at 1 in each run, whichever item it resumes from.
    std::uint64_t frames = 0;
    for (auto j = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); j < source.items(); ++j) {
        // A hole between two parts of one capture is the plug-in's to hear as one.
        std::optional<std::uint64_t> gapFrom;
        // If part 0 ends at sample 48000 and part 1 belongs to the same capture, the reader for
        // part 1 is told the hole begins at 48000. Parts of different captures share no sample
        // count, so no gap is passed. This holds for the item a restarted run begins with too,
        // although the part before it is not fed again.
        if (j > 0 && !source.segmented()) {
            const DecodeSource::Place before = source.place(j - 1);
            const DecodeSource::Place here = source.place(j);
            if (before.part != here.part && before.captureID == here.captureID)
                gapFrom = before.partEndSample;
        }
        std::unique_ptr<DecodeSource::Reader> reader;
        try {
            reader = source.open(j, gapFrom);
            while (true) {
                std::optional<v1::Frame> frame = reader->next();
                if (!frame)
                    break;
                frame->set_stream_id(streamID_);
                frame->set_seq(++frames);
                // Caught apart from the reader's errors: a failed write means the plug-in has gone
                // or a stop came, and the outer handlers would report it as an unreadable
                // recording.
                try {
                    plugin.writeWaiting(*frame, stop);
                } catch (const std::exception&) {
                    return FeedOutcome::of(Kind::stopped);
                }
            }
        } catch (const EngineError& error) {
            return FeedOutcome::of(Kind::unreadable, error.message());
        } catch (const std::exception& error) {
            return FeedOutcome::of(Kind::unreadable, error.what());
        }
        // Also checked after the last item, so a stop seen by then is not returned as a complete
        // feed.
        if (stop.stop_requested())
            return FeedOutcome::of(Kind::stopped);
    }
    return FeedOutcome::of(Kind::all);
}

// One life of the plug-in. A feeder thread writes the items and then waits for the output to end,
// while the calling thread pops records and emits them. Reading has to go on during the writing,
// or a plug-in blocked on its output would stop taking input.
DecodeRunner::SourceRun DecodeRunner::runSourcePlugin(const std::stop_token& stop) {
    SourceRun run{{-1, std::nullopt}, FeedOutcome::of(Kind::stopped), false};
    const std::shared_ptr<PluginProcess> plugin = spawnPlugin();
    if (!plugin)
        return run;
    run.spawned = true;
    // The run resumes from where the earlier runs' records reached. It is fixed here, before this
    // run's own records (emitted below while the feeder starts) can raise the cursor past items
    // this run has not been fed.
    std::int64_t from = 0;
    {
        std::lock_guard lock(cursorMutex_);
        // A new run number lets emittedBefore tell an item fed again from two equal records within
        // one run.
        ++sourceRun_;
        from = sourceCursor_;
    }
    DoneFlag done;
    // Only the feeder sets the outcome while it runs, and the outcome is read after the join, so
    // it needs no lock. The starting item is captured by value because the shared cursor moves on
    // meanwhile.
    auto feeding = [this, &plugin, &done, &run, from](std::stop_token own) {
        engine::setCurrentThreadName("dec.f." + engine::lastChars(tail_, 9));
        FeedOutcome fed = feed(*plugin, from, own);
        if (fed.kind != Kind::all) {
            // The reading loop leaves only on a stop or at the end of the records, so a plug-in
            // that will get no more input is stopped here.
            plugin->stop();
            run.fed = fed;
            return;
        }
        try {
            plugin->closeInput();
        } catch (const std::exception&) {
            // Closing an input the plug-in already closed is no news.
        }
        // Worked out once the input is closed, from the items still without records, and kept in
        // the outcome so that loopSource can name the seconds in its failure.
        const double allowance = exitAllowance();
        const TimePoint deadline = now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(allowance));
        while (!done.value.load(std::memory_order_acquire) && now() < deadline) {
            nap(kExitPoll, own);
            if (own.stop_requested()) {
                run.fed = FeedOutcome::of(Kind::stopped);
                return;
            }
        }
        // Looked at again because the output may end just as the deadline passes; that run counts
        // as finished, not as one that did not exit.
        if (done.value.load(std::memory_order_acquire)) {
            run.fed = FeedOutcome::of(Kind::all);
            return;
        }
        plugin->stop();
        run.fed = FeedOutcome::of(Kind::noExit, {}, allowance);
    };
    // Declared after the plug-in, the flag and the run it refers to, so on an early way out it is
    // joined before they are destroyed.
    std::jthread feeder;
    const auto failure = engine::threadStartFailure(
        [&] { feeder = engine::startJThread(config_.startThread, std::move(feeding)); });
    if (failure) {
        // Ends the run as a plug-in that could not start does: the loop tears the runner down.
        plugin->stop();
        setCurrentPlugin(nullptr);
        report(v1::FAILED, decoderThreadFailure("feeder", *failure));
        run.spawned = false;
        return run;
    }
    {
        // A jthread has a stop token of its own, so the runner's stop is passed on to it. The
        // callback's scope also holds the join, and it is gone before the feeder is.
        const std::stop_callback forward(stop, [&feeder] { feeder.request_stop(); });
        RecordQueue& records = plugin->records();
        while (!stop.stop_requested()) {
            keepTime();
            if (records.ended()) {
                done.value.store(true, std::memory_order_seq_cst);
                break;
            }
            // The short wait brings the loop back to keepTime and the stop check even when no
            // records come.
            if (auto record = records.pop(kRecordPoll))
                emit(std::move(*record));
        }
        feeder.join();
    }

    ChildProcess* child = plugin->child();
    std::optional<std::int32_t> status;
    if (!stop.stop_requested()) {
        // The end of the output and the exit status arrive separately, so the status gets up to 2
        // s, and as long again after the plug-in has been stopped.
        status = child->exits().pop(kStatusAfterOutput);
        if (!status && !child->exits().ended()) {
            // Its output ended but it goes on: nothing more can come of it.
            plugin->stop();
            status = child->exits().pop(kStatusAfterOutput);
        }
    }
    run.exit.status = status.value_or(0);
    if (!stop.stop_requested())
        run.exit.lastErrorLine = child->lastErrorLine(1000ms);
    plugin->stop();
    setCurrentPlugin(nullptr);
    return run;
}

// Runs the plug-in again and again until the recording is read, a failure is final or the job
// ends. Each round picks up from the shared cursor, so only this loop's two counters pass from one
// round to the next.
void DecodeRunner::loopSource(std::stop_token stop) {
    const DecodeSource& source = *config_.source;
    // A time that never comes: a recording has no channel to poll.
    nextChannelPoll_ = TimePoint::max();
    nextRefresh_ = now() + 2s;
    if (stop.stop_requested())
        return;
    const std::string uri = recordingURI(source);
    const std::string& name = config_.installed.manifest.name();
    int withoutProgress = 0;
    int restarts = 0;
    while (true) {
        const std::int64_t before = sourceCursor();
        const SourceRun run = runSourcePlugin(stop);
        if (!run.spawned) {
            // spawnPlugin, or the feeder's start, has reported why.
            teardown("error");
            return;
        }
        // Asked before the outcome is looked at, so a job that is being ended is not reported as
        // failed.
        if (ending(stop))
            return;
        if (run.fed.kind == Kind::unreadable) {
            teardown("error");
            reportFailure(
                EngineError::failedPrecondition(uri + " could not be read: " + run.fed.reason, uri));
            return;
        }
        if (run.fed.kind == Kind::noExit) {
            teardown("error");
            reportFailure(EngineError::decoderFailed(
                name + " did not exit within " + std::to_string(static_cast<std::int64_t>(run.fed.seconds)) +
                    " s of the end of " + uri,
                name));
            return;
        }
        // Both are needed: a plug-in that exits with status 0 before taking all its input goes on
        // to a restart instead of completing the job.
        if (run.fed.kind == Kind::all && run.exit.status == 0) {
            const std::uint64_t n = liveness().records;
            teardown("error");
            report(v1::COMPLETED,
                   "read " + uri + ": " + std::to_string(n) + (n == 1 ? " record" : " records"));
            return;
        }
        // A refusal by an outside service says nothing about the recording.
        if (run.exit.status != kProviderRefused) {
            // Progress means the cursor rose during the run. Records the predicate drops count
            // too, since emit places them first. Three fruitless exits followed by a run that
            // moves the cursor from 5 to 6 set the count back to 0; a fourth fruitless one in a
            // row ends the job.
            if (sourceCursor() == before) {
                if (++withoutProgress >= kExitsWithoutProgress) {
                    const std::string text = redacted(run.exit.lastErrorLine.value_or("nothing on stderr"));
                    teardown("error");
                    reportFailure(EngineError::decoderFailed(
                        name + " exited 4 times without decoding " + uri + "; last status " +
                            std::to_string(run.exit.status) + ": " + text,
                        name));
                    return;
                }
            } else {
                withoutProgress = 0;
            }
        }
        // Counts every restart, refusals by a provider included, and sets the back-off.
        ++restarts;
        bool refused = false;
        if (!recover(run.exit, restarts, backOff(restarts), stop, refused)) {
            if (refused)
                teardown("error");
            return;
        }
    }
}

std::optional<DecodeSource::Location> DecodeRunner::placeSourceRecord(const v1::DecodeRecord& record) {
    const DecodeSource& source = *config_.source;
    std::optional<DecodeSource::Location> location = source.locate(record.time());
    if (location) {
        // A record from item 4 moves the cursor to 5 in a segmented recording, where the item is
        // one transmission and is done with. Otherwise it stays at 4, because a part can hold more
        // records and must be fed again.
        const auto reached = static_cast<std::int64_t>(location->item) + (source.segmented() ? 1 : 0);
        std::lock_guard lock(cursorMutex_);
        // Never moves back, even when a record for an earlier item comes late.
        sourceCursor_ = std::max(sourceCursor_, reached);
    }
    return location;
}

// Drops what a restart decodes a second time. If run 1 emitted a record from item 4 and run 2 is
// fed item 4 again, the same capture, sample and raw text is found under run 1 and the answer is
// true.
bool DecodeRunner::emittedBefore(const DecodeSource::Location& location, const v1::DecodeRecord& record) {
    std::lock_guard lock(cursorMutex_);
    // Only the furthest item's records are remembered, as that is where a restart can overlap; a
    // later item empties the set, which keeps it small.
    if (!emittedItem_ || location.item > *emittedItem_) {
        emittedItem_ = location.item;
        emittedFromItem_.clear();
    } else if (location.item < *emittedItem_) {
        // A record from an earlier item is never taken for a repeat.
        return false;
    }
    const auto [at, inserted] = emittedFromItem_.try_emplace(
        {record.time().capture_id(), record.time().sample_index(), record.raw()}, sourceRun_);
    // The same pair twice within one run is two records; across runs it is the item fed again.
    return !inserted && at->second != sourceRun_;
}

v1::StreamDescriptor DecodeRunner::sourceDescriptor() const {
    const DecodeSource::Facts facts = config_.source->facts();
    v1::StreamDescriptor d;
    d.set_stream_id(streamID_);
    d.set_kind(v1::AUDIO);
    d.set_policy(v1::GAP_MARKED);
    auto* audio = d.mutable_audio();
    audio->set_sample_rate(static_cast<std::uint32_t>(facts.sampleRate));
    audio->set_format(v1::F32);
    audio->set_tap(v1::TAP_AUDIO);
    std::string mode = facts.mode;
    // The name is matched in lower case. The lambda takes an unsigned char because tolower is
    // undefined for negative values.
    std::transform(mode.begin(), mode.end(), mode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A mode the engine does not know leaves the deviation unset rather than failing the job.
    if (const auto known = engine::demodModeFromText(mode))
        audio->set_full_scale_deviation_hz(static_cast<std::uint32_t>(
            std::lround(engine::DemodulatorFactory::fullScaleDeviationHz(*known, facts.bandwidthHz))));
    d.set_center_hz(facts.frequencyHz);
    d.set_span_hz(facts.captureRate);
    d.set_grpc(true);
    return d;
}

} // namespace corvane::server
