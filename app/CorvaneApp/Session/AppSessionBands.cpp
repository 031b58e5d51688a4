/*
 * Turns a choice of band, plan channel, bookmark or filter match into a capture, channel and sink
 * at the right place. Band choices go through select, which waits for a sweep, asks when the move
 * would leave something out, and otherwise runs moveToBand. That task holds the busy flag while it
 * works in a fixed order: radio, capture, channel, sink, squelch. Bookmarks and plan channels then
 * apply their own mode and width over what the band gave. Code that resumes after a wait checks
 * the alive flag before using the session.
 */
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/CaptureCentring.hpp"
#include "CorvaneClient/Plan/SidebarIndex.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "Session/AppSession.hpp"

#include <QUuid>

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// A bookmark's mode, and its width or the mode's default when it gives none.
uint32_t widthOf(const Bookmark& bookmark, v1::DemodMode mode) {
    return bookmark.BandwidthHz != 0 ? bookmark.BandwidthHz : DemodMode::defaultBandwidthHz(mode);
}

} // namespace

// True means the action was put off and the caller must return; false means no sweep runs and the
// caller goes on itself. There is one slot: choosing band A and then bookmark B during a sweep
// leaves just B waiting. Callers pass an action that repeats their whole call, so its checks are
// made afresh.
bool AppSession::waitForSweep(const std::string& words, std::function<void()> action) {
    if (!sweeping()) {
        return false;
    }
    log("sweep", words + " waits for the sweep to stop" + (f_.afterSweep ? ", in place of what waited before" : ""));
    // Stored before the cancel, so it is in place however soon the sweep ends.
    f_.afterSweep = std::move(action);
    cancelSweep();
    return true;
}

// Only records the question and returns; nothing moves until proceed is called.
void AppSession::ask(const std::string& words, const std::string& before, const std::string& proceedLabel,
                     std::function<void()> proceed, std::function<void()> cancel) {
    log("record", "asked before " + before + ": " + words);
    RetuneQuestion q;
    // A fresh id tells two questions apart even when their words are the same.
    q.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    q.words = words;
    q.proceedLabel = proceedLabel;
    q.proceed = std::move(proceed);
    // An empty std::function throws when called, so a missing cancel becomes one that does
    // nothing.
    q.cancel = cancel ? std::move(cancel) : [] {};
    store(Field::retuneQuestion, f_.retuneQuestion, std::optional(std::move(q)));
}

Task<> AppSession::select(Band band, std::optional<uint64_t> at) {
    if (waitForSweep("select band " + band.name, [this, band, at] { spawn(select(band, at)); })) {
        co_return;
    }
    // Without words the move is awaited here, so a caller that awaits select finds it finished.
    // With words select ends as soon as the question is stored, before any move: pick has to allow
    // for that.
    const auto words = bandMoveWords(band, at);
    if (!words) {
        co_await moveToBand(band, at);
        co_return;
    }
    ask(*words, "band " + band.name, "Move anyway", [this, band, at] { spawn(moveToBand(band, at)); });
}

void AppSession::startSelect(Band band, std::optional<uint64_t> at) {
    spawn(select(std::move(band), at));
}

// Words for the question to ask before a move, or nullopt for no question. Nullopt is not leave to
// move: when the session is busy, no radio can be picked or the band is out of range, moveToBand
// does the refusing or reporting.
std::optional<std::string> AppSession::bandMoveWords(const Band& band, std::optional<uint64_t> at) const {
    if (f_.busy || sweeping()) {
        return std::nullopt;
    }
    std::optional<v1::DeviceDescriptor> radio;
    try {
        radio = pickDevice();
    } catch (const CorvaneError&) {
        return std::nullopt;
    }
    if (Bands::outOfRangeWords(band, radio->tuning_ranges())) {
        return std::nullopt;
    }
    const auto movable = movableCapture(*radio);
    if (!movable) {
        return std::nullopt;
    }
    // Judged at the centre and rate the existing capture would have after the move. With no
    // frequency given, that is the band's own centre.
    const uint64_t centre = at ? captureCentre(band, *at, movable->sample_rate()) : band.centerHz();
    return leftOutWords(static_cast<int64_t>(centre), movable->sample_rate());
}

// Returns without a word when another move is running or there is no daemon. Otherwise failures
// end up in the last error, and a band out of range in the notice.
Task<> AppSession::moveToBand(Band band, std::optional<uint64_t> at) {
    if (f_.busy || !f_.daemon) {
        co_return;
    }
    // The radio the move will use decides what it can reach.
    std::optional<v1::DeviceDescriptor> picked;
    // A failure here is not reported yet: the ranges fall back to radioRanges, and the second
    // pickDevice below throws again inside the try that reports it.
    try {
        picked = pickDevice();
    } catch (const CorvaneError&) {
    }
    if (const auto words = Bands::outOfRangeWords(band, picked ? picked->tuning_ranges() : radioRanges())) {
        setNotice(band.name + " is " + *words);
        log("session", "select band " + band.name + " refused: " + *words);
        co_return;
    }
    store(Field::busy, f_.busy, true);
    store(Field::listeningStopped, f_.listeningStopped, false);
    auto alive = alive_;
    // The view is kept only for a given frequency in the band already shown. Another band, or a
    // band chosen without a frequency, resets it.
    if (const Band* shown = bandInPlan(); !at || !shown || shown->id() != band.id()) {
        setView(std::nullopt, std::nullopt);
    }
    store(Field::selectedBandID, f_.selectedBandID, std::optional(band.id()));
    const Band* group = Bands::group(band, Bands::builtIn());
    closeOpenedRows(group ? *group : band);
    services_.preferences->setText(AppPreferences::lastBand, band.id());
    setLastError(std::nullopt);
    log("session", "select band " + band.name + (at ? " at " + std::to_string(*at) + " Hz" : std::string()));
    std::optional<CorvaneError> failed;
    try {
        const v1::DeviceDescriptor radio = pickDevice();
        // With no capture held, one that can be moved is held first, so its rate is the one read
        // below.
        if (!capture()) {
            if (const auto movable = movableCapture(radio)) {
                HeldObject<v1::Capture> next = f_.heldCapture;
                next.adopted(movable->capture_id(), services_.now());
                store(Field::heldCapture, f_.heldCapture, std::move(next));
                log("session", "adopted capture " + movable->capture_id() + " for " + band.name + ": it holds the radio");
            }
        }
        const auto held = capture();
        // A held capture on the same radio keeps its sample rate; a different radio, or no
        // capture, gets the preferred rate.
        const uint64_t rate =
            held && held->device_id() == radio.device_id() ? held->sample_rate() : preferredSampleRate(radio);
        // Clamped with the picked radio's ranges: a first capture has no held device to clamp with.
        const uint64_t centre =
            at ? static_cast<uint64_t>(CaptureCentring::captureCentre(band, *at, rate, radio.tuning_ranges()))
               : static_cast<uint64_t>(std::max<int64_t>(
                     CaptureCentring::clampCentre(static_cast<int64_t>(band.centerHz()), static_cast<int64_t>(rate),
                                                  radio.tuning_ranges()),
                     0));
        const v1::Capture cap = co_await ensureCapture(radio, centre, rate);
        if (!*alive) {
            co_return;
        }
        uint64_t f = at.value_or(band.centerHz());
        // A radio that reaches only part of the band (a file radio tunes only its own centre) still
        // opens it: the daemon refuses a channel past the capture's edge.
        const CaptureCentring::Usable room = CaptureCentring::usable(
            static_cast<int64_t>(cap.center_hz()), cap.sample_rate(), band.bandwidthHz / 2);
        // When low is above high there is no room at all for a channel this wide, so the frequency
        // is left as it is and the daemon gives the answer.
        if (room.low <= room.high && !room.holds(static_cast<int64_t>(f))) {
            // The clamp works on signed numbers. Without the floor of 0, a result of -5 would turn
            // into 18446744073709551611 in the unsigned cast.
            const uint64_t nearest = static_cast<uint64_t>(std::max<int64_t>(room.clamp(static_cast<int64_t>(f)), 0));
            log("session", band.name + " at " + std::to_string(f) + " Hz lies outside the capture; the channel opens at " +
                               std::to_string(nearest) + " Hz, the nearest it holds");
            f = nearest;
        }
        // Looked up after the frequency was moved inside the capture, so the mode fits where the
        // channel really opens.
        const v1::DemodMode mode = band.modeAt(f);
        // Records the frequency the caller asked for, not the nearest one the channel may have
        // been given.
        if (at) {
            request(*at);
        }
        // Both sides are made signed before subtracting: 99900000 in a capture centred on
        // 100000000 gives -100000, where unsigned numbers would wrap.
        const v1::Channel ch = co_await ensureChannel(
            cap, static_cast<int64_t>(f) - static_cast<int64_t>(cap.center_hz()), mode, band.bandwidthHz);
        if (!*alive) {
            co_return;
        }
        co_await ensureSink(ch);
        if (!*alive) {
            co_return;
        }
        f_.spectrum->resetFolds();
        if (rate < band.widthHz()) {
            setNotice(band.name + " is " + BookmarkNaming::frequencyWords(band.widthHz()) + " wide and the capture is " +
                      BookmarkNaming::frequencyWords(rate) + "; showing that much, centred on " +
                      BookmarkNaming::frequencyWords(centre));
        } else {
            setNotice(band.name + ": " + DemodMode::word(mode) + " at " + Frequency::width(band.bandwidthHz));
        }
        // Comes last, when the channel and sink exist. The busy flag is still set, so no other
        // band move starts while it measures.
        co_await measureSquelch(ch, rate, band.bandwidthHz);
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    // Stored after the alive check rather than in the catch, where the session might already be
    // gone.
    if (failed) {
        setLastError(*failed);
    }
    // Reached after success and failure alike; left set, it would block every later band move.
    store(Field::busy, f_.busy, false);
}

// A group row opens the part that holds the tuned frequency. After a sweep the whole call runs
// again, so the part is chosen by the frequency tuned then.
void AppSession::tune(const Band& row) {
    if (waitForSweep("tune row " + row.name, [this, row] { tune(row); })) {
        return;
    }
    spawn(select(part(row, tunedHz()), std::nullopt));
}

// Resolves a group to one member. Names missing from f_.bands are skipped, and the order in parts
// decides: with parts a and b, a frequency in b gives b, while one in neither, or none at all,
// gives a. A band without parts, or whose parts are all missing, comes back itself.
Band AppSession::part(const Band& of, std::optional<uint64_t> near) const {
    if (of.parts.empty()) {
        return of;
    }
    std::vector<const Band*> members;
    for (const std::string& name : of.parts) {
        const auto it = std::find_if(f_.bands.begin(), f_.bands.end(), [&](const Band& b) { return b.id() == name; });
        if (it != f_.bands.end()) {
            members.push_back(&*it);
        }
    }
    if (members.empty()) {
        return of;
    }
    if (near) {
        for (const Band* m : members) {
            if (m->contains(*near)) {
                return *m;
            }
        }
    }
    return *members.front();
}

// Both arguments are copies, which matters for the band: pickHighlighted passes the contents of
// pickerBand, and the next line clears that field.
void AppSession::pick(PlanChannel channel, Band in) {
    setPickerBand(std::nullopt);
    if (waitForSweep("pick " + channel.name, [this, channel, in] { pick(channel, in); })) {
        return;
    }
    const Band p = part(in, channel.hz);
    log("tune", "channel " + channel.name + " of " + in.name + " at " + std::to_string(channel.hz) + " Hz");
    // Captures nothing and takes all it needs as parameters. Those are copied into the coroutine's
    // frame, while captures would die with the lambda when pick returns.
    auto rest = [](AppSession* self, std::shared_ptr<bool> alive, PlanChannel channel, Band p) -> Task<> {
        co_await self->select(p, channel.hz);
        if (!*alive) {
            co_return;
        }
        const v1::DemodMode mode = p.modeOf(channel);
        const uint32_t width = p.bandwidthOf(channel);
        const auto held = self->channel();
        // select may have ended with its question still open, or the move may have failed. The
        // mode and width are applied only if the channel's frequency is tuned or requested, so
        // they never land on an unrelated channel.
        if (!held || (self->tunedHz() != channel.hz && self->f_.requestedHz != channel.hz)) {
            co_return;
        }
        if (held->mode() != mode || held->bandwidth_hz() != width) {
            co_await self->apply(mode, width, *held);
        }
    };
    spawn(rest(this, alive_, std::move(channel), p));
}

void AppSession::movePickerHighlight(int step) {
    const std::vector<PlanChannel> rows = pickerRows();
    if (rows.empty()) {
        return;
    }
    // Stops at both ends without wrapping: of 5 rows, row 4 plus 1 stays 4 and row 0 minus 1 stays
    // 0. The sum is made in 64 bits, so a large step cannot overflow.
    const int64_t target = std::clamp<int64_t>(int64_t{f_.pickerHighlight} + step, 0, int64_t(rows.size()) - 1);
    setPickerHighlight(static_cast<int>(target));
}

void AppSession::pickHighlighted() {
    if (!f_.pickerBand) {
        return;
    }
    const std::vector<PlanChannel> rows = pickerRows();
    // The rows are built anew here and may be fewer than when the highlight was set.
    if (f_.pickerHighlight >= 0 && static_cast<size_t>(f_.pickerHighlight) < rows.size()) {
        pick(rows[static_cast<size_t>(f_.pickerHighlight)], *f_.pickerBand);
    }
}

// A refused frequency is turned away before the sweep check, so it does not stop a running sweep.
void AppSession::tune(const Bookmark& bookmark) {
    if (refusedTarget(bookmark.Hz)) {
        return;
    }
    if (waitForSweep("tune bookmark " + bookmark.Name, [this, bookmark] { tune(bookmark); })) {
        return;
    }
    store(Field::selectedBandID, f_.selectedBandID, std::optional<std::string>());
    log("tune", "bookmark " + bookmark.Name + " at " + std::to_string(bookmark.Hz) + " Hz");
    // With no capture yet, a band that covers the bookmark and is within reach opens one. Without
    // such a band the plain tune below handles it.
    if (!capture()) {
        const Band* b = Bands::band(bookmark.Hz, f_.bands);
        if (b && !Bands::outOfRangeWords(*b, radioRanges())) {
            spawn(open(bookmark, *b));
            return;
        }
    }
    // A mode name that is not known gives nullopt; the bookmark then sets the frequency alone.
    const auto mode = DemodMode::named(bookmark.Mode);
    // Read by the band follow inside the tune: the bookmark's own mode and width win.
    store(Field::tuningBookmark, f_.tuningBookmark, mode.has_value());
    tune(bookmark.Hz, false);
    if (const auto ch = channel(); ch && mode) {
        spawn(apply(*mode, widthOf(bookmark, *mode), *ch));
    }
}

// Goes straight to moveToBand, so no question is asked.
Task<> AppSession::open(Bookmark bookmark, Band in) {
    if (refusedTarget(bookmark.Hz)) {
        co_return;
    }
    auto alive = alive_;
    co_await moveToBand(in, bookmark.Hz);
    if (!*alive) {
        co_return;
    }
    // The move opened the channel with the band's mode and width; the bookmark's own replace them
    // here. If the move left no channel, there is nothing to apply to.
    const auto mode = DemodMode::named(bookmark.Mode);
    if (const auto ch = channel(); ch && mode) {
        co_await apply(*mode, widthOf(bookmark, *mode), *ch);
    }
}

void AppSession::tuneFirstMatch() {
    const SidebarIndex index(Bands::builtIn(), f_.bookmarks.list(), tunedHz(), radioRanges());
    const auto match = index.firstTarget(f_.filterQuery);
    if (!match) {
        return;
    }
    // Each kind of row takes the same path as when it is chosen directly: bands and bookmarks
    // through tune, and the remaining kind, a plan channel, through pick with its row's band.
    std::visit(
        [this](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, SidebarRowKind::BandRow>) {
                tune(*kind.band);
            } else if constexpr (std::is_same_v<K, SidebarRowKind::BookmarkRow>) {
                tune(kind.bookmark);
            } else {
                pick(kind.channel, *kind.row);
            }
        },
        match->kind.value);
    // Reached only after a match, so a query that finds nothing stays in the field to be
    // corrected.
    setFilterQuery(std::string());
    setFilterFocused(false);
}

} // namespace corvane::app
