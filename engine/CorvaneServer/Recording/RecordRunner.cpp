/*
 * Turns the frames and telemetry of a RecordSource into the parts of one recording. The recorder's
 * thread runs loop(), which drains telemetry and frames, polls level, gaps and coverage on timers,
 * and ends in teardown(). IQ goes straight to the writer and ungated audio through handle(), while
 * gated audio first waits in waiting_ for the squelch telemetry to catch up. gate_ answers with
 * actions that queue in pending_ and are carried out in order by apply(). Positions are capture
 * samples, and now_ is the end of the newest handled frame. stop() only signals a running thread,
 * and shared_ guards the fields exchanged with other threads.
 */
#include "CorvaneServer/Recording/RecordRunner.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <variant>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordTexts.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "EngineCore/Capture/CaptureGapLog.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace {

using Kind = RecordGateMachine::Action::Kind;

// Truncates, and anything not above zero gives 0: 250 ms at 2000000 Hz is 500000 samples.
std::uint64_t samplesOf(double ms, double rate) {
    const double samples = ms / 1000.0 * rate;
    return samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
}

// A frame waits at most this long behind the newest waiting frame for the squelch to be known.
constexpr double maxWaitSeconds = 2.0;

std::string timeOfDay(std::int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm local{};
    // localtime_r fills our own struct, whereas localtime shares a static one between threads.
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

// Converts milliseconds to capture samples. For the duration, the part length and the quiet limit,
// anything below 1 ms becomes 0, which means no limit. The gate's lengths keep their defaults when
// the recording is not gated.
RecordRunner::Setup RecordRunner::setup(std::string jobID, bool audio, std::uint32_t audioRate,
                                        std::uint64_t captureRateHz, std::int64_t durationMs,
                                        std::int64_t partMs, bool gated, std::uint32_t preRollMs,
                                        std::uint32_t hangMs, std::int64_t quietMs) {
    const auto rate = static_cast<double>(captureRateHz);
    Setup s;
    s.jobID = std::move(jobID);
    s.audio = audio;
    s.audioRate = audioRate;
    s.captureRateHz = captureRateHz;
    s.durationSamples = durationMs >= 1 ? samplesOf(static_cast<double>(durationMs), rate) : 0;
    s.partSamples = partMs >= 1 ? samplesOf(static_cast<double>(partMs), rate) : 0;
    s.gated = gated;
    if (gated) {
        auto gateSamples = [&](double ms) {
            const double v = rate / 1000.0 * ms;
            return v > 0 ? static_cast<std::uint64_t>(v) : std::uint64_t{0};
        };
        s.preRollSamples = gateSamples(preRollMs);
        s.hangSamples = gateSamples(hangMs);
        s.quietSamples = quietMs >= 1 ? gateSamples(static_cast<double>(quietMs)) : 0;
        // The pre-roll buffer holds audio, so its capacity is in audio samples: 500 ms are 24000
        // of them at 48000 Hz, but 1000000 capture samples at 2000000 Hz.
        s.preRollCapacity = static_cast<std::int64_t>(static_cast<double>(preRollMs) / 1000.0 *
                                                      static_cast<double>(audioRate));
    }
    return s;
}

RecordRunner::RecordRunner(Setup setup, std::unique_ptr<RecordSource> source,
                           std::shared_ptr<PartWriter> writer, std::shared_ptr<RecordingStore> recordings,
                           Writing writing, OnStatus onStatus, Timings timings)
    : setup_(std::move(setup)), source_(std::move(source)), writer_(std::move(writer)),
      recordings_(std::move(recordings)), writing_(std::move(writing)), onStatus_(std::move(onStatus)),
      timings_(timings), log_(engine::logger("corvane.jobs.record")),
      gate_(setup_.preRollSamples, setup_.hangSamples, setup_.quietSamples), squelchChangedAt_(Clock::now()) {
    const auto rate = static_cast<double>(setup_.captureRateHz);
    // Both lengths have a floor in samples, so a low capture rate cannot shrink the silenced tail
    // or the opening fade below it.
    tailSamples_ = std::max(samplesOf(5, rate), tailCaptureSamples);
    openFadeSamples_ = std::max(samplesOf(10, rate), openFadeCaptureSamples);
    // Only a gated recording holds audio back, since its newest samples may still have to be
    // silenced when the squelch closes.
    if (setup_.gated && setup_.captureRateHz != 0)
        held_ = HeldAudio::forRecording(setup_.captureRateHz, setup_.audioRate, tailSamples_);
    // keepPreRoll() appends before it trims, so the buffer needs room beyond its capacity.
    preRoll_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(setup_.preRollCapacity, 0)) + 4096);
}

// The thread's function owns a strong reference, so the last one may go on that very thread, which
// is then detached because it cannot join itself. Elsewhere the poke ends a wait in loop(), so
// that the join need not sit it out.
RecordRunner::~RecordRunner() {
    stopAsked_.store(true);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.request_stop();
        source_->wake().poke();
        thread_.join();
    } else if (thread_.joinable()) {
        thread_.detach();
    }
}

void RecordRunner::start(const engine::JThreadStart& startThread) {
    std::lock_guard lock(shared_);
    if (startedThread_)
        return;
    startedThread_ = true;
    try {
        // The thread keeps the runner alive until its teardown is over.
        thread_ = engine::startJThread(
            startThread, [self = shared_from_this()](std::stop_token stop) { self->run(stop); });
    } catch (...) {
        // Lets a later start() try again, and makes stop() tear down on its caller's thread, as
        // there is no other to do it.
        startedThread_ = false;
        throw;
    }
}

// The first reason given wins. With a running thread this only signals and returns without waiting
// for the teardown; for a runner that never started, the teardown runs right here on the caller's
// thread.
void RecordRunner::stop(const std::string& endedBy) {
    bool started = false;
    {
        std::lock_guard lock(shared_);
        if (stopReason_.empty())
            stopReason_ = endedBy;
        started = startedThread_;
        startedThread_ = true; // a runner stopped before its start never starts
    }
    stopAsked_.store(true, std::memory_order_release);
    if (started) {
        thread_.request_stop();
        source_->wake().poke();
        return;
    }
    try {
        teardown(endedBy);
    } catch (const std::exception& error) {
        log_->warn("{}: the recorder's teardown failed: {}", setup_.jobID, error.what());
        tornDown_.store(true, std::memory_order_release);
    }
}

void RecordRunner::discard() {
    // Set before stop(), so that the teardown's final report is already held back.
    discarded_.store(true, std::memory_order_release);
    stop("cancelled");
}

std::string RecordRunner::endedBy() const {
    std::lock_guard lock(shared_);
    return endedByText_;
}

// An exception out of loop() becomes a failed end. If it came from teardown() itself, the second
// call returns at once because tearingDown_ is set, and tornDown_ is then set at the bottom.
void RecordRunner::run(std::stop_token stop) {
    try {
        loop(stop);
    } catch (const std::exception& error) {
        requestEnd("error", State::failed, std::string(error.what()), "INTERNAL");
        try {
            source_->close();
            teardown("error");
        } catch (const std::exception& again) {
            log_->error("{}: the recorder's teardown failed: {}", setup_.jobID, again.what());
        }
    }
    if (!tornDown_.load()) {
        // Teardown itself failed part-way: nothing more can be written, and nobody may wait for ever.
        tornDown_.store(true, std::memory_order_release);
    }
}

// Only records the end: loop() notices it through ending(), and teardown() reports it. The first
// request wins, so a write failure is not replaced by a deadline that passes in the same round.
void RecordRunner::requestEnd(const std::string& by, State state, std::optional<std::string> detail,
                              std::string code) {
    if (stopped_ || endedBy_)
        return;
    endedBy_ = by;
    pendingEnd_ = PendingEnd{state, std::move(detail), std::move(code)};
}

// Covers both an end chosen on the recorder's thread and a stop asked for from another one.
bool RecordRunner::ending() const {
    return endedBy_.has_value() || stopAsked_.load(std::memory_order_acquire);
}

void RecordRunner::loop(std::stop_token& stop) {
    try {
        source_->open();
    } catch (const std::exception& error) {
        requestEnd("error", State::failed,
                   "the channel would not take the recorder's sink: " + std::string(error.what()),
                   "INTERNAL");
        teardown("error");
        return;
    }
    const auto begun = Clock::now();
    auto nextLevel = begun + timings_.level;
    // Due at once, so that the first round already checks the coverage.
    auto nextCoverage = begun;
    auto nextLiveness = begun + timings_.liveness;
    std::optional<Clock::time_point> deadline;
    // The duration is also measured on the clock, because endIfDurationReached() runs only when a
    // frame arrives and would never end a recording whose source stays silent.
    if (setup_.durationSamples != 0 && setup_.captureRateHz != 0)
        deadline = begun + std::chrono::nanoseconds(
                               static_cast<std::int64_t>(static_cast<double>(setup_.durationSamples) /
                                                         static_cast<double>(setup_.captureRateHz) * 1e9));
    bool inputEnded = false;
    RecordSource::Frame frame;
    while (!stop.stop_requested() && !ending() && !stopped_) {
        auto soonest =
            std::min({nextLevel, nextCoverage, nextLiveness, Clock::now() + std::chrono::milliseconds(20)});
        if (deadline)
            soonest = std::min(soonest, *deadline);
        // A timer that is already due gives a negative span, which becomes a wait of 0.
        const auto waitMs = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count());
        const WakeStream::Wait woke = source_->wake().wait(waitMs);
        // Telemetry goes first, so that the frames taken next find as much of the squelch known as
        // possible.
        takeTelemetry();
        while (!ending() && !stopped_ && source_->next(frame))
            take(frame);
        const auto now = Clock::now();
        if (!ending() && now >= nextLevel) {
            readLevel();
            readGaps();
            // Set from now rather than from the last due time, so a slow round is not followed by
            // a burst of overdue readings.
            nextLevel = now + timings_.level;
        }
        if (!ending() && now >= nextCoverage) {
            followCoverage();
            nextCoverage = now + timings_.coverage;
        }
        if (!ending() && now >= nextLiveness) {
            if (!degraded_)
                reportRunning();
            nextLiveness = now + timings_.liveness;
        }
        if (deadline && now >= *deadline)
            requestEnd("duration", State::completed, std::nullopt, "");
        if (woke == WakeStream::Wait::finished && !ending()) {
            // A channel that went away closes the sink first: that is its end, not a fault.
            followCoverage();
            if (ending())
                break;
            // The sink's or tap's stream ended without anyone asking: drain what it held first.
            takeTelemetry();
            while (!ending() && source_->next(frame))
                take(frame);
            inputEnded = true;
            break;
        }
    }
    // Nothing more is taken in from here on, but frames already in waiting_ are still handled by
    // teardown().
    source_->close();
    std::string reason;
    // An end chosen on this thread comes before the reason given to stop(); a stop without a
    // reason counts as cancelled.
    if (endedBy_) {
        reason = *endedBy_;
    } else if (stopAsked_.load() || stop.stop_requested()) {
        std::lock_guard lock(shared_);
        reason = stopReason_.empty() ? "cancelled" : stopReason_;
    } else {
        reason = "error";
    }
    if (inputEnded && !endedBy_)
        requestEnd("error", State::failed, "the recorder's input ended unexpectedly", "INTERNAL");
    teardown(reason);
}

// ---- Frames ----

void RecordRunner::take(RecordSource::Frame& frame) {
    if (!setup_.audio) {
        handleIQ(frame);
        return;
    }
    if (!setup_.gated) {
        handle(frame);
        return;
    }
    // Squelch reports come apart from the audio, so a gated frame is queued until they have caught
    // up with it.
    waiting_.push_back(std::move(frame));
    frame = RecordSource::Frame{};
    // Gives the next read a used payload buffer, whose memory can serve again.
    if (!spare_.empty()) {
        frame.payload = std::move(spare_.back().payload);
        spare_.pop_back();
    }
    // Telemetry that came in while frames were taken keeps a batch from looking overdue.
    takeTelemetry();
}

// squelchOpen_ and squelchChangedAt_ follow the newest telemetry and feed runningDetail(). The
// gate learns of the same report later, through heard_, when the frame it falls in is handled.
void RecordRunner::takeTelemetry() {
    if (!setup_.audio)
        return;
    while (auto item = source_->telemetry()) {
        if (const auto* meter = std::get_if<engine::ChannelMeterTelemetry>(&*item)) {
            // Meters repeat the current state, so only a difference restarts the time shown for
            // it.
            if (meter->squelchOpen != squelchOpen_) {
                squelchOpen_ = meter->squelchOpen;
                squelchChangedAt_ = Clock::now();
            }
            const std::uint64_t at = meter->time.sampleIndex;
            // The max() keeps a late report from moving the known point back.
            heardThrough_ = std::max(heardThrough_.value_or(0), at);
            if (setup_.gated && !stopped_ && !degraded_)
                heard_.push_back({true, meter->squelchOpen, at});
        } else if (const auto* squelch = std::get_if<engine::ChannelSquelchTelemetry>(&*item)) {
            squelchOpen_ = squelch->open;
            squelchChangedAt_ = Clock::now();
            const std::uint64_t at = squelch->time.sampleIndex;
            heardThrough_ = std::max(heardThrough_.value_or(0), at);
            if (setup_.gated && !stopped_ && !degraded_)
                heard_.push_back({false, squelch->open, at});
        }
    }
    if (setup_.gated)
        drainWaiting(false);
}

// Frames leave in order, each once telemetry has come within telemetrySlack of its end. `force`
// lets all of them go, for a teardown or a loss of coverage, where waiting for more telemetry
// makes no sense.
void RecordRunner::drainWaiting(bool force) {
    while (!waiting_.empty()) {
        const RecordSource::Frame& oldest = waiting_.front();
        const std::uint64_t end = oldest.sampleStart + oldest.sampleCount;
        if (!force) {
            const RecordSource::Frame& newest = waiting_.back();
            const std::uint64_t newestEnd = newest.sampleStart + newest.sampleCount;
            // At 2000000 Hz a frame ending at 1000000 is let go once the newest one ends past
            // 5000000. The min() keeps the unsigned difference from wrapping.
            const bool overdue = static_cast<double>(newestEnd - std::min(newestEnd, end)) >
                                 maxWaitSeconds * static_cast<double>(setup_.captureRateHz);
            if (!overdue && (!heardThrough_ || *heardThrough_ + telemetrySlack < end))
                return;
        }
        RecordSource::Frame frame = std::move(waiting_.front());
        waiting_.pop_front();
        // Applied before the frame, so that the gate actions that fall inside it are pending when
        // handle() runs. Reports at or after its end stay for a later frame.
        while (!heard_.empty() && heard_.front().at < end) {
            const Heard heard = heard_.front();
            heard_.pop_front();
            applyHeard(heard);
        }
        handle(frame);
        // handle() only reads the frame, so its buffer can go back to take(); at most four are
        // kept.
        spare_.push_back(std::move(frame));
        if (spare_.size() > 4)
            spare_.erase(spare_.begin());
        if (stopped_) {
            waiting_.clear();
            return;
        }
    }
}

// A squelch event is a change and goes to the gate as it is. A meter reading is only a state: it
// settles the squelch while that is unknown, and later mends a mismatch with the gate. Before the
// first frame either kind just sets seedPending_, as the gate has no starting sample yet.
void RecordRunner::applyHeard(const Heard& heard) {
    if (!setup_.gated || stopped_ || degraded_)
        return;
    auto transition = [&] {
        if (!gate_.finished())
            pushActions(gate_.squelchChanged(heard.open, heard.at));
    };
    if (!heard.meter) {
        squelchKnown_ = true;
        if (!started_)
            seedPending_ = heard.open;
        else
            transition();
        return;
    }
    if (!started_) {
        squelchKnown_ = true;
        seedPending_ = heard.open;
        return;
    }
    if (!squelchKnown_) {
        squelchKnown_ = true;
        // The squelch is found open rather than seen opening, so there is no fade, and the part
        // starts as far back as the kept audio reaches. Without a pre-roll it starts at now_ or at
        // the reading, whichever is later.
        if (heard.open && !gate_.finished() && gate_.isClosed()) {
            const std::uint64_t start =
                setup_.preRollCapacity > 0 ? std::max(startSample_, preRollStart_) : std::max(now_, heard.at);
            pushActions(gate_.openWithoutFade(start));
        }
        return;
    }
    // A hanging gate does not count as open, so a closed reading leaves its hang running and an
    // open one resumes the part.
    if (heard.open != gate_.isOpen())
        transition();
}

void RecordRunner::pushActions(const RecordGateMachine::Actions& actions) {
    pending_.insert(pending_.end(), actions.begin(), actions.end());
}

// The payload holds audio samples, while sampleStart, sampleCount and now_ count capture samples.
// Pending gate actions run before this frame's audio is stored, so that an opening writes its
// pre-roll ahead of it.
void RecordRunner::handle(const RecordSource::Frame& frame) {
    const std::size_t count = frame.payload.size() / sizeof(float);
    scratch_.resize(count);
    // The payload is a byte buffer, and memcpy turns it into floats without breaking alignment or
    // aliasing rules.
    if (count != 0)
        std::memcpy(scratch_.data(), frame.payload.data(), count * sizeof(float));
    const std::vector<float>& samples = scratch_;
    const std::uint64_t start = frame.sampleStart;
    const std::uint64_t end = start + frame.sampleCount;
    anchorOnce();
    if (!started_) {
        // The first frame sets the origin from which the duration, the gate and the pre-roll are
        // measured.
        started_ = true;
        now_ = startSample_ = start;
        gate_.begin(start);
        preRollStart_ = preRollEnd_ = start;
        if (!setup_.gated) {
            openPart(start);
        } else if (seedPending_) {
            seedPending_ = false;
            pushActions(gate_.openWithoutFade(start));
        }
    }
    if (resumePending_)
        resumeAt(start);
    // The loss is placed right after the last handled sample, so it must be noted before now_
    // moves on.
    if (frame.droppedSamples != 0 &&
        noteDropped(now_, now_ + frame.droppedSamples, "the recorder's own ring"))
        reportRunning();
    // Parts are never closed past now_, so it has to include this frame before the pending actions
    // run.
    now_ = end;
    if (setup_.gated) {
        applyPending();
        if (stopped_)
            return;
    }
    if (!writer_->isPartOpen()) {
        if (setup_.gated) {
            // With no part open the audio goes to the pre-roll, so that a later opening can reach
            // back over it.
            keepPreRoll(samples, end);
            pushActions(gate_.advance(end));
            applyPending();
            if (stopped_)
                return;
        }
    } else {
        appendToPart(samples, end);
        // Audio still held back is not written yet, so the cut falls at its start and it goes into
        // the next part.
        cutPartIfDue(held_ && held_->held() != 0 ? held_->startSample() : now_);
        if (setup_.gated) {
            // Advanced after the append, because the hang may end inside this frame; closePart()
            // then splits the held audio at that point.
            pushActions(gate_.advance(end));
            applyPending();
            if (stopped_)
                return;
        }
    }
    // Checked before the duration, so that a failed write is the end that gets reported.
    if (failIfWriteFailed())
        return;
    endIfDurationReached(end);
}

// IQ has no gate, fade or pre-roll: the bytes go to the writer as they come. A part is cut only at
// a frame's end, so it can run over its length by part of a frame.
void RecordRunner::handleIQ(const RecordSource::Frame& frame) {
    // Moves now_ up to this frame first, so that the time out of capture is not counted as dropped
    // samples as well.
    if (resumePending_)
        resumeAt(frame.sampleStart);
    if (frame.droppedSamples != 0 && noteDropped(now_, frame.sampleStart, "the recorder's own ring"))
        reportRunning();
    anchorOnce();
    if (!started_) {
        started_ = true;
        now_ = startSample_ = frame.sampleStart;
        openPart(frame.sampleStart);
    }
    now_ = frame.sampleStart + frame.sampleCount;
    writer_->append(std::span<const std::byte>(frame.payload));
    if (writer_->isPartOpen() && setup_.partSamples != 0 && now_ >= currentPartStart_ + setup_.partSamples) {
        // Read before the close, while the part they belong to is still open.
        readLevel();
        readGaps();
        writer_->closePart(now_);
        openPart(now_);
    }
    if (!failIfWriteFailed())
        endIfDurationReached(now_);
}

void RecordRunner::applyPending() {
    while (!pending_.empty()) {
        const auto action = pending_.front();
        pending_.pop_front();
        apply(action);
    }
}

void RecordRunner::apply(const RecordGateMachine::Action& action) {
    switch (action.kind) {
    case Kind::openPart: {
        std::uint64_t start = std::max(action.sample, startSample_);
        if (setup_.preRollCapacity > 0)
            start = std::max(start, preRollStart_);
        // The pre-roll may reach back into the last part: by the audio sample that straddles its end,
        // or wholly when the part closed at a frame's end and nothing was kept since. A part claiming
        // time the last one holds would shift its own timeline and lend its overs to that part.
        start = std::max(start, lastPartEnd_);
        openPart(start);
        flushPreRoll(start);
        break;
    }
    case Kind::fadeIn:
        if (held_)
            held_->fadeIn(action.sample, openFadeSamples_);
        break;
    case Kind::squelchOpened:
        writer_->noteSquelch(true, action.sample);
        break;
    case Kind::silenceTail:
        if (held_)
            held_->silence(action.sample, tailSamples_);
        break;
    case Kind::squelchClosed:
        writer_->noteSquelch(false, action.sample);
        break;
    case Kind::closePart:
        closePart(std::min(now_, action.sample));
        currentPartStart_ = 0;
        break;
    case Kind::quiet:
        requestEnd("quiet", State::completed, std::nullopt, "");
        break;
    }
}

// A part that starts later than the last listed one ended leaves a gap, which is noted as closed
// squelch. At a length cut both fall on the same sample, so nothing is noted.
void RecordRunner::openPart(std::uint64_t at, bool squelchGap) {
    writer_->openPart(at);
    currentPartStart_ = at;
    if (!squelchGap)
        return;
    const RecordingManifest manifest = writer_->manifest();
    if (!manifest.parts.empty() && manifest.parts.back().endSample < at)
        writer_->noteGap(manifest.parts.back().endSample, at, "squelch closed");
}

// Empties the held audio before the writer closes the part: the kept samples still belong to it,
// the rest goes to the next pre-roll. When a hang ends at 12000 in a frame ending at 15000, the
// audio after 12000 is saved that way.
void RecordRunner::closePart(std::uint64_t end) {
    if (held_) {
        HeldAudio::Drained drained = held_->drain(end);
        if (writer_->isPartOpen() && !drained.kept.empty())
            writer_->append(std::span<const float>(drained.kept));
        if (!drained.after.empty())
            keepPreRoll(drained.after, std::max(now_, end));
    }
    readLevel();
    readGaps();
    writer_->closePart(end);
    lastPartEnd_ = end;
}

void RecordRunner::appendToPart(const std::vector<float>& samples, std::uint64_t endingAt) {
    if (held_) {
        // Only what held_ releases is written; the newest samples stay in it, where a closing can
        // still silence them.
        held_->push(samples, endingAt, released_);
        if (!released_.empty())
            writer_->append(std::span<const float>(released_));
        return;
    }
    writer_->append(std::span<const float>(samples));
}

// Calls the writer's closePart() rather than this class's own, which would drain the held audio;
// here that audio has to run on into the next part.
void RecordRunner::cutPartIfDue(std::uint64_t at) {
    if (!writer_->isPartOpen())
        return;
    // A WAV part near its 4 GiB header limit is cut as at a length cut, also without a part length.
    const bool byLength = setup_.partSamples != 0 && at >= currentPartStart_ + setup_.partSamples;
    if (!byLength && !writer_->wavPartFull())
        return;
    readLevel();
    readGaps();
    writer_->closePart(at);
    openPart(at);
}

// Capture samples per audio sample: 2400000 Hz against 48000 Hz gives 50. IQ counts one to one,
// and an audio rate of 0 is taken as 1 to avoid a division by zero.
double RecordRunner::ratio() const noexcept {
    if (!setup_.audio)
        return 1;
    const std::uint32_t audio = setup_.audioRate < 2 ? 1 : setup_.audioRate;
    return static_cast<double>(setup_.captureRateHz) / static_cast<double>(audio);
}

// Keeps the newest samples up to the capacity and works out the capture sample they start at. At a
// ratio of 50, 24000 samples ending at 5000000 start at 3800000.
void RecordRunner::keepPreRoll(const std::vector<float>& samples, std::uint64_t endingAt) {
    preRollEnd_ = endingAt;
    if (setup_.preRollCapacity <= 0) {
        preRollStart_ = endingAt;
        return;
    }
    preRoll_.insert(preRoll_.end(), samples.begin(), samples.end());
    const auto capacity = static_cast<std::size_t>(setup_.preRollCapacity);
    if (preRoll_.size() > capacity)
        preRoll_.erase(preRoll_.begin(),
                       preRoll_.begin() + static_cast<std::ptrdiff_t>(preRoll_.size() - capacity));
    const auto span = static_cast<std::uint64_t>(static_cast<double>(preRoll_.size()) * ratio());
    // Close to sample 0 the span can exceed the position, and the unsigned subtraction would wrap.
    preRollStart_ = span > endingAt ? 0 : endingAt - span;
}

// Moves the kept audio from capture sample `from` onwards into the part and empties the buffer, so
// that nothing is written twice. If the buffer starts at 3800000 and the ratio is 50, an opening
// at 3900000 skips 2000 samples.
void RecordRunner::flushPreRoll(std::uint64_t from) {
    if (setup_.preRollCapacity <= 0)
        return;
    std::size_t skip = 0;
    if (from > preRollStart_)
        skip = static_cast<std::size_t>(std::llround(static_cast<double>(from - preRollStart_) / ratio()));
    std::vector<float> kept;
    if (skip < preRoll_.size())
        kept.assign(preRoll_.begin() + static_cast<std::ptrdiff_t>(skip), preRoll_.end());
    preRoll_.clear();
    if (!kept.empty())
        appendToPart(kept, preRollEnd_);
}

// Measured from the first frame's start, so time with the squelch closed or out of capture counts
// too.
void RecordRunner::endIfDurationReached(std::uint64_t at) {
    if (setup_.durationSamples != 0 && at >= startSample_ + setup_.durationSamples)
        requestEnd("duration", State::completed, std::nullopt, "");
}

// ---- Anchor, drops, gaps, level, failures ----

void RecordRunner::anchorOnce() {
    // Tried again with each frame until the snapshot carries a host time other than 0, then never
    // again.
    if (anchored_)
        return;
    const auto snapshot = source_->snapshot();
    if (!snapshot || snapshot->anchor.hostTimeNsAtSampleZero == 0)
        return;
    anchored_ = true;
    writer_->noteAnchor(snapshot->anchor, source_->captureID(), 0);
}

void RecordRunner::readGaps() {
    const auto log = source_->gapLog();
    if (!log)
        return;
    // A log met for the first time is joined at its current end, so the gaps already in it are not
    // taken for this recording's.
    if (log != gapLog_) {
        gapLog_ = log;
        gapCursor_ = log->count();
        return;
    }
    const auto read = log->read(gapCursor_);
    gapCursor_ = read.next;
    if (read.missed != 0)
        log_->warn(
            "{}: {} gaps in the capture's samples were overwritten before the recording read them; the "
            "parts do not list them",
            setup_.jobID, read.missed);
    bool counted = false;
    for (const auto& gap : read.gaps)
        counted = noteDropped(gap.fromSample, gap.toSample(), "the capture's block ring") || counted;
    if (counted)
        reportRunning();
}

void RecordRunner::readLevel() {
    const auto reading = source_->level();
    // An unchanged generation means this reading was noted before.
    if (!reading || reading->generation == levelGeneration_)
        return;
    levelGeneration_ = reading->generation;
    writer_->noteLevel(reading->reading, setup_.captureRateHz);
}

// The writer is told of every non-empty gap. It counts for the status texts only if it ends after
// the recording's start and, when gated, while a part is open. The answer tells the caller whether
// a fresh report is due.
bool RecordRunner::noteDropped(std::uint64_t from, std::uint64_t to, const char* by) {
    if (from >= to)
        return false;
    writer_->noteDropped(from, to);
    if (!started_ || stopped_ || startSample_ >= to || (setup_.gated && !writer_->isPartOpen()))
        return false;
    ++gapsHeard_;
    gapSamplesHeard_ += to - from;
    const double ms = setup_.captureRateHz == 0
                          ? 0
                          : static_cast<double>(to - from) / static_cast<double>(setup_.captureRateHz) * 1000;
    log_->warn(
        "{}: {} ms of samples dropped at capture sample {} by {}, the daemon falling behind the radio; the "
        "part lists the gap",
        setup_.jobID, std::llround(ms), from, by);
    return true;
}

void RecordRunner::reportRunning() {
    // A late gap or timer must not show a degraded or ending recording as running.
    if (stopped_ || degraded_ || endedBy_)
        return;
    report(State::running, runningDetail(), "");
}

// Appending returns no result here, so failures are asked for after each frame. A full disk gets a
// reason of its own, with the space left and what to do about it.
bool RecordRunner::failIfWriteFailed() {
    const auto failure = writer_->writeFailure();
    if (!failure)
        return false;
    const std::string detail = *failure + "; " + keptText(writer_->parts());
    if (writer_->outOfSpace()) {
        const auto free = writer_->freeBytes();
        requestEnd("store full", State::failed,
                   "the disk is full (" + (free ? bytesText(*free) : std::string("no")) + " free); " +
                       detail + ". corvaned --recordings-cap trims the store, and --recordings moves it",
                   "FAILED_PRECONDITION");
    } else {
        requestEnd("error", State::failed, detail, "FAILED_PRECONDITION");
    }
    return true;
}

// ---- Coverage ----

void RecordRunner::followCoverage() {
    // Polled again and again, so both handlers return at once when the state has not changed.
    switch (source_->coverage()) {
    case RecordSource::Coverage::gone:
        requestEnd("channel ended", State::completed, std::string("the channel it was recording was closed"),
                   "");
        break;
    case RecordSource::Coverage::outside:
        outOfCapture();
        break;
    case RecordSource::Coverage::covered:
        backInCapture();
        break;
    }
}

void RecordRunner::outOfCapture() {
    if (degraded_)
        return;
    if (setup_.gated) {
        // The waiting frames are handled while degraded_ is still false, because applyHeard()
        // ignores reports afterwards. Reports left over lie past the last frame and are dropped.
        drainWaiting(true);
        heard_.clear();
        degraded_ = true;
        pushActions(gate_.coverageLost(now_));
        applyPending();
        // After the return, a new report has to tell whether the squelch is open, and audio from
        // before the gap must not lead into a part after it.
        squelchKnown_ = false;
        preRoll_.clear();
    } else {
        degraded_ = true;
    }
    if (writer_->isPartOpen())
        closePart(now_);
    // Out again before any frame came back: the same gap goes on.
    resumePending_ = false;
    outOfCaptureFrom_ = now_;
    const double mhz = static_cast<double>(writer_->manifest().frequencyHz) / 1e6;
    report(State::degraded,
           fmt::format("out of capture since {}, will resume when {:.3f} MHz is back",
                       timeOfDay(engine::WallClock::nowNs()), mhz),
           "");
}

// A parked channel makes no frames, and the first one after the return, which says where the capture's
// samples resume, may come well after this poll: the gap and the new part wait for it.
void RecordRunner::backInCapture() {
    if (!degraded_)
        return;
    degraded_ = false;
    resumePending_ = true;
    report(State::running, runningDetail(), "");
}

// Notes the gap from the last sample before the loss to the first frame after the return, and
// moves now_ forward, never back. A gated recording opens no part here, as that is left to its
// gate.
void RecordRunner::resumeAt(std::uint64_t start) {
    resumePending_ = false;
    if (outOfCaptureFrom_ != 0 && outOfCaptureFrom_ < start)
        writer_->noteGap(outOfCaptureFrom_, start, "out of capture");
    outOfCaptureFrom_ = 0;
    now_ = std::max(now_, start);
    // The span is listed as out of capture already; it is no squelch gap as well. A return before the
    // first frame finds the part that frame opened.
    if (!setup_.gated && started_ && !writer_->isPartOpen())
        openPart(now_, false);
}

// ---- Teardown and texts ----

void RecordRunner::teardown(const std::string& endedBy) {
    // run() calls this again when it failed part-way, and nothing may be closed or reported twice.
    if (stopped_ || tearingDown_)
        return;
    tearingDown_ = true;
    // Done before stopped_ is set, since applyHeard() ignores the squelch reports after that.
    drainWaiting(true);
    stopped_ = true;
    if (setup_.gated) {
        // Closes an open or hanging part through the same actions as any other closing; the check
        // below catches the ungated recordings.
        pushActions(gate_.finish(now_));
        applyPending();
    }
    if (writer_->isPartOpen())
        closePart(now_);
    writer_->finish(endedBy, now_);
    {
        // Locked because endedBy() can be called from other threads.
        std::lock_guard lock(shared_);
        endedByText_ = writer_->manifest().endedBy;
    }
    try {
        source_->release();
    } catch (const std::exception& error) {
        log_->warn("{}: giving the radio back failed: {}", setup_.jobID, error.what());
    }
    const RecordingManifest manifest = writer_->manifest();
    // Also true when there is no part at all, since all_of answers true for an empty range.
    const bool heardNothing = std::all_of(manifest.parts.begin(), manifest.parts.end(),
                                          [](const RecordingPart& p) { return p.samples == 0; });
    if (recordings_) {
        if (heardNothing) {
            try {
                recordings_->deleteRecording(setup_.jobID, "the record job, which heard nothing");
            } catch (const std::exception& error) {
                log_->warn("{}: an empty recording could not be removed ({})", writer_->directory(),
                           error.what());
            }
        }
        std::set<std::string> keeping = writing_ ? writing_() : std::set<std::string>{};
        // A finished recording is never deleted by its own end, even when it alone is over the cap.
        keeping.insert(setup_.jobID);
        const std::uint64_t total = recordings_->retain(keeping);
        if (!heardNothing && total > recordings_->capBytes())
            log_->warn("{}: the recordings store is over its cap ({} of {} bytes); this recording is kept",
                       writer_->directory(), total, recordings_->capBytes());
    }
    // A failure is reported even when nothing was heard. A plain stop() leaves no pending end, so
    // unless the recording is empty, nothing is reported for it here.
    const std::optional<PendingEnd> end = std::exchange(pendingEnd_, std::nullopt);
    // Reported before tornDown, so that a waiting cancel sees the final detail.
    if (heardNothing && (!end || end->state != State::failed))
        report(State::completed, "nothing was heard", "");
    else if (end)
        report(end->state, end->detail ? *end->detail : completedDetail(), end->code);
    tornDown_.store(true, std::memory_order_release);
}

void RecordRunner::report(State state, const std::string& detail, const std::string& code) {
    if (!onStatus_ || discarded_.load(std::memory_order_acquire))
        return;
    // A callback that throws is only logged, so that it cannot break off the recording or its
    // teardown.
    try {
        onStatus_(state, detail, code);
    } catch (const std::exception& error) {
        log_->warn("{}: its status could not be reported: {}", setup_.jobID, error.what());
    }
}

std::string RecordRunner::runningDetail() const {
    const std::size_t parts = writer_->parts();
    const bool open = writer_->isPartOpen();
    // The length follows the sample positions rather than the clock, and is 0 as long as now_ has
    // not passed the start.
    const double seconds =
        setup_.captureRateHz == 0 || now_ <= startSample_
            ? 0
            : static_cast<double>(now_ - startSample_) / static_cast<double>(setup_.captureRateHz);
    const std::size_t count = open ? std::max<std::size_t>(parts, 1) : parts;
    const bool plural = open ? parts >= 2 : parts != 1;
    std::string text = "recording " + writer_->manifest().kind + ": " + elapsedText(seconds) + ", " +
                       std::to_string(count) + (plural ? " parts" : " part");
    // While the squelch is closed, the text tells for how long in whole seconds instead of giving
    // the size.
    if (setup_.gated && !squelchOpen_) {
        const auto closedFor =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - squelchChangedAt_);
        text += ", squelch closed " + std::to_string(closedFor.count()) + " s";
    } else {
        text += ", " + bytesText(writer_->bytes());
    }
    return text + droppedText(gapsHeard_, gapSamplesHeard_, setup_.captureRateHz);
}

// Serves ends that bring no detail of their own, such as a reached duration or the quiet limit.
std::string RecordRunner::completedDetail() const {
    const double seconds =
        setup_.captureRateHz == 0 || now_ <= startSample_
            ? 0
            : static_cast<double>(now_ - startSample_) / static_cast<double>(setup_.captureRateHz);
    const std::size_t count = writer_->parts() + (writer_->isPartOpen() ? 1 : 0);
    return "recorded " + elapsedText(seconds) + " in " + std::to_string(count) +
           (count == 1 ? " part" : " parts") + ", " + bytesText(writer_->bytes()) +
           droppedText(gapsHeard_, gapSamplesHeard_, setup_.captureRateHz);
}

} // namespace corvane::server
