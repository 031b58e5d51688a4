/*
 * Settles which capture, channel and sink this window holds, and keeps that in step with the
 * daemon's state as other clients change it. ChannelFollow decides from the state and a Window
 * snapshot; AppSession stores the outcome and spawns tasks for the daemon work. adoptIfDue gates
 * adopt, which takes over objects that already run or else selects a band. adopt and
 * followOtherClients both hand a step to perform, which switches the held channel at once and
 * leaves sinks and the old channel to carryOut. The tasks test the shared alive flag after a wait,
 * before they touch the session again.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "Session/AppSession.hpp"

#include <cmath>

namespace corvane::app {

namespace {

constexpr const char* fallbackBand = "fm";

// Takes the hold by value, so the session's own field stays as it was until the caller passes the
// result to store.
template <class M> HeldObject<M> adoptedAs(HeldObject<M> held, const std::string& id, std::chrono::steady_clock::time_point at) {
    held.adopted(id, at);
    return held;
}

} // namespace

ChannelFollow::Window AppSession::followWindow() const {
    ChannelFollow::Window w;
    w.captureID = f_.heldCapture.id;
    w.held = channel();
    w.sinkID = f_.heldSink.id;
    w.muted = f_.muted;
    w.audioHeld = f_.partPlayback.playbackID.has_value();
    w.selfClientID = selfClientID();
    return w;
}

// Cancels the expiry task before letting go of it, so it cannot fire later against a newer
// request. With nothing pending, neither field is stored.
void AppSession::clearRequested() {
    if (f_.requestedHz) {
        store(Field::requestedHz, f_.requestedHz, std::optional<uint64_t>());
    }
    if (f_.requestedExpiry) {
        f_.requestedExpiry->cancel();
        store(Field::requestedExpiry, f_.requestedExpiry, std::optional<Task<>>());
    }
}

// Cheap to call after any change: the adopted flag makes repeats do nothing. adopt may still
// return without setting that flag while a move or a channel creation runs, so a later call is
// needed then.
void AppSession::adoptIfDue() {
    if (f_.connection.status == MirrorConnection::Status::live && !f_.adopted && !f_.listeningStopped &&
        !sweeping()) {
        adopt();
    }
}

void AppSession::adopt() {
    if (f_.busy || f_.creatingChannel) {
        return;
    }
    // Set before any task is spawned, so a second adoptIfDue cannot start the same work twice. Two
    // exits below put it back to false, with no radio and with a band out of reach, so that those
    // are tried again.
    store(Field::adopted, f_.adopted, true);
    if (f_.heldCapture.id && f_.daemon) {
        // A reconnection with objects still held: its own channel may be gone.
        ChannelFollow follow = f_.follow;
        // The step works on a copy of the follow state, which is written back before perform runs,
        // and also when there is no step to perform.
        const auto step = follow.stepOnConnect(f_.state, followWindow());
        f_.follow = std::move(follow);
        if (step) {
            perform(*step, f_.daemon, "on reconnecting");
        }
        return;
    }
    // A capture is held but there is no daemon to act through: the hold is kept and no other
    // capture is chosen.
    if (f_.heldCapture.id) {
        return;
    }
    const v1::Capture* chosen = nullptr;
    for (const auto& c : f_.state.captures) {
        if (c.state() == v1::CAPTURE_ACTIVE) {
            chosen = &c;
            break;
        }
    }
    // No capture is active, so the first one listed is taken rather than none.
    if (chosen == nullptr && !f_.state.captures.empty()) {
        chosen = &*f_.state.captures.begin();
    }
    if (chosen != nullptr) {
        // chosen points into f_.state; the copy stays good whatever happens to the state during
        // the stores below.
        const v1::Capture cap = *chosen;
        const auto now = services_.now();
        store(Field::heldCapture, f_.heldCapture, adoptedAs(f_.heldCapture, cap.capture_id(), now));
        const std::vector<v1::Channel> inCapture = f_.state.channelsIn(cap.capture_id());
        if (!f_.heldChannel.id) {
            // A channel that is already held is kept. Otherwise the adoptable one is preferred,
            // then the first in the capture.
            auto take = ChannelFollow::adoptable(f_.state, cap.capture_id(), std::nullopt);
            if (!take && !inCapture.empty()) {
                take = inCapture.front();
            }
            if (take) {
                store(Field::heldChannel, f_.heldChannel, adoptedAs(f_.heldChannel, take->channel_id(), now));
            }
        }
        log("session", "adopted capture " + cap.capture_id() + " at " + std::to_string(cap.center_hz()) + " Hz, " +
                           std::to_string(cap.sample_rate()) + " S/s, channel " +
                           f_.heldChannel.id.value_or("none"));
        // A channel is created only in a capture that has none, at the capture's centre.
        if (!f_.heldChannel.id && inCapture.empty()) {
            spawn(tuneCreating(cap.center_hz()));
        }
        return;
    }
    if (!hasRadio()) {
        // Tried again on the next change.
        store(Field::adopted, f_.adopted, false);
        return;
    }
    const std::string wanted = f_.selectedBandID.value_or(fallbackBand);
    const Band* band = nullptr;
    // The selected band is looked for first, then the fallback: a selected id that is missing from
    // f_.bands ends at "fm". With nothing selected both ids are "fm" and the second pass changes
    // nothing.
    for (const std::string& id : {wanted, std::string(fallbackBand)}) {
        for (const Band& b : f_.bands) {
            if (b.id() == id) {
                band = &b;
                break;
            }
        }
        if (band != nullptr) {
            break;
        }
    }
    if (band == nullptr) {
        return;
    }
    if (Bands::outOfRangeWords(*band, radioRanges())) {
        store(Field::adopted, f_.adopted, false);
        return;
    }
    // Goes through select rather than moveToBand, so a running sweep or a question to the user
    // still comes first.
    spawn(select(*band, std::nullopt));
}

// Repairs the window's sinks in two steps: take back an own sink when none is held, then detach
// own sinks that are not the held one. The order matters, as the second step reads the id the
// first may have just stored. Nothing is done while an attach runs, since its sink could be listed
// before it is held.
void AppSession::followOwnSinks() {
    if (!f_.daemon || !(f_.connection.status == MirrorConnection::Status::live) || f_.attachingSink) {
        return;
    }
    const std::string self = selfClientID();
    if (!f_.heldSink.id && !f_.muted) {
        if (auto own = ChannelFollow::ownSink(f_.state, f_.heldChannel.id, self)) {
            log("session", "sink " + *own + " is the window's own; held again");
            store(Field::heldSink, f_.heldSink, adoptedAs(f_.heldSink, *own, services_.now()));
        }
    }
    for (const std::string& id : ChannelFollow::strayOwnSinks(f_.state, f_.heldSink.id, self)) {
        // A detach for this sink is already under way; the state can still list it until that
        // lands.
        if (f_.detachingSinks.contains(id)) {
            continue;
        }
        log("session", "sink " + id + " is the window's own and not held; detached");
        spawn(detachSink(id));
    }
}

void AppSession::followOtherClients() {
    if (!f_.daemon || !(f_.connection.status == MirrorConnection::Status::live) || f_.busy || f_.creatingChannel || sweeping() ||
        f_.listeningStopped) {
        return;
    }
    // Stepped on a copy, like in adopt. keptToEnd may change the copy too, so it is written back
    // after both.
    ChannelFollow follow = f_.follow;
    const auto step = follow.step(f_.state, followWindow());
    if (!step) {
        // Asked only when there is no step: a channel kept for its recording is ended once it no
        // longer records.
        if (auto kept = follow.keptToEnd(f_.state)) {
            log("session", "channel " + *kept + " no longer records; ended");
            spawn(destroyChannel(*kept));
        }
    }
    f_.follow = std::move(follow);
    const std::string self = selfClientID();
    // Runs before perform, so it compares sinks against the channel held up to now, not the one
    // about to be followed.
    if (auto extra = ChannelFollow::redundantSink(f_.state, f_.heldChannel.id, f_.heldSink.id, self);
        extra && !f_.detachingSinks.contains(*extra)) {
        log("session", "sink " + *extra + " detached: another client's sink plays this channel");
        spawn(detachSink(*extra));
    }
    if (step) {
        perform(*step, f_.daemon, std::string());
    }
}

// Changes what the window holds at once and spawns the slower daemon work. The log line grows in
// parts, for example "following c2, made by X on reconnecting, from c1, ended".
void AppSession::perform(const ChannelFollow::Step& step, std::shared_ptr<DaemonConnection> daemon,
                         const std::string& why) {
    std::string author;
    if (const AttributedChange* made = f_.state.made.find(step.follow.channel_id())) {
        author = ChangeNote::author(made->causedBy);
    }
    std::string line = "following " + step.follow.channel_id();
    if (!author.empty()) {
        line += ", made by " + author;
    }
    if (!why.empty()) {
        line += " " + why;
    }
    line += ", from " + step.from.value_or("no channel");
    if (step.endFrom) {
        line += ", ended";
    } else if (step.keepFrom) {
        line += ", kept for its recording";
    }
    log("session", line);
    // Dropped first, so the new channel is adopted onto an empty hold and nothing of the old
    // channel's hold is carried over. Both states are stored in turn.
    HeldObject<v1::Channel> held = f_.heldChannel;
    held.drop();
    store(Field::heldChannel, f_.heldChannel, held);
    store(Field::heldChannel, f_.heldChannel, adoptedAs(held, step.follow.channel_id(), services_.now()));
    // A frequency still requested was meant for the channel just left.
    clearRequested();
    if (daemon) {
        spawn(carryOut(step));
    }
}

// Detaches the old sink, ends the old channel, then attaches to the new one, one after the other.
// The step is taken by value because the task outlives perform's reference to it.
Task<> AppSession::carryOut(ChannelFollow::Step step) {
    auto alive = alive_;
    if (step.detachSink) {
        auto detach = detachSink(*step.detachSink);
        co_await detach;
        if (!*alive) {
            co_return;
        }
    }
    if (step.endFrom && step.from) {
        auto end = destroyChannel(*step.from);
        co_await end;
        if (!*alive) {
            co_return;
        }
    }
    if (!step.attachSink) {
        co_return;
    }
    auto settle = sleepFor(ChannelFollow::attachSettle);
    const bool slept = co_await settle;
    if (!slept || !*alive) {
        co_return;
    }
    const std::string id = step.follow.channel_id();
    // The pause gives time for things to change: the window may hold another channel, be muted,
    // play a recording or sweep. All of that is read again here, not taken from the step.
    if (!ChannelFollow::shouldAttach(f_.state, id, f_.heldChannel.id, f_.muted) || f_.partPlayback.playbackID ||
        sweeping()) {
        co_return;
    }
    // failureOf hands the error back as a value, so the alive flag can be tested before the error
    // is stored.
    auto attach = failureOf(ensureSink(step.follow));
    const std::optional<CorvaneError> failed = co_await attach;
    if (*alive && failed) {
        setLastError(failed);
    }
}

// Makes a channel with the offset, mode, width and squelch of the given one, and a sink for it
// unless the window is muted or plays a part. It does nothing when a channel is already held.
Task<> AppSession::listenOnOwn(v1::Channel like) {
    if (!capture() || !f_.writes || f_.creatingChannel || f_.heldChannel.id) {
        co_return;
    }
    auto alive = alive_;
    // Holds off adopt and followOtherClients while the channel is made, so neither picks another
    // one meanwhile.
    store(Field::creatingChannel, f_.creatingChannel, true);
    const auto failedWith = [this, &like](const CorvaneError& e) {
        setLastError(e);
        log("session", "no channel of its own where " + like.channel_id() + " was: " + e.description());
    };
    std::optional<v1::Channel> own;
    std::optional<CorvaneError> failed;
    try {
        auto make = ensureChannel(*capture(), like.offset_hz(), like.mode(), like.bandwidth_hz());
        own = co_await make;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    if (failed) {
        failedWith(*failed);
    } else {
        // An automatic squelch passes its level on as automatic. A fixed level is sent unless it
        // is NaN, in which case the new channel's squelch is left alone.
        if (like.squelch_source() == v1::SQUELCH_AUTO) {
            f_.writes->squelchAutoDb(like.squelch_db(), own->channel_id());
        } else if (!std::isnan(like.squelch_db())) {
            f_.writes->squelchDb(like.squelch_db(), own->channel_id());
        }
        // Stays true when no sink is wanted, so a muted window still logs its new channel.
        bool listening = true;
        if (!f_.partPlayback.playbackID && !f_.muted) {
            auto attach = failureOf(ensureSink(*own));
            failed = co_await attach;
            if (!*alive) {
                co_return;
            }
            if (failed) {
                failedWith(*failed);
                listening = false;
            }
        }
        if (listening) {
            log("session", "own channel " + own->channel_id() + " where " + like.channel_id() + " was");
        }
    }
    // Cleared after failure too, and before adoptIfDue, because adopt returns at once while it is
    // set.
    store(Field::creatingChannel, f_.creatingChannel, false);
    adoptIfDue();
}

} // namespace corvane::app
