/*
 * Runs a band sweep as a daemon job from the first click to the return to listening, and turns a
 * sweep hit into a tune or a bookmark. A start removes the channel that is playing, stores a
 * SweepState, asks for the job and hands over to followScanJob. endSweep then turns the finished
 * job into an outcome, and resumeAfterSweep puts the radio back. f_.sweep is the shared record:
 * its jobID, stopAsked, outcome and restored fields tell the other methods how far the sweep has
 * got. An action held in f_.afterSweep runs once the radio has been put back. Coroutines hold a
 * copy of alive_ and test it after a wait before they touch the session again.
 */
#include "CorvaneClient/Plan/BookmarkError.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"
#include "Session/ControlCall.hpp"

#include <type_traits>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// Falls back to the error code when the message is empty, so a notice does not end in a bare
// colon.
std::string reasonOf(const CorvaneError& error) {
    return error.message().empty() ? error.code() : error.message();
}

} // namespace

std::string AppSession::words(const SweepOutcome& outcome) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            // Each alternative of the variant is matched by type at compile time. The last branch
            // takes whatever is not named above it, so a new alternative would read as "cancelled"
            // until it gets a branch of its own.
            if constexpr (std::is_same_v<T, SweepOutcome::Running>) {
                return "running, " + o.progress.detail;
            } else if constexpr (std::is_same_v<T, SweepOutcome::Found>) {
                const size_t n = o.result.hits.size();
                return n == 1 ? std::string("1 hit") : std::to_string(n) + " hits";
            } else if constexpr (std::is_same_v<T, SweepOutcome::Empty>) {
                return "nothing on the air";
            } else if constexpr (std::is_same_v<T, SweepOutcome::Failed>) {
                return "failed: " + o.detail;
            } else {
                return "cancelled";
            }
        },
        outcome.value);
}

// Changes the sweep by editing a copy and passing it to store() with its field tag, rather than
// writing to f_.sweep directly. Does nothing when there is no sweep, so callers need not check
// first.
void AppSession::editSweep(const std::function<void(SweepState&)>& edit) {
    if (!f_.sweep) {
        return;
    }
    std::optional<SweepState> next = f_.sweep;
    edit(*next);
    store(Field::sweep, f_.sweep, std::move(next));
}

// Acts as a toggle for the row: a second call on the row being swept asks it to stop, while a call
// on another row waits for the current sweep and then comes back through here, so every check is
// made again.
void AppSession::scanBand(Band row) {
    if (f_.sweep && sweeping()) {
        if (f_.sweep->row.id() == row.id()) {
            log("sweep", "stop asked on " + row.name);
            // The queued action is dropped before the stop is asked. Otherwise it would run as
            // soon as the cancelled sweep ended.
            f_.afterSweep = {};
            cancelSweep();
            return;
        }
        waitForSweep("scan " + row.name, [this, row] { scanBand(row); });
        return;
    }
    if (const auto cap = capture()) {
        const auto jobs = Recordings::jobs(cap->capture_id(), f_.state);
        if (const auto words = Recordings::retuneWords(jobs)) {
            // The confirmed path goes straight to startSweep, because calling scanBand again would
            // put the same question a second time.
            ask(*words, "scan " + row.name, "Sweep anyway", [this, row] { spawn(startSweep(row)); });
            return;
        }
    }
    spawn(startSweep(row));
}

// The checks are repeated here because the task can be spawned from a confirmation answered later,
// when the daemon may be gone or another sweep running.
Task<> AppSession::startSweep(Band row) {
    if (!f_.daemon || sweeping()) {
        co_return;
    }
    // A shared flag that outlives the session. After a co_await the session may have been
    // destroyed, so *alive is read before any member is used.
    auto alive = alive_;
    v1::DeviceDescriptor radio;
    try {
        radio = pickDevice();
    } catch (const CorvaneError& e) {
        setLastError(e);
        co_return;
    }
    std::optional<SweepState::Paused> paused;
    const auto cap = capture();
    const auto ch = channel();
    const auto hz = tunedHz();
    // There is something to pause only when the capture runs on the device picked for the sweep
    // and has a tuned channel. A capture on another device is left alone, and paused stays empty.
    if (cap && cap->device_id() == radio.device_id() && ch && hz) {
        SweepState::Paused p;
        p.hz = *hz;
        // What was playing is recorded before the channel is removed, since it is read from the
        // live tuning. resumeAfterSweep prefers the bookmark, then the band with this frequency.
        if (const auto group = BookmarkGroup::at(*hz, f_.bookmarks)) {
            p.bookmark = group->lead();
        }
        if (const Band* b = Bands::band(*hz, f_.bands)) {
            p.band = *b;
        } else {
            p.band = band();
        }
        const bool removed = co_await pauseForSweep(*ch);
        // No sweep record exists yet at this point, so a failed pause leaves nothing to undo here;
        // pauseForSweep has already reported a refused removal.
        if (!*alive || !removed) {
            co_return;
        }
        paused = std::move(p);
    }
    SweepState sweep;
    sweep.row = row;
    sweep.startedAt = services_.now();
    sweep.paused = paused;
    // Stored before the job is asked for, with an empty jobID. A stop pressed while StartJob is on
    // its way then has a record to mark, and sweeping state does not depend on the reply.
    store(Field::sweep, f_.sweep, std::optional(std::move(sweep)));
    const v1::StartJobRequest request = Sweep::request(row, Bands::builtIn(), radio.device_id());
    std::optional<v1::Job> job;
    std::optional<CorvaneError> failed;
    try {
        job = co_await objectCall(&DaemonConnection::jobs, &v1::Jobs::Stub::StartJob, request);
    } catch (...) {
        // The error is kept in a variable because C++ does not allow co_await inside a catch
        // handler, and the failure path below has to await the resume.
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    if (failed) {
        log("sweep", "refused on " + row.name + ": " + failed->code() + " " + failed->message());
        setNotice("Could not sweep " + row.name + ": " + reasonOf(*failed));
        // Listening is restored while the sweep record still stands. Only then is the record
        // cleared and the queued action run, so that action finds neither a sweep nor a
        // half-restored channel.
        co_await resumeAfterSweep(paused, row);
        if (!*alive) {
            co_return;
        }
        store(Field::sweep, f_.sweep, std::optional<SweepState>());
        // The exchange empties the field before the call. An action that queues another one would
        // otherwise have it overwritten.
        if (auto after = std::exchange(f_.afterSweep, {})) {
            after();
        }
        co_return;
    }
    editSweep([&](SweepState& s) {
        s.jobID = job->job_id();
        s.outcome = SweepOutcome{SweepOutcome::Running{SweepProgress(job->status_detail())}};
    });
    const auto& range = request.scan().range();
    log("sweep", job->job_id() + " started: " + row.name + ", " + std::to_string(range.min_hz()) + " to " +
                     std::to_string(range.max_hz()) + " Hz on " + radio.model() +
                     (paused ? ", paused at " + std::to_string(paused->hz) + " Hz" : std::string(", no capture to pause")));
    // A stop asked before the job had an id was only noted. The flag has to be cleared first,
    // because cancelSweep returns early when a job id is present and stopAsked is already set.
    if (f_.sweep && f_.sweep->stopAsked) {
        editSweep([](SweepState& s) { s.stopAsked = false; });
        cancelSweep();
    }
    followScanJob();
}

// Returns true only when the channel was removed and the session is still there. The capture is
// kept. A sink that will not detach is logged and passed over, but a channel that will not go
// stops the sweep.
Task<bool> AppSession::pauseForSweep(v1::Channel channel) {
    if (!f_.daemon) {
        co_return false;
    }
    auto alive = alive_;
    if (const auto own = sink()) {
        const auto failed = co_await detachCall(own->sink_id());
        if (!*alive) {
            co_return false;
        }
        if (failed) {
            log("sweep", "sink " + own->sink_id() + " not detached: " + failed->description());
        }
    }
    v1::DestroyChannelRequest request;
    request.set_channel_id(channel.channel_id());
    const auto failed = co_await failureOf(
        objectCall(&DaemonConnection::control, &v1::Control::Stub::DestroyChannel, request));
    if (!*alive) {
        co_return false;
    }
    if (failed) {
        setLastError(*failed);
        log("sweep", "not started: channel " + channel.channel_id() + " not removed: " + failed->description());
        co_return false;
    }
    // The local channel is dropped only after the daemon has confirmed the removal, so a refusal
    // leaves the session's view as it was.
    dropChannel();
    log("sweep", "paused: channel " + channel.channel_id() + " removed, capture " + channel.capture_id() + " kept");
    co_return true;
}

// Does nothing once the sweep is ending or restored. Without a job id it only sets stopAsked,
// which startSweep picks up later; with one it sends CancelJob once, since stopAsked blocks a
// repeat.
void AppSession::cancelSweep() {
    if (!f_.sweep || f_.sweep->ending || f_.sweep->restored) {
        return;
    }
    if (f_.sweep->jobID.empty()) {
        editSweep([](SweepState& s) { s.stopAsked = true; });
        return;
    }
    if (f_.sweep->stopAsked || !f_.daemon) {
        return;
    }
    editSweep([](SweepState& s) { s.stopAsked = true; });
    // The lambda has no captures: session, flag and id are parameters, which are copied into the
    // coroutine frame. Captures would live in the closure object, which is gone when cancelSweep
    // returns.
    auto cancel = [](AppSession* self, std::shared_ptr<bool> alive, std::string id) -> Task<> {
        v1::JobRef ref;
        ref.set_job_id(id);
        std::optional<v1::Job> stopped;
        std::optional<CorvaneError> failed;
        try {
            stopped = co_await self->objectCall(&DaemonConnection::jobs, &v1::Jobs::Stub::CancelJob, ref);
        } catch (...) {
            failed = CorvaneError::fromCurrentException();
        }
        if (!*alive) {
            co_return;
        }
        if (stopped) {
            self->log("sweep", id + " stopped: " + stopped->status_detail());
            // A successful cancel leaves f_.sweep in place here; dropping it on a cancelled
            // outcome is the work of endSweep.
            co_return;
        }
        // Taking the mark back lets the user ask for a stop again. The id is compared because a
        // different sweep may have taken the record during the call.
        if (self->f_.sweep && self->f_.sweep->jobID == id) {
            self->editSweep([](SweepState& s) { s.stopAsked = false; });
        }
        self->log("sweep", id + " not stopped: " + failed->code() + " " + failed->message());
        self->setNotice("Could not stop the sweep: " + reasonOf(*failed));
    };
    spawn(cancel(this, alive_, f_.sweep->jobID));
}

// Takes the job in its final state, or nothing when the daemon no longer lists it, which counts as
// a failure. The outcome is stored first, then the radio is put back, then the record is dropped
// or marked restored.
Task<> AppSession::endSweep(std::optional<v1::Job> job) {
    if (!f_.sweep) {
        co_return;
    }
    auto alive = alive_;
    // A copy, because f_.sweep can change or be cleared during the waits below, while the row, the
    // job id and the paused state are still needed.
    const SweepState copy = *f_.sweep;
    std::optional<SweepOutcome> outcome;
    if (!job) {
        outcome = SweepOutcome{SweepOutcome::Failed{"The daemon no longer lists the sweep"}};
    } else {
        std::optional<v1::Scan> scan;
        const auto scanID = Sweep::scanID(*job);
        // Only a completed job with a scan id has its scan fetched. In the other cases scan stays
        // empty, and the outcome is worked out from the job alone.
        if (job->state() == v1::COMPLETED && f_.daemon && scanID) {
            v1::ScanRef ref;
            ref.set_scan_id(*scanID);
            try {
                scan = co_await daemonCall(&DaemonConnection::jobs, &v1::Jobs::Stub::GetScan, ref);
            } catch (...) {
                const CorvaneError e = CorvaneError::fromCurrentException();
                if (*alive) {
                    log("sweep", job->job_id() + ": scan " + *scanID + " could not be read: " + e.code() + " " + e.message());
                }
            }
            if (!*alive) {
                co_return;
            }
        }
        outcome = SweepOutcome::from(*job, scan, copy.row, Bands::builtIn());
    }
    // Covers the case where SweepOutcome::from gives no answer, so the code below can dereference
    // outcome.
    if (!outcome) {
        outcome = SweepOutcome{SweepOutcome::Failed{"The sweep ended but its scan could not be read"}};
    }
    log("sweep", copy.jobID + " ended: " + words(*outcome));
    editSweep([&](SweepState& s) { s.outcome = outcome; });
    co_await resumeAfterSweep(copy.paused, copy.row);
    if (!*alive) {
        co_return;
    }
    // A cancelled sweep leaves no record. Any other outcome stays in f_.sweep, and restored marks
    // that listening has been put back, which also makes cancelSweep ignore it.
    if (std::holds_alternative<SweepOutcome::Cancelled>(outcome->value)) {
        store(Field::sweep, f_.sweep, std::optional<SweepState>());
    } else {
        editSweep([](SweepState& s) { s.restored = true; });
    }
    if (auto after = std::exchange(f_.afterSweep, {})) {
        after();
    }
}

// Tries the bookmark first, then the band and frequency, then a part of the swept row. A bookmark
// with no band to open it in skips the middle choice and goes on to the row.
Task<> AppSession::resumeAfterSweep(std::optional<SweepState::Paused> paused, Band row) {
    if (paused && paused->bookmark) {
        const Bookmark& bm = *paused->bookmark;
        const Band* found = Bands::band(bm.Hz, f_.bands);
        // The band noted at the pause wins over a fresh lookup, which is needed only when none was
        // noted.
        std::optional<Band> b = paused->band ? paused->band : (found ? std::optional(*found) : std::nullopt);
        if (b) {
            log("sweep", "resuming bookmark " + bm.Name + " at " + std::to_string(bm.Hz) + " Hz");
            co_await open(bm, *b);
            co_return;
        }
    } else if (paused && paused->band) {
        log("sweep", "resuming " + paused->band->name + " at " + std::to_string(paused->hz) + " Hz");
        co_await moveToBand(*paused->band, paused->hz);
        co_return;
    }
    const Band p = part(row, paused ? std::optional(paused->hz) : std::nullopt);
    log("sweep", "selecting " + p.name + " after the sweep");
    co_await moveToBand(p, std::nullopt);
}

// With no capture running, the hit's band is selected at the hit's frequency, provided the band
// exists and the radio can reach it. Otherwise the hit goes through the plain tune.
void AppSession::tune(const SweepHit& hit) {
    const uint64_t hz = hit.tuneHz();
    log("tune", "hit " + hit.label() + " at " + std::to_string(hz) + " Hz");
    if (refusedTarget(hz)) {
        return;
    }
    if (!capture()) {
        const Band* b = Bands::band(hz, f_.bands);
        if (b && !Bands::outOfRangeWords(*b, radioRanges())) {
            spawn(select(*b, hz));
            return;
        }
    }
    tune(hz, false);
}

Task<> AppSession::bookmark(SweepHit hit) {
    const uint64_t hz = hit.tuneHz();
    const std::string label = hit.label();
    v1::DemodMode mode = v1::NFM;
    // NFM at 12,500 Hz holds when no band covers the hit. Inside a band its width is used, and if
    // its mode name is not known, Band::sideband picks the mode from the frequency.
    uint32_t width = 12'500;
    if (const Band* b = Bands::band(hz, f_.bands)) {
        mode = DemodMode::named(b->mode).value_or(Band::sideband(hz));
        width = b->bandwidthHz;
    }
    // The file is read and written off the GUI thread, on a copy: what another client added since
    // the app loaded it is read back first, so the save keeps it.
    struct Written {
        BookmarkStore store;
        std::optional<Bookmark> added;
        std::exception_ptr error;
    };
    auto write = offThread([store = f_.bookmarks, label, hz, mode, width](std::stop_token) mutable {
        Written out{store, std::nullopt, nullptr};
        try {
            if (out.store.loaded() && out.store.changedSinceLoad()) {
                out.store.load();
            }
            out.added = out.store.add(label, hz, mode, width);
            out.store.save();
        } catch (...) {
            // The exception travels inside the result instead of ending the task, so the changed
            // store comes back with it and can still be kept.
            out.error = std::current_exception();
        }
        return out;
    });
    auto alive = alive_;
    std::optional<Written> written;
    try {
        written = co_await write;
    } catch (const CallRefused&) {
        // A refused call ends quietly, with no bookmark and no error shown.
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    if (written->error) {
        // A bookmark added before a failed save stays in the store held in memory.
        if (written->added) {
            store(Field::bookmarks, f_.bookmarks, std::move(written->store));
        }
        setLastError(bookmarkWriteError(written->error));
        co_return;
    }
    const std::string id = written->added->ID;
    store(Field::bookmarks, f_.bookmarks, std::move(written->store));
    log("bookmark", "added " + label + " at " + std::to_string(hz) + " Hz from a sweep hit");
    // Editing opens only after the store with the new entry is in place, so the id can be found
    // there.
    setEditingBookmarkID(id);
}

// Rethrows the stored exception to sort it by type. A file that could not be read gets its own
// code and advice, as nothing was written then; everything else is reported as a failed write to
// the store's path.
CorvaneError AppSession::bookmarkWriteError(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const BookmarkError& e) {
        if (e.kind() == BookmarkError::Kind::notLoaded) {
            return CorvaneError("BOOKMARKS_UNREADABLE",
                                e.text() + " could not be read, so nothing was written. Fix that file, or move it aside, "
                                           "and the list reloads.",
                                e.text());
        }
        return CorvaneError("BOOKMARKS_UNWRITABLE", "bookmarks.json could not be written: " + e.description(),
                            f_.bookmarks.path());
    } catch (const std::exception& e) {
        return CorvaneError("BOOKMARKS_UNWRITABLE", std::string("bookmarks.json could not be written: ") + e.what(),
                            f_.bookmarks.path());
    } catch (...) {
        return CorvaneError("BOOKMARKS_UNWRITABLE", "bookmarks.json could not be written", f_.bookmarks.path());
    }
}

} // namespace corvane::app
