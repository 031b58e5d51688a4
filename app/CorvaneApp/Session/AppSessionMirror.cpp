/*
 * Brings the session into line with the daemon's mirror each time the mirror changes. reconcile
 * first copies the state and connection into f_, and its numbered steps then work from that copy,
 * so their order matters: held objects are checked and dropped before the feeds are pointed at
 * them. The held capture, channel and sink are each compared with the mirror and let go when it no
 * longer has them. Slow work, such as asking for the agent's status or waiting out a delay, runs
 * in coroutines that check the session is alive before writing back.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

bool isLive(const MirrorConnection& c) {
    return c.status == MirrorConnection::Status::live;
}

// "unavailable (<error>; retrying in 0.5 seconds)", else the state's name.
std::string printed(const MirrorConnection& c) {
    switch (c.status) {
    case MirrorConnection::Status::unavailable:
        return "unavailable (" + (c.error ? c.error->description() : std::string("no error")) + "; retrying in " +
               DaemonAgent::secondsWords(c.retryIn) + ")";
    case MirrorConnection::Status::idle:
        return "idle";
    case MirrorConnection::Status::connecting:
        return "connecting";
    case MirrorConnection::Status::live:
        return "live";
    }
    return "unknown";
}

} // namespace

void AppSession::mirrorChanged(const DaemonMirror& mirror) {
    reconcile(mirror.state(), mirror.connection(), mirror.snapshots());
}

void AppSession::reconcile(const MirrorState& state, const MirrorConnection& connection, int64_t snapshots) {
    // 1. The copy.
    const bool wasLive = isLive(f_.connection);
    // wasLive had to be read before these stores overwrite the connection it describes.
    store(Field::state, f_.state, state);
    store(Field::connection, f_.connection, connection);
    const bool live = isLive(f_.connection);

    // 2. After a full snapshot, changes up to its sequence are not followed.
    const bool newSnapshot = snapshots != f_.snapshotsSeen;
    if (newSnapshot) {
        f_.snapshotsSeen = snapshots;
        f_.follow.connected(f_.state.seq);
    }

    // 3. The view, moved after the copy so that it works from the new state.
    keepView();

    // 4. The mirror's copy of the assistant's conversation.
    if (f_.assistant && f_.assistant->conversation()) {
        const std::string& id = f_.assistant->conversation()->conversation_id();
        const auto& all = f_.state.conversations;
        const auto same = std::find_if(all.begin(), all.end(),
                                       [&](const v1::Conversation& c) { return c.conversation_id() == id; });
        // A fresh snapshot may come from a daemon restarted since the held copy was taken.
        if (same != all.end() && newSnapshot) {
            f_.assistant->absorbSnapshot(*same);
        } else if (same != all.end()) {
            f_.assistant->absorb(*same);
        }
    }

    // 5. Liveness.
    if (live != wasLive) {
        if (live) {
            log("session", "live: corvaned " + f_.state.daemon.version() + ", " +
                               std::to_string(f_.state.devices.size()) + " devices, " +
                               std::to_string(f_.state.captures.size()) + " captures");
            // Files may have changed while the link was down. Each manifest stays in place, but
            // readManifestIfNeeded will read it again when it is next asked for.
            for (const auto& [id, manifest] : f_.manifests) {
                f_.staleManifests.insert(id);
            }
            reloadRecordings();
            followUpdate();
        } else {
            log("session", "not live: " + printed(f_.connection));
        }
    }

    // 6. While unreachable the window learns when the unit is approved or goes away.
    if (!live && (f_.agentStatus == DaemonAgent::Status::requiresApproval ||
                  f_.agentStatus == DaemonAgent::Status::enabled)) {
        followAgentStatus();
    }

    // 7. The requested frequency is reached.
    if (f_.requestedHz && tunedHz() == f_.requestedHz) {
        // The test for a requested frequency is needed because two empty optionals compare equal,
        // which would bring an untuned window here on each pass.
        clearRequested();
    }

    const auto now = services_.now();
    // 8. Held capture.
    if (f_.heldCapture.id) {
        const std::string id = *f_.heldCapture.id;
        // observe changes the object, so it works on a copy and store is handed the old and the
        // new value apart.
        HeldObject<v1::Capture> next = f_.heldCapture;
        const auto verdict = next.observe(f_.state.capture(id).has_value(), now, heldDropAfter);
        store(Field::heldCapture, f_.heldCapture, std::move(next));
        if (verdict == HeldObject<v1::Capture>::Verdict::lost) {
            log("session", "capture " + id + " is gone; a new one will be made");
            // The channel is dropped along with the capture, ahead of the channel step below.
            dropCapture();
        } else if (verdict == HeldObject<v1::Capture>::Verdict::neverArrived) {
            log("session", "the mirror has no capture " + id + " 3 s after the window took it; a new one will be made");
            dropCapture();
        }
    }
    // 9. Held channel.
    if (f_.heldChannel.id) {
        const std::string id = *f_.heldChannel.id;
        HeldObject<v1::Channel> next = f_.heldChannel;
        const auto verdict = next.observe(f_.state.channel(id).has_value(), now, heldDropAfter);
        store(Field::heldChannel, f_.heldChannel, std::move(next));
        if (verdict == HeldObject<v1::Channel>::Verdict::lost) {
            log("session", "channel " + id + " is gone");
            std::optional<v1::Channel> taken;
            // If the lost channel was one being followed, its last known copy is taken out of
            // f_.follow before the drop and handed to listenOnOwn. A channel that never arrived
            // gets no such replacement.
            if (f_.follow.followed && f_.follow.followed->channel_id() == id) {
                taken = std::exchange(f_.follow.followed, std::nullopt);
            }
            dropChannel();
            if (taken) {
                spawn(listenOnOwn(*taken));
            }
        } else if (verdict == HeldObject<v1::Channel>::Verdict::neverArrived) {
            log("session", "the mirror has no channel " + id + " 3 s after the window took it");
            dropChannel();
        }
    }
    // 10. Held sink, silently.
    if (f_.heldSink.id) {
        const std::string id = *f_.heldSink.id;
        const bool inMirror = std::any_of(f_.state.sinks.begin(), f_.state.sinks.end(),
                                          [&](const v1::Sink& s) { return s.sink_id() == id; });
        HeldObject<v1::Sink> next = f_.heldSink;
        const auto verdict = next.observe(inMirror, now, heldDropAfter);
        if (verdict == HeldObject<v1::Sink>::Verdict::lost || verdict == HeldObject<v1::Sink>::Verdict::neverArrived) {
            // Both verdicts end the same way, so the sink is let go before the single store below.
            next.drop();
        }
        store(Field::heldSink, f_.heldSink, std::move(next));
    }

    followOwnSinks();

    // 12. Adoption, or a link that must see its objects again.
    if (live) {
        adoptIfDue();
    } else {
        // The held objects are marked as disconnected, not dropped, so a short break in the link
        // does not by itself lose them. Clearing adopted lets adoption run again once the link is
        // live.
        store(Field::adopted, f_.adopted, false);
        HeldObject<v1::Capture> captureNext = f_.heldCapture;
        captureNext.disconnected();
        store(Field::heldCapture, f_.heldCapture, std::move(captureNext));
        HeldObject<v1::Channel> channelNext = f_.heldChannel;
        channelNext.disconnected();
        store(Field::heldChannel, f_.heldChannel, std::move(channelNext));
        HeldObject<v1::Sink> sinkNext = f_.heldSink;
        sinkNext.disconnected();
        store(Field::heldSink, f_.heldSink, std::move(sinkNext));
    }

    followOtherClients();

    // 14-17. The live feeds and the tone error.
    const auto cap = capture();
    const auto ch = channel();
    f_.spectrum->follow(cap, f_.daemon);
    ChannelTelemetryFeed::Target target;
    // The id comes from the held channel even when the mirror has no such channel yet; the offset,
    // mode, centre and rate then keep their defaults.
    target.channelID = f_.heldChannel.id;
    if (ch) {
        target.offsetHz = ch->offset_hz();
        target.mode = ch->mode();
    }
    if (cap) {
        target.centerHz = cap->center_hz();
        target.captureRate = cap->sample_rate();
    }
    target.centreMoveInFlight = f_.panCentre.has_value();
    f_.telemetry->follow(target, f_.daemon);
    // A tone error belongs to the frequency it was raised at, so tuning elsewhere clears its text,
    // id and frequency together.
    if (f_.toneError && tunedHz() != f_.toneErrorHz) {
        store(Field::toneError, f_.toneError, std::optional<std::string>());
        store(Field::toneErrorID, f_.toneErrorID, std::optional<std::string>());
        store(Field::toneErrorHz, f_.toneErrorHz, std::optional<uint64_t>());
    }
    f_.captureLevel->follow(cap ? std::optional(cap->capture_id()) : std::nullopt, f_.daemon);

    // 18. The followers.
    followAudioLevels();
    nameFailure();
    holdOutOfCapture();
    followRecordJobs();
    followScanJob();
    followPlayback();
    logShownWords();

    // snapshotsSeen was already brought up to date at the top, so the flag is passed on;
    // showRejections could not work it out again.
    showRejections(f_.state, newSnapshot);
}

// One query runs at a time: agentQuery_ is set before the coroutine starts, and calls made until
// it is cleared return at once.
void AppSession::followAgentStatus() {
    if (agentQuery_ || !services_.agent) {
        return;
    }
    agentQuery_ = true;
    // Holding alive as a shared_ptr keeps the flag readable after the session has gone.
    auto query = [](AppSession* self, std::shared_ptr<bool> alive, std::shared_ptr<EngineAgent> agent) -> Task<> {
        auto ask = self->offThread([agent](std::stop_token) { return agent->status(); });
        std::optional<DaemonAgent::Status> got;
        try {
            got = co_await ask;
        } catch (...) {
            // The next change asks again.
        }
        if (!*alive) {
            co_return;
        }
        // Cleared after a failed query as well, or no later change could ask again.
        self->agentQuery_ = false;
        if (got) {
            self->store(Field::agentStatus, self->f_.agentStatus, got);
        }
    };
    spawn(query(this, alive_, services_.agent));
}

void AppSession::showRejections(const MirrorState& state, bool newSnapshot) {
    // rejectionsSeen counts the refusals appended since the snapshot as last seen; a snapshot starts
    // the count again. Every watcher hears every client's refusals: only this window's are shown.
    const auto appended = static_cast<int64_t>(state.rejectionsAppended);
    // With 5 seen and 7 appended, 2 are fresh, and in a list of 4 the loop visits indexes 3 and 2.
    // After a snapshot the count starts from 0, so 3 appended means 3 fresh ones.
    const int64_t seen = newSnapshot ? 0 : f_.rejectionsSeen;
    if (appended == f_.rejectionsSeen && !newSnapshot) {
        return;
    }
    const int64_t fresh = appended > seen ? appended - seen : 0;
    store(Field::rejectionsSeen, f_.rejectionsSeen, appended);
    const std::string self = selfClientID();
    const auto kept = static_cast<int64_t>(state.rejections.size());
    // The list may hold fewer entries than are fresh: with 5 fresh and 3 kept the second bound is
    // -2, and i >= 0 ends the loop.
    for (int64_t i = kept - 1; i >= 0 && i >= kept - fresh; --i) {
        const auto at = static_cast<std::size_t>(i);
        // An empty own id must match nothing, because a refusal without a client id also reads as
        // empty.
        if (state.rejections[at].by.client_id() != self || self.empty()) {
            continue;
        }
        const v1::WriteRejected& r = state.rejections[at].write;
        setLastError(CorvaneError(r.error().code(), r.error().message(), r.error().target()));
        log("session", "write " + std::to_string(r.tag()) + " rejected: " + r.error().code() + " " +
                           r.error().message());
        // The newest refusal of this window ends the search; older ones from the same pass are
        // neither shown nor logged.
        return;
    }
}

void AppSession::keepView() {
    const auto hz = tunedHz();
    // viewTunedHz is the frequency the view last reacted to. The view jumps only when that changes
    // and the new frequency lies outside the visible range, so a view scrolled away from an
    // unchanged frequency is left there. While panCentre is set, the view centre is not touched.
    if (hz != f_.viewTunedHz) {
        store(Field::viewTunedHz, f_.viewTunedHz, hz);
        if (!f_.panCentre && hz) {
            if (const auto range = visibleRange(); range && (*hz < range->lower || *hz > range->upper)) {
                store(Field::viewCentreHz, f_.viewCentreHz, hz);
            }
        }
    }
    if (!f_.panCentre && f_.viewCentreHz) {
        if (const auto range = visibleRange()) {
            // Stores the middle of the range actually visible: 100000000 to 100200000 gives
            // 100100000. Adding half the width to the lower edge avoids summing two large values.
            store(Field::viewCentreHz, f_.viewCentreHz,
                  std::optional<uint64_t>(range->lower + (range->upper - range->lower) / 2));
        }
    }
}

void AppSession::dropCapture() {
    HeldObject<v1::Capture> next = f_.heldCapture;
    next.drop();
    store(Field::heldCapture, f_.heldCapture, std::move(next));
    // With adopted cleared, a live link may adopt a capture again.
    store(Field::adopted, f_.adopted, false);
    dropChannel();
}

void AppSession::dropChannel() {
    HeldObject<v1::Channel> next = f_.heldChannel;
    next.drop();
    store(Field::heldChannel, f_.heldChannel, std::move(next));
}

// Reports a channel as out of capture only after it has stayed so for outOfCaptureAfter. A first
// sighting starts a wait, and leaving the state or switching to another channel cancels the wait
// and clears the held id. Repeated calls for the same channel do not restart the delay.
void AppSession::holdOutOfCapture() {
    const auto ch = channel();
    const std::optional<std::string> out =
        ch && ch->state() == v1::OUT_OF_CAPTURE ? std::optional(ch->channel_id()) : std::nullopt;
    if (f_.outOfCaptureHeld && f_.outOfCaptureHeld != out) {
        store(Field::outOfCaptureHeld, f_.outOfCaptureHeld, std::optional<std::string>());
    }
    if (f_.outOfCaptureWait && f_.outOfCaptureWait->first != out) {
        f_.outOfCaptureWait->second.cancel();
        f_.outOfCaptureWait.reset();
    }
    if (!out || f_.outOfCaptureHeld || f_.outOfCaptureWait) {
        return;
    }
    auto wait = [](AppSession* self, std::shared_ptr<bool> alive, std::string id) -> Task<> {
        auto pause = self->sleepFor(outOfCaptureAfter);
        const bool slept = co_await pause;
        // The id is compared again because the wait may have been removed or replaced by another
        // channel's during the sleep.
        if (!slept || !*alive || !self->f_.outOfCaptureWait || self->f_.outOfCaptureWait->first != id) {
            co_return;
        }
        self->f_.outOfCaptureWait.reset();
        self->store(Field::outOfCaptureHeld, self->f_.outOfCaptureHeld, std::optional(id));
        // The timer fires outside reconcile, so the words are logged from here.
        self->logShownWords();
    };
    f_.outOfCaptureWait.emplace(*out, wait(this, alive_, *out));
}

} // namespace corvane::app
