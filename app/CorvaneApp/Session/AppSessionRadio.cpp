/*
 * Brings the session's radio to a wanted state: a capture on a device, a channel inside it and a
 * sink on the channel, each reused when one is already held and created otherwise. Settings go out
 * through f_.writes and are then looked for in the daemon's reported state with confirm, while
 * creating and destroying go through awaited control calls. Coroutines that go on using the
 * session after a wait copy alive_ first and look at the copy afterwards, as the session can be
 * gone by then. Switching radio holds back change notices and closes the old capture after the new
 * one has had its time to settle.
 */
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/CaptureCentring.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "Session/AppSession.hpp"
#include "Session/ControlCall.hpp"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr int rateSleeps = 40;
// Waits here are counted in sleeps of 50 ms: 60 make the 3 s that measureSquelch logs, and 40 make
// the 2 s that choose logs. The log lines spell those times out as text, so a changed count needs
// its words changed too.
constexpr int squelchWaits = 60;
constexpr int chooseSleeps = 40;
// A radio over a slow link may take longer than a call's bound to open: three minutes.
constexpr int objectSleeps = 3600;

v1::ParamWrite rateWrite(uint64_t rate) {
    v1::ParamWrite w;
    w.set_capture_sample_rate(rate);
    return w;
}

CorvaneError notDialled() {
    return CorvaneError(CorvaneError::unavailable, "The daemon is not dialled");
}

} // namespace

// The descriptor is taken by value so the coroutine frame owns it across the await. A held capture
// on the same device is moved rather than replaced, which keeps its id; a held capture on another
// device falls through to a new one.
Task<v1::Capture> AppSession::ensureCapture(v1::DeviceDescriptor on, uint64_t centerHz, uint64_t sampleRate) {
    if (!f_.daemon || !f_.writes) {
        throw notDialled();
    }
    if (auto held = capture(); held && held->device_id() == on.device_id()) {
        // The rate is neither compared nor changed here: a band move keeps the capture's own.
        if (held->center_hz() != centerHz) {
            f_.writes->centerHz(centerHz, held->capture_id());
        }
        // The returned copy carries the asked centre before the daemon has confirmed it.
        // ensureChannel compares this copy with capture() to learn that a centre write is still on
        // its way.
        held->set_center_hz(centerHz);
        co_return *held;
    }
    v1::CreateCaptureRequest request;
    request.set_device_id(on.device_id());
    request.set_center_hz(centerHz);
    request.set_sample_rate(sampleRate);
    auto alive = alive_;
    v1::Capture made =
        co_await objectCall(&DaemonConnection::control, &v1::Control::Stub::CreateCapture, request);
    // The capture exists on the daemon by now, but with the session gone no member may be touched,
    // not even to log or to store it.
    if (!*alive) {
        co_return made;
    }
    log("session", "created capture " + made.capture_id() + " on " + on.model() + " at " +
                       std::to_string(centerHz) + " Hz, " + std::to_string(sampleRate) + " S/s");
    // Remembered gains are written to the new capture's id directly, before it is stored as the
    // held one. A reused capture returns earlier and keeps the gains it has.
    for (const v1::GainWrite& g : preferredGains(on)) {
        log("gain", g.element() + " " + (g.has_auto_() ? std::string("auto") : fixedText(g.db(), 1) + " dB") +
                        ", remembered for this radio");
        f_.writes->gain(g, made.capture_id());
    }
    HeldObject<v1::Capture> next = f_.heldCapture;
    next.made(made, made.capture_id(), services_.now());
    store(Field::heldCapture, f_.heldCapture, std::move(next));
    // The channel held until now cannot belong to a capture made a moment ago, so it is let go
    // here and ensureChannel then creates a fresh one.
    dropChannel();
    co_return made;
}

Task<v1::Channel> AppSession::ensureChannel(v1::Capture in, int64_t offsetHz, v1::DemodMode mode,
                                            uint32_t bandwidthHz) {
    if (!f_.daemon || !f_.writes) {
        throw notDialled();
    }
    auto alive = alive_;
    if (auto held = channel(); held && held->capture_id() == in.capture_id()) {
        // Read before the await in apply, so the comparison further down is against the offset as
        // it stood when this call began.
        const int64_t was = held->offset_hz();
        // The daemon keeps a channel's own frequency when its capture's centre moves, so a centre
        // write queued ahead of this one (a band move) needs the offset written even when it reads
        // the same.
        const auto shown = capture();
        const bool centreMoved =
            shown && shown->capture_id() == in.capture_id() && shown->center_hz() != in.center_hz();
        // Mode and width go first, since apply may have to widen the capture and wait for it. The
        // offset is queued after that, and the copy returned shows the asked values whether or not
        // they were confirmed.
        co_await apply(mode, bandwidthHz, *held);
        if (!*alive) {
            co_return *held;
        }
        if (was != offsetHz || centreMoved) {
            f_.writes->offsetHz(offsetHz, held->channel_id());
        }
        held->set_offset_hz(offsetHz);
        held->set_mode(mode);
        held->set_bandwidth_hz(bandwidthHz);
        co_return *held;
    }
    v1::CreateChannelRequest request;
    request.set_capture_id(in.capture_id());
    request.set_offset_hz(offsetHz);
    request.set_mode(mode);
    request.set_bandwidth_hz(bandwidthHz);
    request.set_persistent(false);
    request.set_required_hz(0);
    v1::Channel made =
        co_await objectCall(&DaemonConnection::control, &v1::Control::Stub::CreateChannel, request);
    if (!*alive) {
        co_return made;
    }
    log("session", "created channel " + made.channel_id() + ": " + DemodMode::word(mode) + " " +
                       std::to_string(bandwidthHz) + " Hz at offset " + std::to_string(offsetHz));
    HeldObject<v1::Channel> next = f_.heldChannel;
    next.made(made, made.channel_id(), services_.now());
    store(Field::heldChannel, f_.heldChannel, std::move(next));
    f_.follow.tuned(f_.state.seq);
    co_return made;
}

Task<> AppSession::ensureSink(v1::Channel on) {
    if (!f_.daemon) {
        throw notDialled();
    }
    // Three cases need no new sink: one is being attached at this moment, the window already has
    // its own, or the state lists some sink on this channel. Without the first test, a second call
    // during the attach would add another sink.
    if (f_.attachingSink || sink() || !f_.state.sinksOf(on.channel_id()).empty()) {
        co_return;
    }
    v1::AttachSinkRequest request;
    request.set_channel_id(on.channel_id());
    request.mutable_sink()->mutable_system_audio()->set_volume(f_.volume);
    auto alive = alive_;
    co_await attachOwnSink(std::move(request));
    if (*alive) {
        // Reached when the attach returns normally; an exception from it skips this line and
        // leaves the muted flag as it was.
        f_.muted = false;
    }
}

Task<> AppSession::measureSquelch(v1::Channel channel, uint64_t sampleRate, uint32_t bandwidthHz) {
    if (!f_.writes) {
        co_return;
    }
    auto alive = alive_;
    // Rows are counted from here because the rows folded earlier may show the band that was just
    // left. Two rows of the channel's own capture must arrive after this point before the floor is
    // measured.
    const int64_t start = f_.spectrum->rows;
    for (int waits = 0;;) {
        const SpectrumFeed& feed = *f_.spectrum;
        // A count below the start means the feed began again, so everything it now holds is new.
        // With a start of 10, a count of 12 gives 2 and is enough, while a restarted count of 1
        // gives 1 and waits on.
        const int64_t seen = feed.rows >= start ? feed.rows - start : feed.rows;
        if (feed.subscribedCapture == channel.capture_id() && seen >= 2) {
            const auto squelch = SpectrumFold::autoSquelch(feed.latest, sampleRate, bandwidthHz);
            // A floor that yields no finite threshold leaves the squelch as it is, since infinity
            // or NaN is no level to write.
            if (!std::isfinite(squelch.thresholdDB)) {
                co_return;
            }
            f_.writes->squelchAutoDb(squelch.thresholdDB, channel.channel_id());
            log("session", "auto squelch " + shortestText(squelch.thresholdDB) + " dBFS from floor " +
                               shortestText(squelch.floorDB));
            co_return;
        }
        co_await sleepFor(std::chrono::milliseconds(50));
        if (!*alive) {
            co_return;
        }
        if (++waits == squelchWaits) {
            log("session",
                "no two rows of capture " + channel.capture_id() +
                    " within 3 s; squelch left off, so no station is muted by another band's floor");
            co_return;
        }
    }
}

Task<> AppSession::stopListening() {
    const auto ch = channel();
    if (!f_.daemon || !ch) {
        co_return;
    }
    // Copied before the first await and before dropCapture, as both the ownership test and the
    // messages below still need the capture once the session has let go of it.
    const std::optional<v1::Capture> cap = capture();
    const std::string id = ch->channel_id();
    auto alive = alive_;
    v1::DestroyChannelRequest request;
    request.set_channel_id(id);
    const auto failed = co_await failureOf(
        objectCall(&DaemonConnection::control, &v1::Control::Stub::DestroyChannel, request));
    if (!*alive) {
        co_return;
    }
    // A failed removal returns with the channel and capture still held, so the window goes on
    // showing what is really running and stopping can be tried again.
    if (failed) {
        setLastError(*failed);
        log("session", "stop listening: " + id + " not removed: " + failed->description());
        co_return;
    }
    store(Field::listeningStopped, f_.listeningStopped, true);
    dropCapture();
    if (!cap) {
        log("session", "stopped; radio free");
        co_return;
    }
    std::vector<v1::Channel> others = f_.state.channelsIn(cap->capture_id());
    // The state may still list the channel that was just destroyed; counted among the others, it
    // would keep the radio open for nobody.
    std::erase_if(others, [&](const v1::Channel& c) { return c.channel_id() == id; });
    const std::string self = selfClientID();
    // The capture is destroyed when this client made it and no other channel uses it. An unknown
    // own id counts as not the maker: compared as an empty string, it would match a capture that
    // names no creator.
    if (!self.empty() && cap->created_by().client_id() == self && others.empty()) {
        v1::DestroyCaptureRequest destroy;
        destroy.set_capture_id(cap->capture_id());
        const auto gone = co_await failureOf(
            objectCall(&DaemonConnection::control, &v1::Control::Stub::DestroyCapture, destroy));
        if (!*alive) {
            co_return;
        }
        log("session",
            gone ? "stopped; capture " + cap->capture_id() + " not destroyed: " + gone->description()
                 : std::string("stopped; radio free"));
        co_return;
    }
    log("session", "stopped; capture " + cap->capture_id() + " left running: " +
                       (others.empty() ? std::string("another client made it")
                                       : std::to_string(others.size()) + " other channels on it"));
    setNotice(others.empty() ? "Stopped. The radio stays tuned: another client opened it."
                             : "Stopped. The radio stays tuned for the other channels on it.");
}

// Takes the held capture's radio unless it is disconnected, then the chosen one if it is free,
// then the first free one, then the first in use. Throws when none of these exists, so a caller
// never gets an empty descriptor.
v1::DeviceDescriptor AppSession::pickDevice() const {
    if (const auto d = device(); d && d->state() != v1::DISCONNECTED) {
        return *d;
    }
    // The device menu's choice goes first while it is free, so two free radios tune the one chosen.
    if (f_.chosenDeviceID) {
        if (const auto d = f_.state.device(*f_.chosenDeviceID); d && d->state() == v1::AVAILABLE) {
            return *d;
        }
    }
    // The state is the outer loop, so a free radio late in the list beats a busy one ahead of it:
    // with A in use and B available, B is returned.
    for (const v1::DeviceState wanted : {v1::AVAILABLE, v1::IN_USE}) {
        for (const auto& d : f_.state.devices) {
            if (d.state() == wanted) {
                return d;
            }
        }
    }
    throw CorvaneError("DEVICE_NOT_FOUND", "No radio is plugged in");
}

std::optional<v1::Capture> AppSession::movableCapture(const v1::DeviceDescriptor& on) const {
    // Once the window holds a capture, that one alone may be moved: if it sits on another radio or
    // is no longer reported, the answer is none, not somebody else's capture. With nothing held,
    // the first active capture on the radio is taken, whichever client made it.
    if (f_.heldCapture.id) {
        const auto held = capture();
        return held && held->device_id() == on.device_id() ? held : std::nullopt;
    }
    for (const auto& c : f_.state.captures) {
        if (c.device_id() == on.device_id() && c.state() == v1::CAPTURE_ACTIVE) {
            return c;
        }
    }
    return std::nullopt;
}

namespace {

// One static empty list gives both arms of the conditionals below something lasting to refer to
// when no device is known, instead of a temporary.
const CaptureCentring::Ranges& noRanges() {
    static const CaptureCentring::Ranges none;
    return none;
}

} // namespace

int64_t AppSession::clampCentre(int64_t centre, int64_t span) const {
    const auto d = device();
    return CaptureCentring::clampCentre(centre, span, d ? d->tuning_ranges() : noRanges());
}

uint64_t AppSession::captureCentre(const Band& band, uint64_t at, uint64_t rate) const {
    const auto d = device();
    return static_cast<uint64_t>(
        CaptureCentring::captureCentre(band, at, rate, d ? d->tuning_ranges() : noRanges()));
}

// The preferred centre comes from the chosen band, else from the capture as it stands, else from
// the station itself. CaptureCentring then places it with the channel's width and the radio's
// ranges in view.
int64_t AppSession::placedCentre(const v1::Channel& channel, uint64_t at, uint64_t rate) const {
    const auto cap = capture();
    int64_t preferred = CaptureCentring::signedHz(at).value_or(0);
    if (const auto b = band()) {
        preferred = static_cast<int64_t>(captureCentre(*b, at, rate));
    } else if (cap) {
        preferred = static_cast<int64_t>(cap->center_hz());
    }
    const auto d = device();
    return CaptureCentring::placedCentre(preferred, at, rate, channel.bandwidth_hz(),
                                         d ? d->tuning_ranges() : noRanges());
}

std::optional<std::string> AppSession::leftOutWords(int64_t centre, uint64_t rate) const {
    const auto cap = capture();
    if (!cap || rate == 0) {
        return std::nullopt;
    }
    // The span is half the rate on each side: 100,000,000 Hz at 2,400,000 S/s gives 98,800,000 to
    // 101,200,000. Each edge is raised to zero before the cast, since a negative one, as with a
    // centre of 500,000 at that rate, would wrap to a huge unsigned frequency.
    const int64_t half = static_cast<int64_t>(rate / 2);
    const auto low = static_cast<uint64_t>(std::max<int64_t>(0, centre - half));
    const auto high = static_cast<uint64_t>(std::max<int64_t>(0, centre + half));
    return Recordings::retuneWords(Recordings::leftOut(cap->capture_id(), low, high, f_.state));
}

// Keeps the window's band if the radio reaches it, then tries the band with id "fm", then the
// sidebar row at the low edge of each tuning range in turn. None means that no band tried can be
// opened on this radio.
std::optional<Band> AppSession::bandFor(const v1::DeviceDescriptor& radio) const {
    const auto& ranges = radio.tuning_ranges();
    const auto reaches = [&ranges](const Band& b) { return !Bands::outOfRangeWords(b, ranges); };
    if (const auto chosen = band(); chosen && reaches(*chosen)) {
        return chosen;
    }
    for (const Band& candidate : f_.bands) {
        if (candidate.id() == "fm" && reaches(candidate)) {
            return candidate;
        }
    }
    for (const v1::FrequencyRange& r : ranges) {
        if (const Band* row = Bands::sidebarRow(r.min_hz(), f_.bands); row && reaches(*row)) {
            return *row;
        }
    }
    return std::nullopt;
}

Task<> AppSession::choose(v1::DeviceDescriptor device) {
    if (!f_.daemon) {
        co_return;
    }
    if (const auto held = capture(); held && held->device_id() == device.device_id()) {
        co_return;
    }
    auto alive = alive_;
    const std::string name = device.model().empty() ? device.driver() : device.model();
    // A band change in flight is given 2 s to end before anything is dropped. If it is still busy
    // then, the choice is abandoned with the old radio untouched.
    for (int i = 0; f_.busy && i < chooseSleeps; ++i) {
        co_await sleepFor(std::chrono::milliseconds(50));
        if (!*alive) {
            co_return;
        }
    }
    if (f_.busy) {
        log("session", "device " + name + " not chosen: a band change was still in flight after 2 s");
        co_return;
    }
    // The views meet the switch once, from the old radio to the new one held, with nothing between.
    struct Hold {
        AppSession* session;
        std::shared_ptr<bool> alive;
        bool held = true;
        // The exchange lets the release happen once, whether by the call below or by the
        // destructor on an early return or an exception. The alive test matters because the
        // coroutine frame, and this object with it, can outlast the session.
        void release() {
            if (std::exchange(held, false) && *alive) {
                session->releaseChanges();
            }
        }
        ~Hold() { release(); }
    } hold{this, alive};
    holdChanges();
    // A radio just attached tells its range once it has opened: the band waits for it.
    const auto ranged = [this, id = device.device_id()] {
        const auto d = f_.state.device(id);
        return d && d->state() != v1::DISCONNECTED && !d->tuning_ranges().empty();
    };
    // False can mean a timeout or a session that has gone, so alive is tested before anything
    // else. A mere timeout goes on without ranges.
    if (!co_await confirm(chooseSleeps, ranged)) {
        if (!*alive) {
            co_return;
        }
        log("session", "device " + name + " tells no range after 2 s; its band is chosen without one");
    }
    f_.chosenDeviceID = device.device_id();
    // The old capture and the window's channel id are copied out before dropCapture, for closeLeft
    // to clean up once the new radio has settled.
    const std::optional<v1::Capture> aside = capture();
    const std::optional<std::string> ownChannel = f_.heldChannel.id;
    dropCapture();
    // The band the window chose, not the one the old capture happened to sit in.
    const std::optional<Band> b = bandFor(f_.state.device(device.device_id()).value_or(device));
    std::optional<Task<>> moving;
    if (b) {
        // The move is kept, not awaited, so that the settled test can be polled and the hold
        // released while it is still running. It is awaited as the last step.
        moving.emplace(select(*b, std::nullopt));
    } else {
        log("session", "device " + name + " reaches no band of the plan; none opened");
    }
    const auto settled = [this, id = device.device_id()] {
        const auto cap = capture();
        // Settled means that the move has ended, well or badly, or that capture, channel and sink
        // on the new radio are all there. With no band to open and nothing busy it is true at
        // once.
        return !f_.busy || (cap && cap->device_id() == id && channel() && sink());
    };
    co_await confirm(chooseSleeps, settled);
    if (!*alive) {
        co_return;
    }
    hold.release();
    // A radio slow to open keeps the switch going past the hold.
    co_await confirm(objectSleeps, settled);
    if (*alive && aside) {
        co_await closeLeft(*aside, ownChannel);
    }
    // The switch ends with its band move, as the band's own squelch is measured.
    if (*alive && moving) {
        co_await *moving;
    }
}

// Tidies up the radio that was switched away from, by the same ownership test as stopListening. A
// capture this client made, with no channel on it but the window's own, is destroyed whole;
// otherwise just the window's channel is removed, and the capture stays for whoever else uses it.
Task<> AppSession::closeLeft(v1::Capture left, std::optional<std::string> ownChannel) {
    const std::string self = selfClientID();
    std::vector<v1::Channel> others = f_.state.channelsIn(left.capture_id());
    std::erase_if(others, [&](const v1::Channel& c) { return ownChannel && c.channel_id() == *ownChannel; });
    auto alive = alive_;
    if (!self.empty() && left.created_by().client_id() == self && others.empty()) {
        v1::DestroyCaptureRequest destroy;
        destroy.set_capture_id(left.capture_id());
        const auto failed = co_await failureOf(
            objectCall(&DaemonConnection::control, &v1::Control::Stub::DestroyCapture, destroy));
        if (*alive) {
            log("session", failed ? "capture " + left.capture_id() + " left open: " + failed->description()
                                  : "capture " + left.capture_id() + " closed with the switch of radio");
        }
        co_return;
    }
    if (!ownChannel || !f_.state.channel(*ownChannel)) {
        co_return;
    }
    v1::DestroyChannelRequest request;
    request.set_channel_id(*ownChannel);
    const auto failed = co_await failureOf(
        objectCall(&DaemonConnection::control, &v1::Control::Stub::DestroyChannel, request));
    if (*alive) {
        log("session", "capture " + left.capture_id() + " left to " +
                           (others.empty() ? std::string("the client that made it") : "its other channels") +
                           (failed ? "; channel " + *ownChannel + " not removed: " + failed->description()
                                   : "; the window's channel on it removed"));
    }
}

void AppSession::startChoose(v1::DeviceDescriptor device) {
    spawn(choose(std::move(device)));
}

void AppSession::setMode(v1::DemodMode mode) {
    const auto ch = channel();
    if (!ch) {
        return;
    }
    // The present width is kept if the new mode offers it and otherwise gives way to that mode's
    // default, so a width picked earlier survives a mode change where it can.
    const auto offered = DemodMode::offeredBandwidthsHz(mode);
    const uint32_t width = std::find(offered.begin(), offered.end(), ch->bandwidth_hz()) != offered.end()
                               ? ch->bandwidth_hz()
                               : DemodMode::defaultBandwidthHz(mode);
    log("tune", "mode " + DemodMode::word(mode) + " chosen, width " + std::to_string(width) + " Hz");
    spawn(apply(mode, width, *ch));
}

void AppSession::setBandwidth(uint32_t hz) {
    const auto ch = channel();
    if (!ch || !f_.writes) {
        return;
    }
    log("tune", "width " + std::to_string(hz) + " Hz chosen");
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine frame, while captures would live in the closure object, which is
    // gone once this method returns and the spawned task is still waiting.
    auto widen = [](AppSession* self, std::shared_ptr<bool> alive, uint32_t width, std::string id) -> Task<> {
        co_await self->widenCapture(width);
        if (*alive && self->f_.writes) {
            self->f_.writes->bandwidthHz(width, id);
        }
    };
    spawn(widen(this, alive_, hz, ch->channel_id()));
}

void AppSession::setSquelch(double db) {
    const auto ch = channel();
    if (ch && f_.writes) {
        f_.writes->squelchDb(db, ch->channel_id());
    }
}

void AppSession::setVolume(double volume) {
    // Just kept here: ensureSink puts this value into its attach request.
    f_.volume = volume;
}

bool AppSession::confirms(v1::DemodMode mode, uint32_t bandwidthHz) const {
    const auto ch = channel();
    return ch && ch->mode() == mode && ch->bandwidth_hz() == bandwidthHz;
}

// Brings a channel to a mode and width, comparing with the copy passed in. With the mode
// unchanged, one width write at most is enough. A new mode takes two writes, and the daemon may
// refuse the pair in one order, so the other order is tried once if the first does not show up in
// the state.
Task<> AppSession::apply(v1::DemodMode mode, uint32_t bandwidthHz, v1::Channel to) {
    if (!f_.writes) {
        co_return;
    }
    auto alive = alive_;
    co_await widenCapture(bandwidthHz);
    if (!*alive || !f_.writes) {
        co_return;
    }
    const std::string& id = to.channel_id();
    if (mode == to.mode()) {
        if (bandwidthHz != to.bandwidth_hz()) {
            f_.writes->bandwidthHz(bandwidthHz, id);
        }
        co_return;
    }
    using Order = CaptureCentring::Order;
    Order order = CaptureCentring::firstOrder(bandwidthHz, to.bandwidth_hz());
    for (int attempt = 0; attempt < 2; ++attempt, order = CaptureCentring::other(order)) {
        if (order == Order::widthFirst) {
            f_.writes->bandwidthHz(bandwidthHz, id);
            // The result of this wait is not used: it gives the first write time to show before
            // the second is queued, and the second goes out either way. Both pointers are tested
            // again because the session or its link can end during the wait.
            co_await confirm(settleSleeps, [this, bandwidthHz] {
                const auto ch = channel();
                return ch && ch->bandwidth_hz() == bandwidthHz;
            });
            if (!*alive || !f_.writes) {
                co_return;
            }
            f_.writes->mode(mode, id);
        } else {
            f_.writes->mode(mode, id);
            co_await confirm(settleSleeps, [this, mode] {
                const auto ch = channel();
                return ch && ch->mode() == mode;
            });
            if (!*alive || !f_.writes) {
                co_return;
            }
            f_.writes->bandwidthHz(bandwidthHz, id);
        }
        const bool held =
            co_await confirm(settleSleeps, [this, mode, bandwidthHz] { return confirms(mode, bandwidthHz); });
        if (!*alive) {
            co_return;
        }
        if (held) {
            log("tune", "channel " + id + " is " + DemodMode::word(mode) + " " + std::to_string(bandwidthHz) +
                            " Hz" + (attempt == 1 ? " on the second order" : ""));
            co_return;
        }
        // Logs what the channel really is before the other order is tried. After the second
        // attempt the method simply returns without throwing, so ensureChannel still goes on to
        // the offset.
        const auto now = channel();
        log("tune", "channel " + id + " did not confirm " + DemodMode::word(mode) + " " +
                        std::to_string(bandwidthHz) + " Hz (" + CaptureCentring::words(order) + "); is " +
                        (now ? DemodMode::word(now->mode()) : std::string("?")) + " " +
                        std::to_string(now ? now->bandwidth_hz() : 0));
        if (!f_.writes) {
            co_return;
        }
    }
}

// Beside the rate change: both write the capture's rate.
Task<> AppSession::widenCapture(uint32_t width) {
    const auto cap = capture();
    const auto d = device();
    if (!cap || !d || !f_.writes) {
        co_return;
    }
    const std::vector<uint64_t> rates(d->sample_rates().begin(), d->sample_rates().end());
    // No pick means that the rate stays as it is. Otherwise the new rate is written and waited
    // for, so the caller's width write comes after the capture has grown or the wait has run out.
    const auto pick = CaptureCentring::widenedRate(width, cap->sample_rate(), rates);
    if (!pick) {
        co_return;
    }
    log("tune", "capture " + std::to_string(cap->sample_rate()) + " -> " + std::to_string(*pick) +
                    " S/s to hold " + std::to_string(width) + " Hz");
    f_.writes->set(rateWrite(*pick), cap->capture_id());
    f_.spectrum->resetFolds();
    co_await confirm(settleSleeps, [this, rate = *pick] {
        const auto c = capture();
        return c && c->sample_rate() == rate;
    });
}

void AppSession::setGain(std::string element, double db) {
    const auto d = device();
    if (!d) {
        return;
    }
    // Stored under the radio's id and the stage's name before the write, which is how
    // ensureCapture can put the gain back on a later capture of the same radio. The folds restart
    // because levels from before and after a gain change do not belong together.
    services_.preferences->setText(GainPreferences::storageKey(d->device_id(), element), shortestText(db));
    f_.spectrum->resetFolds();
    writeGain(element, fixedText(db, 1) + " dB", [db](v1::GainWrite& g) { g.set_db(db); });
}

void AppSession::setGainAuto(std::string element) {
    const auto d = device();
    if (!d) {
        return;
    }
    services_.preferences->setText(GainPreferences::storageKey(d->device_id(), element),
                                   GainPreferences::automatic);
    f_.spectrum->resetFolds();
    writeGain(element, "auto", [](v1::GainWrite& g) { g.set_auto_(true); });
}

void AppSession::writeGain(const std::string& element, const std::string& words,
                           const std::function<void(v1::GainWrite&)>& fill) {
    const auto cap = capture();
    if (!cap || !f_.writes) {
        return;
    }
    const auto d = device();
    // A stage the radio does not list is answered with a notice instead of a write. The caller's
    // fill then sets either a level or automatic, so one path serves both.
    const bool listed = d && std::any_of(d->gain_elements().begin(), d->gain_elements().end(),
                                         [&](const v1::GainElement& e) { return e.name() == element; });
    if (!listed) {
        setNotice("This radio reports no " + element + " gain stage, so there is nothing to set.");
        return;
    }
    log("gain", element + " " + words);
    v1::GainWrite g;
    g.set_element(element);
    fill(g);
    f_.writes->gain(g, cap->capture_id());
}

void AppSession::setSampleRate(uint64_t rate, bool askedFirst) {
    const auto cap = capture();
    if (!cap || !f_.writes || rate == cap->sample_rate()) {
        return;
    }
    // A rate change computes its own centre from the present one, so it is refused while another
    // centre move has yet to land.
    if (f_.retunes.centreInFlight()) {
        log("rate", std::to_string(rate) + " S/s refused: a centre move is in flight");
        return;
    }
    const int64_t oldCentre = static_cast<int64_t>(cap->center_hz());
    int64_t centre = oldCentre;
    const auto ch = channel();
    const auto hz = tunedHz();
    if (ch && hz) {
        if (rate < ch->bandwidth_hz()) {
            setNotice(DemodMode::word(ch->mode()) + " at " +
                      BookmarkNaming::frequencyWords(ch->bandwidth_hz()) + " wide does not fit a " +
                      BookmarkNaming::frequencyWords(rate) + " capture. Pick a narrower width first.");
            return;
        }
        centre = placedCentre(*ch, *hz, rate);
    }
    if (!askedFirst) {
        // If the move would leave recordings out, nothing is changed yet and the user is asked.
        // Agreeing calls this method again with askedFirst set, which repeats the earlier checks
        // against the state of that moment and skips the question.
        if (const auto words = leftOutWords(centre, rate)) {
            ask(*words, std::to_string(rate) + " S/s", "Move anyway",
                [this, rate] { setSampleRate(rate, true); });
            return;
        }
    }
    services_.preferences->setInteger(AppPreferences::sampleRate, static_cast<int64_t>(rate));
    // A centre below zero cannot go out as an unsigned frequency. The same raised value is held,
    // written and later let go, so the three agree.
    const int64_t held = std::max<int64_t>(centre, 0);
    f_.retunes.hold(held);
    f_.spectrum->resetFolds();
    log("rate", std::to_string(cap->sample_rate()) + " -> " + std::to_string(rate) +
                    " S/s, remembered; centre " + std::to_string(oldCentre) + " -> " +
                    std::to_string(centre) + " Hz" +
                    (hz ? " for " + std::to_string(*hz) + " Hz" : std::string()));
    const std::string& id = cap->capture_id();
    // The wider rate covers the step between the two writes. With a station at 101.0 MHz, going
    // from 2.4 to 1.0 MS/s and from centre 100.0 to 101.0, moving first spans 99.8 to 102.2 and
    // keeps it, while narrowing first would span 99.5 to 100.5 and lose it. Going back up, the
    // rate therefore goes first.
    if (rate < cap->sample_rate()) {
        if (held != oldCentre) {
            f_.writes->centerHz(static_cast<uint64_t>(held), id);
        }
        f_.writes->set(rateWrite(rate), id);
    } else {
        f_.writes->set(rateWrite(rate), id);
        if (held != oldCentre) {
            f_.writes->centerHz(static_cast<uint64_t>(held), id);
        }
    }
    spawn(letGo(held, rate, rateSleeps, LetGo::ifCentre));
}

} // namespace corvane::app
