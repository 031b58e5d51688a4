/*
 * Turns a move of the record switch into a start or cancel call to the daemon, and decides what
 * the switch shows while the answer is on its way. A click is stored as the pending
 * RecordSwitchClick before the call goes out. It is let go when the mirrored job list agrees, when
 * the call or the started job fails, or when its hold timer runs out. Whether a channel is
 * recording is worked out afresh from that job list, by frequency and mode, and not kept as a
 * flag. The same list also drives failure notices and the on/off marks cut into the telemetry log.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr const char* tuneFirst = "Tune a channel first: a recording copies its frequency, mode, width and squelch.";

std::string onOff(bool on) {
    return on ? "on" : "off";
}

std::string stateName(v1::JobState state) {
    switch (state) {
    case v1::RUNNING:
        return "running";
    case v1::DEGRADED:
        return "degraded";
    case v1::COMPLETED:
        return "completed";
    case v1::CANCELLED:
        return "cancelled";
    case v1::FAILED:
        return "failed";
    default:
        return "unspecified";
    }
}

std::string hzAndMode(uint64_t hz, v1::DemodMode mode) {
    return std::to_string(hz) + " Hz " + DemodMode::word(mode);
}

std::vector<v1::Job> jobList(const MirrorState& state) {
    return std::vector<v1::Job>(state.jobs.begin(), state.jobs.end());
}

} // namespace

// Matches by tuned frequency and mode on every call, so a retune or a mode change alters the
// answer without any job event. Nothing tuned gives no job.
std::optional<v1::Job> AppSession::recordingJob() const {
    const auto hz = tunedHz();
    const auto ch = channel();
    if (!hz || !ch) {
        return std::nullopt;
    }
    return Recordings::activeJob(jobList(f_.state), *hz, ch->mode());
}

std::vector<std::string> AppSession::tunedRecordingIDs() const {
    const auto hz = tunedHz();
    const auto ch = channel();
    if (!hz || !ch) {
        return {};
    }
    const auto job = recordingJob();
    return Recordings::recordingIDs(*hz, ch->mode(), f_.recordings,
                                    job ? std::optional(job->job_id()) : std::nullopt);
}

// Empty both when no job records the tuned channel and when its manifest has not been read, so
// callers cannot tell the two apart from this alone.
std::optional<RecordingManifest> AppSession::recording() const {
    const auto job = recordingJob();
    if (!job) {
        return std::nullopt;
    }
    const auto it = f_.manifests.find(job->job_id());
    return it == f_.manifests.end() ? std::nullopt : std::optional(it->second);
}

// The stored id alone is not enough: until the mirrored list holds a playback with that id, this
// is empty.
std::optional<v1::Playback> AppSession::playback() const {
    if (!f_.partPlayback.playbackID) {
        return std::nullopt;
    }
    for (const v1::Playback& p : f_.state.playbacks) {
        if (p.playback_id() == *f_.partPlayback.playbackID) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<double> AppSession::playbackProgress() const {
    const auto p = playback();
    // A playback of zero samples has no progress to show, and dividing by it would not give a
    // usable number.
    if (!f_.partPlayback.playingURI || !p || p->samples() == 0) {
        return std::nullopt;
    }
    // Both counts become double first, as whole-number division would give 0 until the end. The
    // cap covers a position past the length: 1200 of 1000 samples gives 1.0, not 1.2.
    return std::min(1.0, static_cast<double>(p->position()) / static_cast<double>(p->samples()));
}

std::string AppSession::activeRecordJobsWords() const {
    std::string words;
    for (const v1::Job& job : f_.state.jobs) {
        if (!Recordings::isRunningRecord(job)) {
            continue;
        }
        if (!words.empty()) {
            words += ", ";
        }
        words += job.job_id() + " " + hzAndMode(job.record().frequency_hz(), job.record().mode());
        if (!job.record().channel_id().empty()) {
            words += " on " + job.record().channel_id();
        }
        words += " " + stateName(job.state());
    }
    return words.empty() ? "none" : words;
}

// The answer depends on the clock as well as on the job: a click that is still held decides the
// position, and the same inputs can give another answer once the hold has run out.
bool AppSession::switchOn(std::optional<uint64_t> frequencyHz, v1::DemodMode mode,
                          const std::optional<v1::Job>& job) const {
    return RecordSwitchClick::shown(f_.recordSwitchPending, frequencyHz, mode, job.has_value(), services_.now());
}

Task<> AppSession::setRecording(bool on) {
    // With nothing tuned these stay 0 Hz and unspecified, and recordingJob() is empty too. Turning
    // off then ends at the check below, while turning on goes as far as startRecording, which lets
    // the click go and shows the notice.
    const uint64_t hz = tunedHz().value_or(0);
    const auto ch = channel();
    const v1::DemodMode mode = ch ? ch->mode() : v1::DEMOD_MODE_UNSPECIFIED;
    const auto job = recordingJob();
    // The request already matches the job list, for example on with a job active, so no call is
    // sent and a click pending on this channel is dropped.
    if (job.has_value() == on) {
        letGoRecordSwitch(hz, mode, "the job already agrees");
        co_return;
    }
    // Held before the call, so the switch keeps the clicked position while the daemon works
    // instead of falling back to what the job list still says.
    holdRecordSwitch(on, hz, mode);
    if (on) {
        co_await startRecording();
    } else {
        // The check above guarantees a job here: off with no job has already returned.
        co_await stopRecording(job->job_id(), hz, mode);
    }
}

Task<> AppSession::startRecording() {
    const auto hz = tunedHz();
    const auto ch = channel();
    auto daemon = f_.daemon;
    if (!daemon || !ch || !hz) {
        // There may be no frequency to match the click against, so none is passed and whatever
        // click is pending is let go.
        letGoRecordSwitch(std::nullopt, v1::DEMOD_MODE_UNSPECIFIED, "nothing tuned");
        setNotice(std::string(tuneFirst));
        co_return;
    }
    v1::StartJobRequest request;
    *request.mutable_record() = Recordings::config(*hz, ch->mode(), ch->bandwidth_hz(), ch->squelch_db());
    const auto started = co_await startSwitchJob(request, std::to_string(*hz) + " Hz");
    // startSwitchJob has already logged, shown the notice and released the switch on a refusal.
    // Empty also means the session may be gone, so nothing of it may be touched past this point.
    if (!started) {
        co_return;
    }
    const double squelch = request.record().squelch_dbfs();
    // A squelch that is not a finite number is logged as "auto" rather than as nan or inf. A value
    // of -62.4 reads "-62 dBFS".
    const std::string squelchWords = std::isfinite(squelch) ? fmt::format("{:.0f} dBFS", squelch) : "auto";
    log("record", started->job_id() + " started: " + hzAndMode(*hz, ch->mode()) + " " +
                      std::to_string(request.record().bandwidth_hz()) + " Hz, squelch " + squelchWords +
                      ", gated by squelch");
}

// Success does not release the switch here: the click stays held until settleRecordSwitch sees the
// job gone from the active ones, or until the hold expires. Only a missing job or daemon, or a
// failed call, lets it go at once.
Task<> AppSession::stopRecording(std::optional<std::string> jobID, uint64_t frequencyHz, v1::DemodMode mode) {
    auto daemon = f_.daemon;
    if (!daemon || !jobID) {
        letGoRecordSwitch(frequencyHz, mode, "no job to stop");
        co_return;
    }
    v1::JobRef ref;
    ref.set_job_id(*jobID);
    // The coroutine's own share of the flag can still be read after the session is destroyed. It
    // must be taken before the await, as alive_ itself goes with the session.
    auto alive = alive_;
    // Named, not a temporary inside co_await: GCC 12 builds crashed freeing such a lambda's captures.
    // Waited for however long the daemon's teardown of the job takes: a stop that gave up would
    // report the recording still running as it ends.
    auto call = offWaiting([daemon, ref](std::stop_token stop) {
        return daemon->call(daemon->jobs(), &v1::Jobs::Stub::CancelJob, ref, stop,
                            DaemonConnection::noDeadline);
    });
    auto [stopped, failed] = co_await outcomeOf(std::move(call));
    if (!*alive) {
        co_return;
    }
    // Only a click on this channel is released, so one made on another channel while the call ran
    // stays held.
    if (failed) {
        letGoRecordSwitch(frequencyHz, mode, "not stopped");
        log("record", *jobID + " not stopped: " + failed->code() + " " + failed->message());
        setNotice("Could not stop the recording: " + noticeReason(*failed));
        co_return;
    }
    log("record", *jobID + " stopped: " + stopped->status_detail());
}

// Works on the channel it is given and never asks what is tuned, so a recording can be started or
// stopped from its page while the radio is elsewhere. Holding and releasing the click follow the
// same steps as for the tuned channel.
Task<> AppSession::setRecording(bool on, RecordingChannel channel) {
    // One snapshot serves both the search for an active job and the grouping of recordings further
    // down, so the two cannot disagree.
    const std::vector<v1::Job> jobs = jobList(f_.state);
    const auto job = Recordings::activeJob(jobs, channel.frequencyHz, channel.mode);
    if (job.has_value() == on) {
        letGoRecordSwitch(channel.frequencyHz, channel.mode, "the job already agrees");
        co_return;
    }
    holdRecordSwitch(on, channel.frequencyHz, channel.mode);
    if (!on) {
        co_await stopRecording(job->job_id(), channel.frequencyHz, channel.mode);
        co_return;
    }
    auto daemon = f_.daemon;
    if (!daemon) {
        letGoRecordSwitch(std::nullopt, v1::DEMOD_MODE_UNSPECIFIED, "not dialled");
        co_return;
    }
    // The page supplies no live width or squelch to copy, so the settings come from the channel's
    // recordings, grouped with their manifests and the jobs.
    v1::StartJobRequest request;
    *request.mutable_record() =
        Recordings::pageConfig(channel, Recordings::groups(channel.recordings, f_.manifests, jobs));
    const auto started = co_await startSwitchJob(request, std::to_string(channel.frequencyHz) + " Hz from the page");
    if (!started) {
        co_return;
    }
    log("record", started->job_id() + " started from the channel page: " + hzAndMode(channel.frequencyHz, channel.mode) +
                      " " + std::to_string(request.record().bandwidth_hz()) +
                      " Hz, auto squelch, gated by squelch");
}

// Callers must have checked f_.daemon, as the connection is used here without a further test. The
// arguments are taken by value so that the coroutine's frame owns them across the await.
Task<std::optional<v1::Job>> AppSession::startSwitchJob(v1::StartJobRequest request, std::string where) {
    auto daemon = f_.daemon;
    auto alive = alive_;
    auto call = offWaiting([daemon, request](std::stop_token stop) {
        return daemon->call(daemon->jobs(), &v1::Jobs::Stub::StartJob, request, stop,
                            DaemonConnection::noDeadline);
    });
    auto [started, failed] = co_await outcomeOf(std::move(call));
    // Must come before any use of the session: log, setNotice and f_ are gone if it ended during
    // the call.
    if (!*alive) {
        co_return std::nullopt;
    }
    if (failed) {
        letGoRecordSwitch(std::nullopt, v1::DEMOD_MODE_UNSPECIFIED, "refused");
        log("record", "refused at " + where + ": " + failed->code() + " " + failed->message());
        setNotice("Could not record: " + noticeReason(*failed));
        co_return std::nullopt;
    }
    // Remembered so that noticeFailedRecordJobs reports on jobs this client's switch began, and
    // not on every failed record job in the list.
    f_.switchStartedJobs.insert(started->job_id());
    co_return started;
}

// One click is pending at a time: a new one replaces the last and cancels its timer before
// starting its own.
void AppSession::holdRecordSwitch(bool on, uint64_t frequencyHz, v1::DemodMode mode) {
    // Stamped on the steady clock: a wall-clock step neither shortens nor stretches the hold.
    const RecordSwitchClick click{frequencyHz, mode, on, services_.now()};
    store(Field::recordSwitchPending, f_.recordSwitchPending, std::optional(click));
    log("record", "switch clicked " + onOff(on) + " at " + hzAndMode(frequencyHz, mode));
    logRecordSwitch();
    if (f_.recordSwitchExpiry) {
        f_.recordSwitchExpiry->cancel();
    }
    // The lambda captures nothing on purpose: it is destroyed when this method returns, while
    // parameters are copied into the coroutine's frame and last as long as the timer.
    auto expiry = [](AppSession* self, std::weak_ptr<bool> alive, RecordSwitchClick made) -> Task<> {
        const bool slept = co_await self->sleepFor(
            std::chrono::duration_cast<MainQueue::Duration>(RecordSwitchClick::holdSeconds));
        const auto a = alive.lock();
        if (!slept || !a || !*a) {
            co_return;
        }
        // Only the click this timer was made for may expire. If another took its place, the
        // comparison, which includes the time of the click, leaves the newer one alone.
        if (self->f_.recordSwitchPending == made) {
            self->letGoRecordSwitch(std::nullopt, v1::DEMOD_MODE_UNSPECIFIED,
                                    "no job event agreed within 3 s; active record jobs: " +
                                        self->activeRecordJobsWords());
        }
    };
    f_.recordSwitchExpiry = expiry(this, alive_, click);
}

// A given frequency limits the release to a click on that frequency and mode: a failed stop at
// 145500000 Hz leaves a click at 433920000 Hz pending. Without a frequency, any pending click
// goes. Calling it with none pending does nothing.
void AppSession::letGoRecordSwitch(std::optional<uint64_t> frequencyHz, v1::DemodMode mode,
                                   const std::string& reason) {
    if (!f_.recordSwitchPending) {
        return;
    }
    // Copied, because the store below empties the field and the log line still needs the click.
    const RecordSwitchClick click = *f_.recordSwitchPending;
    if (frequencyHz && !click.names(*frequencyHz, mode)) {
        return;
    }
    store(Field::recordSwitchPending, f_.recordSwitchPending, std::optional<RecordSwitchClick>());
    if (f_.recordSwitchExpiry) {
        f_.recordSwitchExpiry->cancel();
        f_.recordSwitchExpiry.reset();
    }
    log("record", "switch let go of its " + onOff(click.on) + " click at " + hzAndMode(click.frequencyHz, click.mode) +
                      ": " + reason);
    logRecordSwitch();
}

// Compares with the channel that was clicked, not the tuned one, so retuning during the hold does
// not settle the click by another channel's job.
void AppSession::settleRecordSwitch() {
    if (!f_.recordSwitchPending) {
        return;
    }
    const RecordSwitchClick& click = *f_.recordSwitchPending;
    const bool running = Recordings::activeJob(jobList(f_.state), click.frequencyHz, click.mode).has_value();
    if (running == click.on) {
        letGoRecordSwitch(std::nullopt, v1::DEMOD_MODE_UNSPECIFIED, "the job's event agrees");
    }
}

void AppSession::noticeFailedRecordJobs() {
    // A copy is walked because ids are erased from the original inside the loop.
    const std::set<std::string> started = f_.switchStartedJobs;
    for (const std::string& id : started) {
        const auto found = std::find_if(f_.state.jobs.begin(), f_.state.jobs.end(),
                                        [&](const v1::Job& j) { return j.job_id() == id; });
        // A job that has not reached the mirrored list yet, or is still active, keeps its id and
        // is looked at again on the next call.
        if (found == f_.state.jobs.end() || Recordings::isActive(*found)) {
            continue;
        }
        const v1::Job job = *found;
        // Erased before the outcome is judged, so each ended job is handled once. One that yields
        // no failure text is simply forgotten.
        f_.switchStartedJobs.erase(id);
        const auto text = Recordings::failureNotice(job);
        if (!text) {
            continue;
        }
        log("record", id + " failed: " + job.error().code() + " " + job.status_detail());
        setNotice(*text);
        if (const v1::RecordConfig* config = Recordings::recordConfig(job)) {
            letGoRecordSwitch(config->frequency_hz(), config->mode(), id + " failed");
        }
    }
}

// Compares the job now on the telemetry log's channel with the one seen at the last call. Without
// a current channel the memory is cleared, so the next channel starts fresh.
void AppSession::markRecordToggles() {
    const auto& key = f_.telemetry->logs.current();
    if (!key) {
        f_.recordMarkSeen.reset();
        return;
    }
    const auto job = Recordings::activeJob(jobList(f_.state), key->frequencyHz, key->mode);
    const std::optional<std::string> id = job ? std::optional(job->job_id()) : std::nullopt;
    // Stores the new pair and hands back the old one in a single step, so even the early return
    // below leaves the memory up to date.
    const auto previous = std::exchange(f_.recordMarkSeen, std::pair(*key, id));
    // Only a change of job on an unchanged channel is a toggle. On channel A, none to j1 marks on,
    // and j1 to j2 marks off and then on. Moving from A with j1 to channel B marks nothing, even
    // if B is already being recorded.
    if (!previous || previous->first != *key || previous->second == id) {
        return;
    }
    if (previous->second) {
        markRecordToggle(Transmission::Marker::recordingOff, previous->second);
    }
    if (id) {
        markRecordToggle(Transmission::Marker::recordingOn, id);
    }
}

// The mark is placed at the newest telemetry time, so before the first reading there is nowhere to
// put it and it is only logged. The job id serves the log line alone.
void AppSession::markRecordToggle(Transmission::Marker marker, const std::optional<std::string>& job) {
    const std::string word = marker == Transmission::Marker::recordingOn ? "on" : "off";
    const std::string jobText = job.value_or(std::string());
    const auto at = f_.telemetry->newestTime;
    if (!at) {
        log("record", "marker " + word + " (" + jobText + ") not cut: no telemetry time yet");
        return;
    }
    const bool cut = f_.telemetry->mark(marker, *at);
    log("record", "marker " + word + " at sample " + std::to_string(at->sample_index()) + " (" + jobText +
                      "): " + (cut ? "the log cut there" : "nothing on air to cut"));
}

void AppSession::logRecordSwitch() {
    const auto hz = tunedHz();
    const auto ch = channel();
    const v1::DemodMode mode = ch ? ch->mode() : v1::DEMOD_MODE_UNSPECIFIED;
    const auto job = recordingJob();
    const bool on = switchOn(hz, mode, job);
    std::string reason;
    // The reason must follow the same rule as the position: a held click on the tuned channel
    // comes first, then the job, then its absence.
    if (f_.recordSwitchPending && hz && f_.recordSwitchPending->isHeld(services_.now()) &&
        f_.recordSwitchPending->names(*hz, mode)) {
        reason = "the click, held";
    } else if (job) {
        reason = job->job_id() + " " + stateName(job->state());
    } else {
        reason = "no record job";
    }
    const std::string text = onOff(on) + (hz ? "" : ", disabled") + " (" + reason + ")";
    // Repeated calls with the same position and reason log once. The frequency is not part of the
    // compared text.
    if (text == f_.recordSwitchLogged) {
        return;
    }
    f_.recordSwitchLogged = text;
    std::string where = "no tuned frequency";
    if (hz) {
        where = std::to_string(*hz) + " Hz " + (ch ? DemodMode::word(mode) : std::string());
    }
    log("record", "switch " + text + " at " + where);
}

} // namespace corvane::app
