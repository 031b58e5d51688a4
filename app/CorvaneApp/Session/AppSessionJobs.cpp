/*
 * Brings the session's own state into line with what the daemon mirror and the feeds report:
 * record jobs, the sweep, part playback, engine version, clipping and the words on show. The
 * methods compare the new value with the one last stored or logged, so a repeated call with
 * nothing new mostly stores and logs nothing. Changed record jobs mark manifests stale and lead to
 * a fresh recordings listing, whose result is applied back on the session. Sweeps and playbacks
 * get a short grace period to appear in the mirror before they are ended.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

// The mirror can lag behind the call that started a job or playback, so one that is missing from
// it is not taken as ended until this long after its start.
constexpr std::chrono::seconds jobAppears{3};
constexpr std::chrono::seconds playbackAppears{3};

// A degraded job still counts as running, so a sweep in that state keeps reporting progress
// instead of being ended.
bool running(const v1::Job& job) {
    return job.state() == v1::RUNNING || job.state() == v1::DEGRADED;
}

// The version before the stamp's first "+", and the build after it (none without one).
std::pair<std::optional<std::string>, std::optional<std::string>> versionAndBuild(const std::string& stamp) {
    if (stamp.empty()) {
        return {std::nullopt, std::nullopt};
    }
    // "1.4.0+87" gives 1.4.0 and 87, and "1.4.0" gives 1.4.0 and no build. A stamp ending in "+"
    // gives an empty build, not a missing one.
    const auto plus = stamp.find('+');
    if (plus == std::string::npos) {
        return {stamp, std::nullopt};
    }
    return {stamp.substr(0, plus), stamp.substr(plus + 1)};
}

} // namespace

void AppSession::followRecordJobs() {
    // A jobs list sharing every job with the one last followed holds the record jobs seen then.
    const auto replaced = [](const v1::Job&, const v1::Job&) { return false; };
    if (!f_.state.jobs.equals(f_.jobsFollowed, replaced)) {
        f_.jobsFollowed = f_.state.jobs;
        followRecordJobList();
    }
    // This and the steps below run even when the jobs list is unchanged, because the tuned
    // recordings can change without it.
    for (const std::string& id : tunedRecordingIDs()) {
        readManifestIfNeeded(id);
    }
    followPage();
    followTranscriptions();
    noticeFailedRecordJobs();
    settleRecordSwitch();
    markRecordToggles();
    logRecordSwitch();
}

void AppSession::followRecordJobList() {
    std::vector<v1::Job> records;
    for (const v1::Job& job : f_.state.jobs) {
        if (job.has_record()) {
            records.push_back(job);
        }
    }
    const auto sameJob = [](const v1::Job& a, const v1::Job& b) { return messagesEqual(a, b); };
    // The comparison is by position, so a removed or reordered job also gets past it. With A, B
    // seen and B, A now, no id ends up in the changed list, yet the new order is kept and the
    // recordings are listed again.
    if (std::equal(records.begin(), records.end(), f_.recordJobsSeen.begin(), f_.recordJobsSeen.end(),
                   sameJob)) {
        return;
    }
    std::vector<std::string> changed;
    for (size_t i = 0; i < records.size(); ++i) {
        const v1::Job& job = records[i];
        // Most jobs keep their place in the list: that one is looked at first.
        if (i < f_.recordJobsSeen.size() && sameJob(job, f_.recordJobsSeen[i])) {
            continue;
        }
        // Not at its old place: the job counts as changed only if no job seen before has the same
        // content. That covers both a new job and a known one whose fields differ.
        if (std::none_of(f_.recordJobsSeen.begin(), f_.recordJobsSeen.end(),
                         [&](const v1::Job& seen) { return sameJob(job, seen); })) {
            changed.push_back(job.job_id());
        }
    }
    f_.recordJobsSeen = std::move(records);
    for (const std::string& id : changed) {
        // A record job's id is also the key of its manifest. One already read or failed is marked
        // stale, and the failure is then forgotten so that it no longer stands for the changed
        // job. An id with neither has nothing to go stale.
        if (f_.manifests.contains(id) || f_.failedManifests.contains(id)) {
            f_.staleManifests.insert(id);
        }
        f_.failedManifests.erase(id);
    }
    reloadRecordings();
}

void AppSession::reloadRecordings() {
    if (!f_.daemon) {
        return;
    }
    // The daemon's walk of the store goes on when a listing is cancelled: a burst of job changes
    // would land none. One listing stays in flight and one more follows it.
    if (f_.recordingsLoad && !f_.recordingsLoad->done()) {
        // However many requests arrive during one listing, they set the same flag: five of them
        // lead to one further listing, which starts after all five.
        f_.recordingsAgain = true;
        return;
    }
    f_.recordingsAgain = false;
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the lambda object, which is gone when this method
    // returns while the coroutine is still waiting.
    auto listing = [](AppSession* self, std::weak_ptr<bool> alive,
                      std::shared_ptr<DaemonConnection> daemon) -> Task<> {
        const std::stop_token stop = co_await CurrentStop();
        auto call = self->offThread([daemon](std::stop_token token) {
            v1::ListResourcesRequest request;
            request.set_kind(v1::RECORDING);
            return daemon->call(daemon->resources(), &v1::Resources::Stub::ListResources, request, token);
        });
        std::optional<v1::ListResourcesResponse> listed;
        std::optional<CorvaneError> failed;
        try {
            listed = co_await call;
        } catch (...) {
            failed = CorvaneError::fromCurrentException();
        }
        // The session pointer may be used after the wait only if the flag still exists and is
        // true. A cancelled listing also ends here and applies nothing.
        const auto a = alive.lock();
        if (!a || !*a || stop.stop_requested()) {
            co_return;
        }
        if (failed) {
            self->log("record", "recordings not listed: " + failed->description());
        } else {
            self->applyListing(*listed);
        }
        // This coroutine is itself the load in flight and not yet done. Without the reset,
        // reloadRecordings would see it as running, set the flag again and return, and the
        // follow-up listing would never start.
        if (std::exchange(self->f_.recordingsAgain, false)) {
            self->f_.recordingsLoad.reset();
            self->reloadRecordings();
        }
    };
    f_.recordingsLoad = listing(this, alive_, f_.daemon);
}

void AppSession::applyListing(const v1::ListResourcesResponse& listed) {
    std::vector<RecordingSummary> recordings;
    recordings.reserve(static_cast<size_t>(listed.resources_size()));
    for (const v1::Resource& r : listed.resources()) {
        recordings.push_back(RecordingSummary::from(r));
    }
    // Logged only when the count changes, since listings repeat with each change of the record
    // jobs.
    if (recordings.size() != f_.recordings.size()) {
        log("record", std::to_string(recordings.size()) + " recordings listed");
    }
    setRecordings(std::move(recordings));
    prunePage();
    // Earlier failures are forgotten before the tuned recordings are gone through again, so a
    // fresh listing gives them a new start.
    f_.failedManifests.clear();
    f_.failedSpeech.clear();
    if (f_.place == WindowPlace::library && !f_.selectedRecordingChannel) {
        selectFirstChannel();
    }
    for (const std::string& id : tunedRecordingIDs()) {
        readManifestIfNeeded(id);
    }
    followPage();
}

void AppSession::followScanJob() {
    // The ending flag is set before endSweep is spawned, here and in both places below, so later
    // calls return at this test and the sweep is ended once.
    if (!f_.sweep || f_.sweep->ending || f_.sweep->restored || f_.sweep->jobID.empty()) {
        return;
    }
    // A copy, because storing the next state replaces the sweep this id came from.
    const std::string id = f_.sweep->jobID;
    const auto found = std::find_if(f_.state.jobs.begin(), f_.state.jobs.end(),
                                    [&](const v1::Job& j) { return j.job_id() == id; });
    if (found == f_.state.jobs.end()) {
        // A missing job is left alone for the first 3 s: at 2 s this returns and waits for a later
        // call, at 4 s the sweep is ended with no job to report.
        if (services_.now() - f_.sweep->startedAt > jobAppears) {
            log("sweep", "the mirror has no job " + id + " 3 s after it started");
            std::optional<SweepState> next = f_.sweep;
            next->ending = true;
            store(Field::sweep, f_.sweep, std::move(next));
            spawn(endSweep(std::nullopt));
        }
        return;
    }
    const v1::Job job = *found;
    if (running(job)) {
        const SweepOutcome now{SweepOutcome::Running{SweepProgress(job.status_detail())}};
        // The same progress again is neither stored nor logged.
        if (f_.sweep->outcome == now) {
            return;
        }
        std::optional<SweepState> next = f_.sweep;
        next->outcome = now;
        store(Field::sweep, f_.sweep, std::move(next));
        log("sweep", id + ": " + job.status_detail());
        return;
    }
    // The job is listed but neither running nor degraded, so it is handed on for endSweep to work
    // out the result.
    std::optional<SweepState> next = f_.sweep;
    next->ending = true;
    store(Field::sweep, f_.sweep, std::move(next));
    spawn(endSweep(job));
}

void AppSession::followPlayback() {
    if (!f_.partPlayback.playbackID) {
        return;
    }
    const std::string id = *f_.partPlayback.playbackID;
    const bool inMirror = std::any_of(f_.state.playbacks.begin(), f_.state.playbacks.end(),
                                      [&](const v1::Playback& p) { return p.playback_id() == id; });
    PartPlayback next = f_.partPlayback;
    bool end = false;
    if (inMirror) {
        // Once seen, a playback that leaves the list has ended and is closed at once. One never
        // seen is given 3 s from its start, as it may not have reached the mirror yet.
        next.seen = true;
        f_.playbackListed = *std::find_if(f_.state.playbacks.begin(), f_.state.playbacks.end(),
                                          [&](const v1::Playback& p) { return p.playback_id() == id; });
    } else if (next.seen) {
        end = true;
    } else {
        end = services_.now() - next.startedAt > playbackAppears;
    }
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    if (end) {
        endPlayback(id);
    }
}

// The engine is restarted at once or, while a job is running, a pending update is raised instead.
// restartEngine sets the engineRestarted flag passed in here, so the next decision knows that a
// restart was already tried.
void AppSession::followUpdate() {
    const auto [version, build] = versionAndBuild(services_.versionStamp);
    const bool owns = f_.agentStatus == DaemonAgent::Status::enabled;
    const std::vector<v1::Job> jobs(f_.state.jobs.begin(), f_.state.jobs.end());
    const auto decision = DaemonAgent::afterConnect(f_.state.daemon.version(), version, build, owns,
                                                    DaemonAgent::runningJobs(jobs), f_.engineRestarted);
    switch (decision) {
    case DaemonAgent::AfterConnect::restartNow:
        spawn(restartEngine());
        break;
    case DaemonAgent::AfterConnect::askToRestart:
        log("session", "corvaned " + f_.state.daemon.version() + " is not this build; a job is running");
        store(Field::engineUpdatePending, f_.engineUpdatePending, true);
        break;
    case DaemonAgent::AfterConnect::nothing:
        break;
    }
}

void AppSession::markClippedRows() {
    const CaptureLevelFeed& feed = *f_.captureLevel;
    // Sample indices mean something only within one capture, so a level from a capture other than
    // the one the spectrum shows must not mark its rows.
    if (!feed.level || !feed.time || !feed.capture || !f_.spectrum->subscribedCapture ||
        *feed.capture != *f_.spectrum->subscribedCapture) {
        return;
    }
    const uint64_t total = feed.level->total_samples();
    // The zero test comes first to keep the division defined, and the casts keep the fraction,
    // which integer division would cut to 0.
    if (total == 0 || static_cast<double>(feed.level->clipped_samples()) / static_cast<double>(total) <
                          FailureState::clippingFloor) {
        return;
    }
    const uint64_t at = feed.time->sample_index();
    // The level covers the samples up to its time stamp: index 48000 with 4800 samples marks 43200
    // to 48000. With index 1000 the start is held at 0, as the unsigned subtraction would wrap.
    f_.spectrum->waterfall.markClipped(at > total ? at - total : 0, at, *feed.capture);
}

void AppSession::nameFailure() {
    const auto cap = f_.heldCapture.id ? f_.state.capture(*f_.heldCapture.id) : std::nullopt;
    const CaptureLevelFeed& feed = *f_.captureLevel;
    std::optional<FailureState> now;
    if (cap && f_.connection.status == MirrorConnection::Status::live && !f_.spectrum->error && feed.level &&
        feed.time) {
        const auto radio = device();
        now = f_.failureHold.fold(*feed.level, *feed.time, cap->sample_rate(), cap->gains(),
                                  radio ? radio->gain_elements() : GainElements());
    } else {
        // The hold carries state from one level to the next. Without a live capture and a level it
        // is reset, so old clipping does not count towards a later failure, and the failure shown
        // is cleared.
        f_.failureHold.reset();
    }
    if (now == f_.failure) {
        return;
    }
    store(Field::failure, f_.failure, now);
    log("failure", now ? "The radio is clipping: " + now->detail() : "cleared");
}

void AppSession::logOnAirEntry() {
    const auto hz = tunedHz();
    const auto group = hz ? BookmarkGroup::at(*hz, f_.bookmarks) : std::nullopt;
    if (!group || !group->isMerged()) {
        // Forgetting the entry here means that coming back to a merged group logs it again, even
        // if it is the same one.
        f_.loggedOnAirEntry.reset();
        return;
    }
    const auto entry = onAirEntry();
    const auto id = entry ? std::optional(entry->ID) : std::nullopt;
    if (id == f_.loggedOnAirEntry) {
        return;
    }
    f_.loggedOnAirEntry = id;
    const TransmissionLog* txLog = f_.telemetry->logs.log();
    if (entry && txLog != nullptr && txLog->onAir() && txLog->onAir()->tone) {
        log("inspector", "on air: " + entry->Name + " (" + txLog->onAir()->tone->words() + ")");
    } else {
        log("inspector", "on air: none");
    }
}

void AppSession::logShownWords() {
    std::optional<std::string> words;
    if (const auto w = emptyWords()) {
        words = w->first + ". " + w->second;
    }
    // The words are stored and logged only when they differ from those last shown, so the log
    // holds one line for each change. The out-of-capture words below are tracked separately in the
    // same way.
    if (words != f_.shownEmptyWords) {
        store(Field::shownEmptyWords, f_.shownEmptyWords, words);
        log("shown", words ? "words: " + *words : "words cleared");
    }
    const auto out = outOfCaptureWords();
    if (out != f_.shownOutOfCapture) {
        store(Field::shownOutOfCapture, f_.shownOutOfCapture, out);
        log("shown", out ? "out of capture: " + *out : "out of capture cleared");
    }
}

} // namespace corvane::app
