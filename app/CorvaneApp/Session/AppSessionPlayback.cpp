/*
 * Plays recorded parts through the daemon and keeps the player, the play queue and the live sink
 * in step. The play functions set the queue and lead into startPlayback, which stops the previous
 * playback, detaches the live sink and asks for the new one. When a playback ends, endPlayback
 * starts the next queued part or has the live sink attached again. All of this shares
 * f_.partPlayback, which is copied, changed and stored whole, and must be read anew after a wait
 * because other calls may have changed it. A generation counter tells a start whether it is still
 * the newest.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

// How long after a start the session checks whether that same playback should be followed.
constexpr std::chrono::milliseconds followUpAfter{3100};

} // namespace

// Arguments are taken by value because the coroutine still reads them after its waits, when a
// caller's strings may be gone.
Task<> AppSession::startPlayback(std::string uri, std::optional<v1::SampleTime> row, std::optional<int> over,
                                 std::optional<std::pair<uint64_t, uint64_t>> range) {
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return;
    }
    auto alive = alive_;
    // Starts are not serialised: an answer for a start that a newer start or a stop overtook is
    // stopped at once, so no playback goes on unnoticed on the daemon.
    const uint64_t generation = ++f_.playbackGeneration;
    const auto liveSink = sink();
    PartPlayback next = f_.partPlayback;
    // Whether a live sink is attached has to be recorded here, before it is detached below;
    // attachAfterPlayback later acts on the reattach flag in this state.
    const auto previous = next.replace(liveSink.has_value());
    next.playing(uri, row, over);
    // Stored before the first wait, so that clicks and key presses arriving meanwhile already find
    // this part as the playing one.
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    if (previous) {
        co_await stopOnDaemon(*previous);
        if (!*alive) {
            co_return;
        }
        log("playback", *previous + " stopped for " + uri);
    }
    // Asked again rather than reusing liveSink, since the sink may have gone or changed while the
    // previous playback was being stopped. A failed detach is logged and the clip is started all
    // the same.
    if (const auto own = sink()) {
        auto detach = detachCall(own->sink_id());
        const std::optional<CorvaneError> failed = co_await detach;
        if (!*alive) {
            co_return;
        }
        log("playback", failed ? "live sink " + own->sink_id() + " not detached: " + failed->description()
                               : "live sink " + own->sink_id() + " detached for the clip");
    }
    // Overtaken before the request was sent: the daemon has nothing of this start to stop, and the
    // newer call owns the state.
    if (generation != f_.playbackGeneration) {
        co_return;
    }
    v1::StartPlaybackRequest request;
    request.set_resource_uri(uri);
    // Without a range neither bound is set in the request.
    if (range) {
        request.set_start_sample(range->first);
        request.set_end_sample(range->second);
    }
    // The volume control is disabled while no sink plays: a clip plays at the level it was left at.
    request.set_volume(f_.volume);
    // Named, not a temporary inside co_await: GCC 12 builds crashed freeing such a lambda's captures.
    auto call = offWaiting([daemon, request](std::stop_token stop) {
        return daemon->call(daemon->control(), &v1::Control::Stub::StartPlayback, request, stop,
                            DaemonConnection::noDeadline);
    });
    auto [started, failed] = co_await outcomeOf(std::move(call));
    if (!*alive) {
        co_return;
    }
    // Overtaken while the request was out. If the daemon did start a playback, it is stopped by
    // the id just received; a failure is dropped without a notice, since the user has moved on to
    // something else.
    if (generation != f_.playbackGeneration) {
        if (started) {
            co_await stopOnDaemon(started->playback_id());
            if (*alive) {
                log("playback", started->playback_id() + " stopped: superseded");
            }
        }
        co_return;
    }
    if (failed) {
        log("playback", uri + " not played: " + failed->code() + " " + failed->message());
        setNotice("Could not play the part: " + noticeReason(*failed));
        // Back to idle, then the live sink is attached again if it was detached for this clip;
        // otherwise a failed start would leave the window silent.
        PartPlayback idle = f_.partPlayback;
        idle.failed();
        store(Field::partPlayback, f_.partPlayback, std::move(idle));
        co_await attachAfterPlayback();
        co_return;
    }
    PartPlayback playing = f_.partPlayback;
    playing.started(started->playback_id(), services_.now());
    store(Field::partPlayback, f_.partPlayback, std::move(playing));
    log("playback", started->playback_id() + " playing " + uri + ": " + std::to_string(started->samples()) +
                        " frames at " + std::to_string(started->sample_rate()) + " Hz");
    // The lambda captures nothing and takes what it needs as parameters, because parameters are
    // kept in the coroutine's frame while captures would die with the lambda object. The weak
    // pointer is locked and read before self is touched after the sleep, and the id comparison
    // skips a playback that has since been replaced.
    auto followUp = [](AppSession* self, std::weak_ptr<bool> alive, std::string id) -> Task<> {
        const bool slept = co_await self->sleepFor(followUpAfter);
        const auto a = alive.lock();
        if (slept && a && *a && self->f_.partPlayback.playbackID == id) {
            self->followPlayback();
        }
    };
    spawn(followUp(this, alive_, started->playback_id()));
}

// Stops a playback that is being replaced or was overtaken. Errors are swallowed, so callers
// cannot tell whether the stop succeeded.
Task<> AppSession::stopOnDaemon(std::string playbackID) {
    // Noted before the request goes out, so that an end reported while the call is still waiting
    // is not taken by endPlayback for a part that played out.
    f_.playbackStopAsked = playbackID;
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return;
    }
    auto call = offWaiting([daemon, playbackID](std::stop_token stop) {
        v1::StopPlaybackRequest request;
        request.set_playback_id(playbackID);
        daemon->call(daemon->control(), &v1::Control::Stub::StopPlayback, request, stop,
                     DaemonConnection::noDeadline);
    });
    // Answered or not, the caller goes on: a playback already gone needs no stop.
    try {
        co_await call;
    } catch (...) {
    }
}

// Plays a single part. The queue is emptied first, so a play-all in progress does not carry on
// when this part ends.
Task<> AppSession::play(std::string partURI, std::optional<v1::SampleTime> row) {
    PartPlayback next = f_.partPlayback;
    next.queue.clear();
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    co_await startPlayback(std::move(partURI), std::move(row), std::nullopt, std::nullopt);
}

Task<> AppSession::playAll(RecordingGroup group) {
    PlayQueue queue;
    // No first part means nothing to play, and the current playback and its queue are left
    // untouched.
    const auto first = queue.start(group);
    if (!first) {
        co_return;
    }
    log("playback", "play all " + group.uri + ": " + std::to_string(group.chips.size()) + " parts");
    co_await playQueue(std::move(queue), *first);
}

Task<> AppSession::playDay(DayRows day) {
    PlayQueue queue;
    const auto first = queue.start(day.playOrder());
    if (!first) {
        co_return;
    }
    log("playback", "play day " + day.id + ": " + std::to_string(day.rows.size()) + " parts");
    co_await playQueue(std::move(queue), *first);
}

Task<> AppSession::playQueue(PlayQueue queue, std::string first) {
    setSelectedPartURI(first);
    PartPlayback next = f_.partPlayback;
    next.queue = std::move(queue);
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    co_await startPlayback(std::move(first), std::nullopt, std::nullopt, std::nullopt);
}

// Changes nothing in the session's own state: togglePlayer and clickRow read whether a part is
// paused from the playback the daemon lists, so a failed call leaves nothing to undo.
Task<> AppSession::pausePlayback(bool paused) {
    auto daemon = f_.daemon;
    if (!daemon || !f_.partPlayback.playbackID) {
        co_return;
    }
    const std::string id = *f_.partPlayback.playbackID;
    auto alive = alive_;
    auto call = offThread([daemon, id, paused](std::stop_token stop) {
        v1::SetPlaybackPausedRequest request;
        request.set_playback_id(id);
        request.set_paused(paused);
        return daemon->call(daemon->control(), &v1::Control::Stub::SetPlaybackPaused, request, stop);
    });
    std::optional<CorvaneError> failed;
    try {
        co_await call;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    if (failed) {
        log("playback", id + (paused ? " not paused: " : " not resumed: ") + failed->code() + " " + failed->message());
        setNotice(std::string(paused ? "Could not pause the part: " : "Could not resume the part: ") +
                  noticeReason(*failed));
        co_return;
    }
    log("playback", id + (paused ? " paused" : " resumed"));
}

// Handles three cases: a start still waiting for its answer is abandoned, a running playback is
// stopped by id, and with neither only the queue is emptied. For a running playback the state is
// not reset here; endPlayback does that once the end is reported.
Task<> AppSession::stopPlayback() {
    PartPlayback next = f_.partPlayback;
    // Emptied before the stop, or endPlayback would go on to the next queued part.
    next.queue.clear();
    // A URI without a playback id marks a start that has not been answered yet, so there is no id
    // to stop.
    const bool starting = !next.playbackID && next.playingURI;
    if (starting && f_.daemon) {
        // A stop during a start: the start's answer is stopped when it comes, and the window is idle now.
        ++f_.playbackGeneration;
        next.failed();
    }
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return;
    }
    if (starting) {
        co_await attachAfterPlayback();
        co_return;
    }
    if (!f_.partPlayback.playbackID) {
        co_return;
    }
    const std::string id = *f_.partPlayback.playbackID;
    // Marks the coming end as asked for, so that stopping within the last second does not count as
    // played out.
    f_.playbackStopAsked = id;
    auto alive = alive_;
    // Waited for however long it takes: a stop that gave up would say so while the part stops.
    auto call = offWaiting([daemon, id](std::stop_token stop) {
        v1::StopPlaybackRequest request;
        request.set_playback_id(id);
        daemon->call(daemon->control(), &v1::Control::Stub::StopPlayback, request, stop,
                     DaemonConnection::noDeadline);
    });
    std::optional<CorvaneError> failed;
    try {
        co_await call;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (*alive) {
        log("playback", failed ? id + " not stopped: " + failed->description() : id + " stopped");
    }
}

void AppSession::endPlayback(const std::string& playbackID) {
    PartPlayback next = f_.partPlayback;
    // Gives nothing when the id is not the playback held here, such as a late end for one already
    // replaced; the current part then goes on undisturbed.
    const auto ending = next.end(playbackID);
    if (!ending) {
        return;
    }
    const size_t after = next.queue.pending.size();
    // Read before the store, so that what follows the playback's end reads how it ended: the event
    // that ended it says who ended it and where; with none seen (a snapshot after a reconnect), the
    // last position listed, within a second of its end.
    const auto atEnd = [](const v1::Playback& p) { return p.position() + p.sample_rate() >= p.samples(); };
    const auto& ended = f_.state.lastEnded;
    const auto& listed = f_.playbackListed;
    bool playedOut = false;
    // The event must belong to this playback, as lastEnded may still describe an earlier one. If
    // it does belong, it decides alone, and the listed position is not consulted.
    if (ended && ended->last.playback_id() == playbackID) {
        playedOut = ended->by.kind() == "daemon" && atEnd(ended->last);
    } else {
        playedOut = listed && listed->playback_id() == playbackID && atEnd(*listed);
    }
    playedOut = playedOut && f_.playbackStopAsked != playbackID;
    f_.playbackPlayedOut = playedOut ? std::optional(playbackID) : std::nullopt;
    // Cleared so that this position cannot be read as belonging to a later playback.
    f_.playbackListed.reset();
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    log("playback", playbackID + " ended");
    if (ending->next) {
        setSelectedPartURI(*ending->next);
        log("playback", "play all: " + *ending->next + " next, " + std::to_string(after) + " after it");
        spawn(startPlayback(*ending->next, std::nullopt, std::nullopt, std::nullopt));
        // The live sink is not attached between two queued parts; that waits until the queue has
        // run out.
        return;
    }
    spawn(attachAfterPlayback());
}

// Brings back the live sink that playback displaced, and does nothing if the flag is not set. It
// is called after an end, a failed start and an abandoned start.
Task<> AppSession::attachAfterPlayback() {
    if (!f_.partPlayback.reattachAfterPlayback) {
        co_return;
    }
    PartPlayback next = f_.partPlayback;
    next.takeReattach();
    // Stored before the wait below, so that a second call arriving meanwhile does not work from
    // the old state.
    store(Field::partPlayback, f_.partPlayback, std::move(next));
    // The channel is looked up afresh because it may have closed while the part played; then there
    // is nothing to attach to.
    const auto live = f_.heldChannel.id ? f_.state.channel(*f_.heldChannel.id) : std::nullopt;
    if (!live) {
        co_return;
    }
    auto alive = alive_;
    const std::optional<CorvaneError> failed = co_await failureOf(ensureSink(*live));
    if (!*alive) {
        co_return;
    }
    if (failed) {
        setLastError(*failed);
        co_return;
    }
    log("playback", "live sink attached again");
}

// Picks the part the player shows: the playing one, else the selected one, else the first row of
// the selected channel's first day. Nothing is returned if the URI does not parse, its manifest
// has not been loaded, or the manifest does not list the part. The result holds copies, so it
// stays usable after f_.manifests changes.
std::optional<AppSession::PlayerPart> AppSession::player() const {
    std::optional<std::string> uri = f_.partPlayback.playingURI ? f_.partPlayback.playingURI : f_.selectedPartURI;
    if (!uri) {
        if (const auto channel = selectedChannel()) {
            const auto days = pageDays(*channel);
            if (!days.empty() && !days.front().rows.empty()) {
                uri = days.front().rows.front().uri;
            }
        }
    }
    const auto ref = uri ? RecordingPartRef::parse(*uri) : std::nullopt;
    if (!ref) {
        return std::nullopt;
    }
    const auto manifest = f_.manifests.find(ref->jobID);
    if (manifest == f_.manifests.end()) {
        return std::nullopt;
    }
    const auto& parts = manifest->second.parts;
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const RecordingPart& p) { return p.part == ref->part; });
    if (part == parts.end()) {
        return std::nullopt;
    }
    return PlayerPart{*uri, manifest->second, *part};
}

std::optional<RecordingManifest> AppSession::manifestOfJob(const std::string& recordingID) const {
    const auto it = f_.manifests.find(recordingID);
    return it == f_.manifests.end() ? std::nullopt : std::optional(it->second);
}

// Titles a recording by the channel that lists it, with the bookmark's name if it has one and the
// channel's frequency if not. A recording that no channel lists falls back to the frequency in its
// own manifest.
std::string AppSession::channelTitle(const RecordingManifest& manifest) const {
    for (const RecordingChannel& c : recordingChannels()) {
        if (std::any_of(c.recordings.begin(), c.recordings.end(),
                        [&](const RecordingSummary& r) { return r.jobID == manifest.jobID; })) {
            return c.bookmarkName ? *c.bookmarkName : FrequencyEntry::fieldText(c.frequencyHz);
        }
    }
    return BookmarkNaming::frequencyWords(manifest.frequencyHz);
}

// Moves from the part player() shows, so while one part plays and another is selected, the step
// counts from the playing one. At either end, with no neighbour, nothing changes.
Task<> AppSession::stepPart(int direction) {
    const auto shown = player();
    if (!shown) {
        co_return;
    }
    const auto next = Recordings::neighbourPart(shown->uri, shown->manifest, direction);
    if (!next) {
        co_return;
    }
    setSelectedPartURI(*next);
    // With nothing playing, only the selection moves and no playback starts.
    if (!f_.partPlayback.playingURI) {
        co_return;
    }
    log("playback", std::string(direction < 0 ? "player: previous part " : "player: next part ") + *next);
    const auto& queue = f_.partPlayback.queue;
    const auto ref = RecordingPartRef::parse(*next);
    // Stepping within a recording that is being played as a whole rebuilds the queue from the new
    // part, so play-all carries on from there. In other cases play() below takes over and empties
    // the queue.
    if (queue.recordingURI && ref && ref->recordingURI() == *queue.recordingURI) {
        const auto summary = std::find_if(f_.recordings.begin(), f_.recordings.end(),
                                          [&](const RecordingSummary& r) { return r.jobID == ref->jobID; });
        if (summary != f_.recordings.end()) {
            const bool running = std::any_of(f_.state.jobs.begin(), f_.state.jobs.end(), [&](const v1::Job& j) {
                return j.job_id() == ref->jobID && Recordings::isActive(j);
            });
            PlayQueue fresh;
            if (const auto first = fresh.start(RecordingGroup(*summary, shown->manifest, running), *next)) {
                PartPlayback playing = f_.partPlayback;
                playing.queue = std::move(fresh);
                // From here on the queue reference above shows the new queue, as it refers into
                // the state that is being stored.
                store(Field::partPlayback, f_.partPlayback, std::move(playing));
                co_await startPlayback(*first, std::nullopt, std::nullopt, std::nullopt);
                co_return;
            }
        }
    }
    co_await play(*next, std::nullopt);
}

// A listed playback is paused or resumed, and an idle player starts the part it shows.
Task<> AppSession::togglePlayer() {
    if (const auto listed = playback()) {
        co_await pausePlayback(!listed->paused());
        co_return;
    }
    // A part is set as playing but not listed yet, so the press is ignored; starting again would
    // overtake the start in progress.
    if (f_.partPlayback.playingURI) {
        co_return;
    }
    if (const auto shown = player()) {
        setSelectedPartURI(shown->uri);
        co_await play(shown->uri, std::nullopt);
    }
}

Task<> AppSession::clickRow(std::string partURI) {
    setSelectedPartURI(partURI);
    setSelectedOver(std::nullopt);
    // A second click on the playing part toggles its pause; while it is not listed yet, the click
    // does nothing more than select the row.
    if (f_.partPlayback.playingURI == partURI) {
        if (const auto listed = playback()) {
            co_await pausePlayback(!listed->paused());
        }
        co_return;
    }
    co_await play(std::move(partURI), std::nullopt);
}

// The recorded mode wins, then the mode of the band at that frequency, then NFM where the plan has
// no band.
v1::DemodMode AppSession::tuneMode(uint64_t hz, v1::DemodMode recorded, const std::vector<Band>& bands) {
    if (recorded != v1::DEMOD_MODE_UNSPECIFIED) {
        return recorded;
    }
    const Band* band = Bands::band(hz, bands);
    return band != nullptr ? band->modeAt(hz) : v1::NFM;
}

// Tunes the live radio to a recorded channel by filling in a temporary bookmark, so it takes the
// same path as tuning to a saved one.
void AppSession::tune(const RecordingChannel& channel) {
    setPlace(WindowPlace::radio);
    const v1::DemodMode mode = tuneMode(channel.frequencyHz, channel.mode, f_.bands);
    const std::vector<v1::Job> jobs(f_.state.jobs.begin(), f_.state.jobs.end());
    // An unknown width becomes 0, which bookmarkModified also reads as no width to compare.
    const uint32_t width =
        Recordings::channelWidth(Recordings::groups(channel.recordings, f_.manifests, jobs), channel).value_or(0);
    const std::string name = channel.bookmarkName ? *channel.bookmarkName : FrequencyEntry::fieldText(channel.frequencyHz);
    log("tune", "recording channel " + name + " at " + std::to_string(channel.frequencyHz) + " Hz");
    Bookmark bookmark;
    bookmark.Name = name;
    bookmark.Hz = channel.frequencyHz;
    bookmark.Mode = DemodMode::wireName(mode);
    bookmark.BandwidthHz = width;
    tune(bookmark);
}

} // namespace corvane::app
