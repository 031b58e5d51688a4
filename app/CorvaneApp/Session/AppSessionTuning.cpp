/*
 * Moves the radio to a frequency, whether typed, dragged on the chart or reached by panning. A
 * target inside the usable part of the capture needs only a new channel offset; one outside needs
 * the capture's centre moved first, which goes through f_.retunes so that one centre move runs at
 * a time. f_.requestedHz holds the asked frequency for a short while after a tune, and followBand
 * keeps the selected band, mode and width in step. Centre moves are confirmed by watching the
 * capture, and a held centre has to be released afterwards, or waiting moves would not start.
 */
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/CaptureCentring.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "Session/AppSession.hpp"
#include "Session/ControlCall.hpp"

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;
using Move = RetuneQueue::Move;

namespace {

// How long a requested frequency is kept after the latest tune before request() lets it expire.
constexpr auto requestLasts = std::chrono::seconds(2);
// The least time between two centre moves made under a drag; steps in between only move the
// channel.
constexpr auto panEvery = std::chrono::milliseconds(300);

// Turns a signed frequency into the unsigned form the messages use. A plain cast of -1 would give
// an enormous number, so negatives become 0.
uint64_t notBelowZero(int64_t hz) {
    return hz < 0 ? 0 : static_cast<uint64_t>(hz);
}

// Bands::band of both frequencies in one pass over the plan: a drag asks for both on every step.
std::pair<const Band*, const Band*> bandsAt(std::optional<uint64_t> from, uint64_t to, const std::vector<Band>& bands) {
    const Band* fromBand = nullptr;
    const Band* toBand = nullptr;
    for (const Band& b : bands) {
        // Groups are passed over, so the result is a band proper and not the heading it sits
        // under.
        if (b.isGroup()) {
            continue;
        }
        if (from && fromBand == nullptr && b.contains(*from)) {
            fromBand = &b;
        }
        if (toBand == nullptr && b.contains(to)) {
            toBand = &b;
        }
        // Stops as soon as both answers are known; without a from frequency, the target's band is
        // enough.
        if (toBand != nullptr && (fromBand != nullptr || !from)) {
            break;
        }
    }
    return {fromBand, toBand};
}

} // namespace

// Returns true when the target cannot be tuned, after showing a notice that says why. A frequency
// with no signed form counts as too high. The capture's sample rate plays a part in the limit, and
// 0 stands in when there is no capture.
bool AppSession::refusedTarget(uint64_t hz) {
    const auto ranges = radioRanges();
    const auto cap = capture();
    const auto target = CaptureCentring::signedHz(hz);
    if (target && *target <= CaptureCentring::highestTarget(ranges, cap ? cap->sample_rate() : 0)) {
        return false;
    }
    // A band of zero width at the target lets outOfRangeWords, which takes a band, describe a
    // single frequency.
    Band at;
    at.minHz = hz;
    at.maxHz = hz;
    const auto words = Bands::outOfRangeWords(at, ranges);
    setNotice(BookmarkNaming::frequencyWords(hz) + " is " + words.value_or("above what this radio tunes"));
    return true;
}

// Entry point for clicks, typed values and drags. When a sweep is running, waitForSweep may take
// the tune over; it comes back later as a plain tune, so the range check then applies even if it
// began as a drag.
void AppSession::tune(uint64_t hz, bool dragging) {
    // Drag targets come from the chart's own columns, inside what the radio shows.
    if (!dragging && refusedTarget(hz)) {
        return;
    }
    if (sweeping() && waitForSweep("tune to " + std::to_string(hz) + " Hz", [this, hz] { tune(hz, false); })) {
        return;
    }
    place(hz, dragging, dragging);
}

// Chooses between four ways to reach the frequency: make a channel if there is none, shift the
// offset if the target is in the usable part, move the centre for a plain tune, or pan in steps
// for a drag.
void AppSession::place(uint64_t hz, bool panning, bool quiet) {
    const auto target = CaptureCentring::signedHz(hz);
    // Read in place: a drag runs this on every step, and a copy of each message costs more than
    // the rest of the step.
    const v1::Capture* heldCap = heldCapture();
    if (!target || heldCap == nullptr || !f_.writes) {
        return;
    }
    const v1::Channel* heldCh = heldChannel();
    if (heldCh == nullptr) {
        // A drag does not create a channel, and a second tune does not start another creation
        // while one is under way.
        if (!panning && !f_.creatingChannel) {
            spawn(tuneCreating(hz));
        }
        return;
    }
    // A tune behind a centre move is judged against the centre being moved to.
    const int64_t centre = f_.retunes.centreInFlight().value_or(static_cast<int64_t>(heldCap->center_hz()));
    const uint64_t span = heldCap->sample_rate();
    // The usable part depends on the channel's bandwidth as well as the span, so the same target
    // can fit a narrow channel and not a wide one.
    const CaptureCentring::Usable part = CaptureCentring::usable(centre, span, heldCh->bandwidth_hz());
    if (part.holds(*target)) {
        writeOffset(*target, centre, *heldCh, quiet);
        return;
    }
    // A move starts tasks that may change what the pointers show: copies from here on.
    const std::optional<v1::Capture> cap(*heldCap);
    const std::optional<v1::Channel> ch(*heldCh);
    const int64_t signedSpan = static_cast<int64_t>(span);
    if (!panning) {
        const int64_t next = clampCentre(CaptureCentring::placedAround(*target, part, span), signedSpan);
        // The old frequency is read before request() replaces it, because followBand has to
        // compare the band left with the band entered.
        const std::optional<uint64_t> from = tunedHz();
        request(hz);
        // The offset is relative to the new centre, so next plus offset gives the target exactly,
        // even when clampCentre has shifted next.
        const Move move{next, *target - next, cap->capture_id(), ch->channel_id()};
        const RetuneQueue::Request asked = f_.retunes.request(move);
        // The queue either lets this move start or keeps it until the one in flight is done. A
        // newer request can replace one that was still waiting, and that one is never run.
        if (asked.kind == RetuneQueue::Request::Kind::start) {
            log("tune", "centre " + std::to_string(centre) + " -> " + std::to_string(next) + " Hz for " +
                            std::to_string(*target) + " Hz");
            spawn(retune(move));
        } else {
            if (asked.superseded) {
                log("tune", "centre " + std::to_string(asked.superseded->centre) + " Hz superseded before it ran");
            }
            log("tune", "centre " + std::to_string(next) + " Hz for " + std::to_string(*target) +
                            " Hz waits on the move in flight");
        }
        followBand(from, hz, *ch);
        return;
    }
    // From here on it is a drag past the usable edge. The channel is held at the nearest usable
    // frequency while the centre follows.
    const int64_t clamped = part.clamp(*target);
    const auto now = services_.now();
    // At most one pan step per panEvery, and none while a centre move is in flight. With steps at
    // 0, 100 and 350 ms, the one at 100 only writes an offset and the one at 350 may move the
    // centre.
    if (now > f_.lastPan + panEvery && !f_.retunes.centreInFlight()) {
        store(Field::lastPan, f_.lastPan, now);
        const int64_t next = clampCentre(CaptureCentring::pannedFrom(centre, *target, part, span), signedSpan);
        const std::optional<uint64_t> from = tunedHz();
        // The clamped value is requested, not the pointer's, since that is where the channel will
        // be.
        request(notBelowZero(clamped));
        log("tune", "pan " + std::to_string(centre) + " -> " + std::to_string(next) + " Hz under a drag at " +
                        std::to_string(clamped) + " Hz");
        spawn(retune(Move{next, clamped - next, cap->capture_id(), ch->channel_id()}));
        followBand(from, notBelowZero(clamped), *ch);
        return;
    }
    // Too soon, or a move in flight: the channel runs along the usable edge meanwhile.
    writeOffset(clamped, centre, *ch, quiet);
}

// Tunes without touching the centre: 100,250,000 Hz on a centre of 100,000,000 gives an offset of
// 250,000, and a target below the centre gives a negative one. The previous frequency comes from
// f_.state and is taken before the request.
void AppSession::writeOffset(int64_t hz, int64_t centre, const v1::Channel& channel, bool quiet) {
    const int64_t offset = hz - centre;
    const std::optional<uint64_t> from = f_.state.frequencyHz(channel);
    request(notBelowZero(hz));
    f_.writes->offsetHz(offset, channel.channel_id());
    if (!quiet) {
        log("tune", std::to_string(hz) + " Hz (offset " + std::to_string(offset) + ")");
    }
    followBand(from, notBelowZero(hz), channel);
}

// Hands the move to the queue with three callbacks: one starts the centre move and reports when it
// is done, one writes the channel's offset, and one logs the change to a move that was waiting.
// f_.writes is tested again in the offset callback because it may have gone since.
Task<> AppSession::retune(Move move) {
    if (!f_.writes) {
        co_return;
    }
    f_.retunes.perform(
        move, [this](const Move& m, std::function<void()> done) { spawn(moveCentre(m, std::move(done))); },
        [this](const Move& m) {
            if (f_.writes) {
                f_.writes->offsetHz(m.offset, m.channelID);
            }
        },
        [this](const Move& performed, const Move& next) {
            log("tune", "centre " + std::to_string(performed.centre) + " -> " + std::to_string(next.centre) +
                            " Hz, the move that was waiting");
        });
    co_return;
}

// Writes the centre and waits until the capture reports it. done() is called even when there is no
// writer or no confirmation, because the queue would otherwise wait for ever. It is skipped only
// when the session is gone, as the callback leads back into it.
Task<> AppSession::moveCentre(Move m, std::function<void()> done) {
    if (!f_.writes) {
        done();
        co_return;
    }
    auto alive = alive_;
    // Statistics of the old centre mean nothing at the new one.
    f_.spectrum->resetFolds();
    const uint64_t wanted = notBelowZero(m.centre);
    f_.writes->centerHz(wanted, m.captureID);
    const bool moved = co_await confirm(settleSleeps, [this, wanted] {
        const auto c = capture();
        return c && c->center_hz() == wanted;
    });
    if (!*alive) {
        co_return;
    }
    if (!moved) {
        const auto c = capture();
        log("tune", "centre " + std::to_string(m.centre) + " not confirmed; capture is at " +
                        std::to_string(c ? c->center_hz() : 0));
    }
    done();
}

// Takes what release() returns, which is empty when no move was waiting.
void AppSession::startWaiting(std::optional<Move> move) {
    if (!move) {
        return;
    }
    log("tune", "centre " + std::to_string(move->centre) + " Hz, the move that waited on a held centre");
    spawn(retune(*move));
}

// Waits for the capture to reach the centre, and the sample rate if one is given, then releases
// the hold. The result of the wait is not looked at, so a centre that is never confirmed does not
// block later moves.
Task<> AppSession::letGo(int64_t centre, std::optional<uint64_t> rate, int sleeps, LetGo how) {
    auto alive = alive_;
    const uint64_t wanted = notBelowZero(centre);
    co_await confirm(sleeps, [this, wanted, rate] {
        const auto c = capture();
        return c && c->center_hz() == wanted && (!rate || c->sample_rate() == *rate);
    });
    if (!*alive) {
        co_return;
    }
    switch (how) {
    case LetGo::ifCentre:
        startWaiting(f_.retunes.release(centre));
        break;
    case LetGo::unlessPanning:
        // While a pan is under way the hold belongs to it, and the pan's own end releases it.
        if (!f_.panCentre) {
            startWaiting(f_.retunes.release(centre));
        }
        break;
    case LetGo::pan:
        // A newer pan has stored its own centre by now, and an older wait must not release it.
        // After pans to 100 and then 101 MHz, the wait for 100 finds 101 here and does nothing.
        if (f_.panCentre == centre) {
            store(Field::panCentre, f_.panCentre, std::optional<int64_t>());
            startWaiting(f_.retunes.release());
        }
        break;
    }
}

void AppSession::releaseCentreInFlight() {
    if (const auto c = f_.retunes.centreInFlight()) {
        spawn(letGo(*c, std::nullopt, settleSleeps, LetGo::unlessPanning));
    }
}

// Brings the plan in line after a move: drops a band selection that no longer holds the frequency,
// closes rows opened elsewhere, and applies the new band's mode and width when a border was
// crossed. Callers must pass the frequency from before the move as from.
void AppSession::followBand(std::optional<uint64_t> from, uint64_t to, const v1::Channel& channel) {
    const auto [fromBand, toBand] = bandsAt(from, to, f_.bands);
    if (const Band* shown = bandInPlan(from, fromBand); shown && !shown->contains(to)) {
        store(Field::selectedBandID, f_.selectedBandID, std::optional<std::string>());
    }
    // Closing rows costs a copy of the row; skip it while nothing is open.
    if (f_.expandedBandID || f_.outOfRangeExpanded || f_.sweep) {
        // Rows are looked up in the built-in plan, not in f_.bands, and a band inside a group
        // stands for the group's row.
        const Band* row = Bands::band(to, Bands::builtIn());
        if (row) {
            if (const Band* group = Bands::group(*row, Bands::builtIn())) {
                row = group;
            }
        }
        closeOpenedRows(row ? std::optional(*row) : std::nullopt);
    }
    // The flag is used up by one tune. It keeps the band's mode and width from replacing those in
    // force when a bookmark is being tuned.
    if (f_.tuningBookmark) {
        store(Field::tuningBookmark, f_.tuningBookmark, false);
        return;
    }
    // Moving within one band, or to a place no band covers, leaves mode and width alone. Arriving
    // from outside every band counts as entering, so the new band's settings are applied.
    if (!toBand || (fromBand && (fromBand == toBand || fromBand->id() == toBand->id()))) {
        return;
    }
    const v1::DemodMode mode = toBand->modeAt(to);
    const uint32_t width = toBand->bandwidthHz;
    // Nothing is sent or announced if the channel already has what the band wants.
    if (channel.mode() == mode && channel.bandwidth_hz() == width) {
        return;
    }
    log("tune", "band " + (fromBand ? fromBand->name : std::string("none")) + " -> " + toBand->name + ": " +
                    DemodMode::word(mode) + " " + std::to_string(width) + " Hz");
    setNotice(toBand->name + ": " + DemodMode::word(mode) + " at " + Frequency::width(width));
    spawn(apply(mode, width, channel));
}

// Records the asked frequency and pushes its deadline forward. One expiry task serves any number
// of tunes: with tunes at 0 and 1.5 s it wakes at 2 s, finds 1.5 s left, sleeps again and clears
// the value at 3.5 s.
void AppSession::request(uint64_t hz) {
    store(Field::requestedHz, f_.requestedHz, std::optional(hz));
    f_.follow.tuned(f_.state.seq);
    requestedUntil_ = services_.now() + requestLasts;
    if (f_.requestedExpiry && !f_.requestedExpiry->done()) {
        return; // the running expiry follows the newest deadline
    }
    auto expire = [](AppSession* self, std::shared_ptr<bool> alive) -> Task<> {
        for (;;) {
            const auto left = self->requestedUntil_ - self->services_.now();
            if (left <= MainQueue::Duration::zero()) {
                break;
            }
            const bool slept = co_await self->sleepFor(std::chrono::duration_cast<MainQueue::Duration>(left));
            if (!slept || !*alive) {
                co_return;
            }
        }
        self->store(Field::requestedHz, self->f_.requestedHz, std::optional<uint64_t>());
        // The task clears its own handle last, so the next request starts a new expiry.
        self->store(Field::requestedExpiry, self->f_.requestedExpiry, std::optional<Task<>>());
    };
    store(Field::requestedExpiry, f_.requestedExpiry, std::optional(expire(this, alive_)));
}

// Makes the first channel on a capture that has none, moving the centre beforehand if the target
// does not fit. creatingChannel is set throughout, so place() does not start a second one, and it
// is cleared after a failure too.
Task<> AppSession::tuneCreating(uint64_t hz) {
    const auto cap = capture();
    const auto target = CaptureCentring::signedHz(hz);
    if (!cap || !f_.writes || f_.creatingChannel || !target) {
        co_return;
    }
    store(Field::creatingChannel, f_.creatingChannel, true);
    auto alive = alive_;
    const v1::DemodMode mode = Bands::defaultMode(hz, f_.bands);
    const Band* b = Bands::band(hz, f_.bands);
    // The band's width goes with the band's mode. If the default mode differs from it, the width
    // usual for the default mode is taken instead.
    const uint32_t width = b && b->modeAt(hz) == mode ? b->bandwidthHz : DemodMode::defaultBandwidthHz(mode);
    const int64_t centre = static_cast<int64_t>(cap->center_hz());
    const int64_t rate = static_cast<int64_t>(cap->sample_rate());
    int64_t offset = *target - centre;
    if (CaptureCentring::usable(centre, cap->sample_rate(), width).holds(*target)) {
        request(hz);
    } else {
        // Places the target three eighths of the span from the centre. At 2,400,000 samples per
        // second that is 900,000 Hz, which leaves 300,000 Hz to the capture's edge. A target below
        // the old centre ends up below the new one, so the centre moves no further than needed to
        // get there.
        const int64_t next = clampCentre(*target < centre ? *target + 3 * rate / 8 : *target - 3 * rate / 8, rate);
        log("tune", "centre " + std::to_string(centre) + " -> " + std::to_string(next) + " Hz for " +
                        std::to_string(hz) + " Hz, before the first channel");
        // Held before the write, so a pan or another move does not start against a centre that is
        // about to change.
        f_.retunes.hold(next);
        f_.writes->centerHz(notBelowZero(next), cap->capture_id());
        co_await confirm(settleSleeps - 1, [this, next] {
            const auto c = capture();
            return c && static_cast<int64_t>(c->center_hz()) == next;
        });
        if (!*alive) {
            co_return;
        }
        // The hold ends whether or not the centre was confirmed, and a move that waited on it
        // starts now.
        startWaiting(f_.retunes.release());
        request(hz);
        offset = *target - next;
    }
    std::optional<CorvaneError> failed;
    try {
        const v1::Channel made = co_await ensureChannel(*cap, offset, mode, width);
        // The sink needs the channel and the squelch measurement comes last. The flag is read
        // between the steps because each of them waits.
        if (*alive) {
            co_await ensureSink(made);
        }
        if (*alive) {
            co_await measureSquelch(made, cap->sample_rate(), width);
        }
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    if (failed) {
        setLastError(*failed);
        log("tune", "could not make a channel at " + std::to_string(hz) + " Hz: " + failed->description());
    }
    store(Field::creatingChannel, f_.creatingChannel, false);
}

// The first step of a drag stores where it began, which pointerWords uses for the distance swept;
// the last step clears it. The final position is tuned as a drag step as well, before the start is
// forgotten.
void AppSession::chartDrag(uint64_t hz, bool ended) {
    if (!f_.sweepFromHz) {
        store(Field::sweepFromHz, f_.sweepFromHz, std::optional(hz));
        log("tune", "drag from " + std::to_string(hz) + " Hz");
    }
    setPointerHz(hz);
    tune(hz, true);
    if (ended) {
        log("tune", "drag end at " + std::to_string(hz) + " Hz");
        store(Field::sweepFromHz, f_.sweepFromHz, std::optional<uint64_t>());
    }
}

std::string AppSession::pointerWords(uint64_t hz, float levelDB) const {
    const std::string text = FrequencyEntry::fieldParts(hz).major + " MHz \u00B7 ";
    // Shows the level under the pointer unless a drag has moved away from its start, in which case
    // the distance is shown.
    if (!f_.sweepFromHz || *f_.sweepFromHz == hz) {
        return text + SpectrumFold::levelWords(levelDB, f_.spectrum->heldFloor.floorDB);
    }
    const uint64_t from = *f_.sweepFromHz;
    // The smaller value is taken from the larger because both are unsigned. From 100,250,000 back
    // to 100,000,000 gives 250,000 rather than a wrapped number.
    return text + BookmarkNaming::frequencyWords(hz > from ? hz - from : from - hz) + " swept";
}

// Moves the capture's centre with the chart and keeps the station where it is as long as it fits.
// Called for every step of the gesture, with ended on the last; askedFirst is set when the user
// has already agreed to leave something out.
void AppSession::pan(int64_t centreTo, bool ended, bool askedFirst) {
    const auto cap = capture();
    const auto ch = channel();
    if (!cap || !ch || !f_.writes) {
        return;
    }
    // A pan never interrupts a tune's centre move; a pan under way keeps going.
    if (!f_.panCentre && f_.retunes.centreInFlight()) {
        return;
    }
    const int64_t span = static_cast<int64_t>(cap->sample_rate());
    const int64_t half = span / 2;
    int64_t centre = clampCentre(centreTo, span);
    if (const Band* b = bandInPlan()) {
        // A band wider than the capture limits the centre so that the view stays inside it: with
        // 2,400,000 Hz on a band from 88 to 108 MHz, the centre stays between 89.2 and 106.8 MHz.
        // A band that fits in the capture leaves the centre where it is.
        if (static_cast<uint64_t>(span) < b->widthHz()) {
            centre = std::min(std::max(static_cast<int64_t>(b->minHz) + half, centre),
                              static_cast<int64_t>(b->maxHz) - half);
        } else {
            centre = static_cast<int64_t>(cap->center_hz());
        }
    }
    if (!askedFirst) {
        if (const auto words = leftOutWords(centre, cap->sample_rate())) {
            // When the move would leave something out, the steps of the gesture only update
            // panCentre and write nothing to the radio. The question comes at the end; agreeing
            // runs the pan again, and declining clears panCentre and releases any held centre.
            store(Field::panCentre, f_.panCentre, std::optional(centre));
            if (ended) {
                ask(*words, "pan to " + std::to_string(centre) + " Hz", "Move anyway",
                    [this, centreTo] { pan(centreTo, true, true); },
                    [this] {
                        store(Field::panCentre, f_.panCentre, std::optional<int64_t>());
                        releaseCentreInFlight();
                    });
            }
            return;
        }
    }
    const int64_t window = CaptureCentring::stationWindow(cap->sample_rate(), ch->bandwidth_hz());
    const auto shownHz = displayHz();
    const int64_t shown = static_cast<int64_t>(shownHz ? *shownHz : cap->center_hz());
    // The station stays at its frequency until the window around the centre leaves it behind, then
    // rides on the edge. With a window of 1 MHz around 100 MHz, a station at 98.5 is pushed to 99
    // MHz.
    const int64_t station = std::min(std::max(shown, centre - window), centre + window);
    store(Field::panCentre, f_.panCentre, std::optional(centre));
    f_.retunes.hold(centre);
    const std::optional<uint64_t> from = tunedHz();
    request(notBelowZero(station));
    f_.spectrum->resetFolds();
    f_.writes->centerHz(notBelowZero(centre), cap->capture_id());
    f_.writes->offsetHz(station - centre, ch->channel_id());
    // Steps before the last keep both panCentre and the hold, so the gesture can go on; the letGo
    // at the end gives them up.
    if (!ended) {
        return;
    }
    log("tune", "pan capture " + std::to_string(cap->center_hz()) + " -> " + std::to_string(centre) + " Hz" +
                    (centre != centreTo ? " (asked " + std::to_string(centreTo) + ")" : std::string()) +
                    ", station at " + std::to_string(station) + " Hz" +
                    (station != shown ? ", pushed from " + std::to_string(shown) : std::string()));
    followBand(from, notBelowZero(station), *ch);
    spawn(letGo(centre, std::nullopt, settleSleeps, LetGo::pan));
}

// Gives words only when the channel is out of the capture and outOfCaptureHeld names that same
// channel, so a mark left from an earlier channel does not show.
std::optional<std::string> AppSession::outOfCaptureWords() const {
    const auto ch = channel();
    if (!ch || ch->state() != v1::OUT_OF_CAPTURE || f_.outOfCaptureHeld != ch->channel_id()) {
        return std::nullopt;
    }
    const auto cap = capture();
    if (!cap) {
        return std::nullopt;
    }
    return "Outside the radio's " + BookmarkNaming::frequencyWords(cap->sample_rate()) + " around " +
           BookmarkNaming::frequencyWords(cap->center_hz());
}

// Brings the capture to the channel's frequency by moving the centre. It gives way to a centre
// move in flight instead of queueing behind it.
void AppSession::tuneInside() {
    const auto cap = capture();
    const auto ch = channel();
    const auto hz = tunedHz();
    if (!cap || !ch || !hz || !f_.writes) {
        return;
    }
    if (f_.retunes.centreInFlight()) {
        log("tune", "tune inside refused: a centre move is in flight");
        return;
    }
    // A channel wider than the whole capture fits at no centre, so the user is told to change the
    // rate and nothing is moved.
    if (cap->sample_rate() < ch->bandwidth_hz()) {
        setNotice(DemodMode::word(ch->mode()) + " at " + BookmarkNaming::frequencyWords(ch->bandwidth_hz()) +
                  " wide does not fit a " + BookmarkNaming::frequencyWords(cap->sample_rate()) +
                  " capture. Pick a wider sample rate first.");
        return;
    }
    // Kept at 0 or above, which makes the unsigned cast in the write below exact.
    const int64_t next = std::max<int64_t>(placedCentre(*ch, *hz, cap->sample_rate()), 0);
    if (next == static_cast<int64_t>(cap->center_hz())) {
        return;
    }
    f_.retunes.hold(next);
    f_.spectrum->resetFolds();
    log("tune", "tune inside: centre " + std::to_string(cap->center_hz()) + " -> " + std::to_string(next) + " Hz for " +
                    std::to_string(*hz) + " Hz");
    f_.writes->centerHz(static_cast<uint64_t>(next), cap->capture_id());
    spawn(letGo(next, std::nullopt, settleSleeps, LetGo::ifCentre));
}

} // namespace corvane::app
