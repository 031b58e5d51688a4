/*
 * Derives what the window shows from the session's state: which bands the radio reaches, which
 * band and row count as tuned, which rows stand open, the visible part of the spectrum, and the
 * words for an empty window. Most of it is computed afresh on each call and stores nothing; only
 * the functions that open and close rows write state. Tuned band lookups go through bandInPlan,
 * which the row, view and rail functions build on, so a change there moves all of them. Functions
 * returning a Band pointer hand out plan entries without ownership, while band and tunedRow return
 * copies.
 */
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "Session/AppSession.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

namespace v1 = corvane::v1;

// Matches the bin count stepZoom passes when it computes a new span.
constexpr int64_t shownSpectrumBins = 2048;

// A band whose edges are the wrong way round spans nothing the window could show.
std::optional<HzRange> bandRange(const Band* band) {
    if (!band || band->maxHz < band->minHz) {
        return std::nullopt;
    }
    return HzRange{band->minHz, band->maxHz};
}

// The stretch of spectrum a capture covers, half the sample rate to each side: 100 MHz at
// 2,400,000 samples per second gives 98.8 to 101.2 MHz. A centre at or below half the rate gets a
// lower edge of 0, as the unsigned subtraction would otherwise wrap.
HzRange captureSpan(const v1::Capture& cap) {
    const uint64_t half = cap.sample_rate() / 2;
    return HzRange{cap.center_hz() > half ? cap.center_hz() - half : 0, cap.center_hz() + half};
}

} // namespace

// Uses the session's device if there is one, else the first listed device that is not
// disconnected. No device, or one without tuning ranges, gives an empty list, and its captures are
// then not counted either.
google::protobuf::RepeatedPtrField<v1::FrequencyRange> AppSession::radioRanges() const {
    std::optional<v1::DeviceDescriptor> dev = device();
    if (!dev) {
        for (const v1::DeviceDescriptor& d : f_.state.devices) {
            if (d.state() != v1::DISCONNECTED) {
                dev = d;
                break;
            }
        }
    }
    google::protobuf::RepeatedPtrField<v1::FrequencyRange> out;
    if (!dev || dev->tuning_ranges().empty()) {
        return out;
    }
    out = dev->tuning_ranges();
    for (const v1::Capture& cap : f_.state.captures) {
        if (cap.device_id() != dev->device_id() || cap.sample_rate() == 0) {
            continue;
        }
        // A capture reaches beyond its centre, so its span is added to the tuner's own ranges.
        // With a tuner starting at 24 MHz, a capture centred there at 2,400,000 samples per second
        // still covers down to 22.8 MHz.
        const HzRange span = captureSpan(cap);
        v1::FrequencyRange* r = out.Add();
        r->set_min_hz(span.lower);
        r->set_max_hz(span.upper);
    }
    return out;
}

// The pointers refer into f_.bands and hold only until that list changes.
std::vector<const Band*> AppSession::tunableBands() const {
    const auto ranges = radioRanges();
    std::vector<const Band*> out;
    for (const Band& b : f_.bands) {
        if (Bands::tunable(b, ranges)) {
            out.push_back(&b);
        }
    }
    return out;
}

const Band* AppSession::bandInPlan() const {
    return bandInPlan(tunedHz());
}

const Band* AppSession::bandInPlan(std::optional<uint64_t> hz) const {
    return bandInPlan(hz, hz ? Bands::band(*hz, f_.bands) : nullptr);
}

// Bands can overlap, so the band the user selected wins as long as it contains the frequency, or
// when there is no frequency at all. Otherwise atHz, the caller's own lookup, is the answer. A
// selected id that is no longer in the plan counts as no selection.
const Band* AppSession::bandInPlan(std::optional<uint64_t> hz, const Band* atHz) const {
    const Band* selected = nullptr;
    if (f_.selectedBandID) {
        for (const Band& b : f_.bands) {
            if (b.id() == *f_.selectedBandID) {
                selected = &b;
                break;
            }
        }
    }
    if (!hz || (selected && selected->contains(*hz))) {
        return selected;
    }
    return atHz;
}

std::optional<Band> AppSession::band() const {
    const Band* b = bandInPlan();
    return b ? std::optional(*b) : std::nullopt;
}

// A band that belongs to a group is shown by the group's row, so the group is returned in its
// place; a band without one is its own row.
const Band* AppSession::tunedRowInPlan() const {
    const Band* b = bandInPlan();
    if (!b) {
        return nullptr;
    }
    const Band* group = Bands::group(*b, Bands::builtIn());
    return group ? group : b;
}

std::optional<Band> AppSession::tunedRow() const {
    const Band* row = tunedRowInPlan();
    return row ? std::optional(*row) : std::nullopt;
}

// A row is open for one of three reasons: it is tuned, the user opened it, or a sweep is running
// on it. The sweep is dereferenced only after sweeping() says yes.
bool AppSession::isExpanded(const Band& row) const {
    const Band* tuned = tunedRowInPlan();
    return (tuned && tuned->id() == row.id()) || f_.expandedBandID == row.id() ||
           (sweeping() && f_.sweep->row.id() == row.id());
}

void AppSession::setExpandedBandID(std::optional<std::string> id) {
    store(Field::expandedBandID, f_.expandedBandID, std::move(id));
}

void AppSession::toggleExpanded(const Band& row) {
    const Band* tuned = tunedRowInPlan();
    // The tuned row is open whatever expandedBandID says, so toggling it could not close it and
    // would only lose the other row the user opened.
    if (tuned && tuned->id() == row.id()) {
        return;
    }
    // One id is held, so opening a row closes the one opened before it.
    setExpandedBandID(f_.expandedBandID == row.id() ? std::nullopt : std::optional(row.id()));
}

void AppSession::closeOpenedRows(const std::optional<Band>& tuning) {
    // A running sweep retunes as it goes; closing rows then would take away the row it reports in.
    if (sweeping()) {
        return;
    }
    // Without a tuning band this is false for every id, so the opened row and the sweep's hits
    // both go.
    const auto tuningHere = [&](const std::string& id) { return tuning && tuning->id() == id; };
    if (f_.expandedBandID && !tuningHere(*f_.expandedBandID)) {
        setExpandedBandID(std::nullopt);
    }
    setOutOfRangeExpanded(false);
    if (f_.sweep && !tuningHere(f_.sweep->row.id())) {
        // Logged before the store, which destroys the sweep whose name is read here.
        log("sweep", "hits of " + f_.sweep->row.name + " dropped: tuned elsewhere");
        store(Field::sweep, f_.sweep, std::optional<SweepState>());
    }
}

std::vector<PlanChannel> AppSession::pickerRows() const {
    if (!f_.pickerBand) {
        return {};
    }
    const std::vector<PlanChannel>& plan = f_.pickerBand->plan(Bands::builtIn());
    // Query, names and aliases pass through the same key function, so they compare in one form.
    // The emptiness test is on the key, so a query that reduces to nothing lists the whole plan.
    const std::string query = Plans::presetKey(f_.pickerQuery);
    if (query.empty()) {
        return plan;
    }
    std::vector<PlanChannel> out;
    for (const PlanChannel& c : plan) {
        const bool matches =
            Plans::presetKey(c.name).starts_with(query) ||
            std::any_of(c.aliases.begin(), c.aliases.end(),
                        [&](const std::string& a) { return Plans::presetKey(a).starts_with(query); });
        if (matches) {
            out.push_back(c);
        }
    }
    return out;
}

// Tells whether the channel has drifted from the bookmark at its frequency. Without a bookmark, a
// channel or a mode that can be read from the bookmark there is nothing to compare, and the answer
// is false.
bool AppSession::bookmarkModified() const {
    const auto hz = tunedHz();
    if (!hz) {
        return false;
    }
    const auto group = BookmarkGroup::at(*hz, f_.bookmarks);
    const auto ch = channel();
    if (!group || !ch) {
        return false;
    }
    const Bookmark& lead = group->lead();
    const auto mode = DemodMode::named(lead.Mode);
    if (!mode || *mode == v1::DEMOD_MODE_UNSPECIFIED) {
        return false;
    }
    if (ch->mode() != *mode) {
        return true;
    }
    // A bookmark width of 0 means none was kept, so it matches any channel. A kept 12,500 Hz
    // against a channel at 25,000 Hz counts as modified.
    return lead.BandwidthHz != 0 && lead.BandwidthHz != ch->bandwidth_hz();
}

std::optional<HzRange> AppSession::visibleRange() const {
    const auto cap = capture();
    if (!cap) {
        return std::nullopt;
    }
    const Band* b = bandInPlan();
    const std::optional<HzRange> range = bandRange(b);
    // A range exists only for a non-null band, so b may be dereferenced here. The pad is half a
    // channel: 12,500 Hz wide gives 6,250 Hz.
    const uint64_t pad = range ? b->channelWidthHz(Bands::builtIn()) / 2 : 0;
    return ViewWindow::shown(cap->center_hz(), cap->sample_rate(), shownSpectrumBins, range, pad, f_.viewSpanHz,
                             f_.viewCentreHz, tunedHz());
}

// The whole stretch the rail stands for: the tuned band if its edges are in order, else everything
// the capture covers. A sample rate of 0 covers nothing, so there is no rail.
std::optional<HzRange> AppSession::railRange() const {
    if (auto range = bandRange(bandInPlan())) {
        return range;
    }
    const auto cap = capture();
    if (!cap || cap->sample_rate() == 0) {
        return std::nullopt;
    }
    return captureSpan(*cap);
}

std::optional<HzRange> AppSession::railThumb() const {
    const auto rail = railRange();
    const auto shown = visibleRange();
    if (!rail || !shown) {
        return std::nullopt;
    }
    // The overlap of rail and view. A rail of 144 to 146 MHz and a view of 145 to 147 give a thumb
    // of 145 to 146; a view of 147 to 149 would put the upper edge below the lower, so no thumb is
    // returned.
    const HzRange thumb{std::max(rail->lower, shown->lower), std::min(rail->upper, shown->upper)};
    return thumb.upper < thumb.lower ? std::nullopt : std::optional(thumb);
}

std::optional<std::string> AppSession::edgeMarkerWords() const {
    const auto hz = tunedHz();
    const auto shown = visibleRange();
    if (!hz || !shown || (shown->lower <= *hz && *hz <= shown->upper)) {
        return std::nullopt;
    }
    return ViewWindow::edgeWords(*hz < shown->lower ? ViewWindow::Edge::below : ViewWindow::Edge::above, *hz);
}

bool AppSession::canZoomIn() const {
    const auto cap = capture();
    const auto shown = visibleRange();
    if (!cap || !shown) {
        return false;
    }
    // The narrowest span is a 32nd of the sample rate: 2,400,000 gives 75,000 Hz. Raising the rate
    // to at least 32 first keeps the limit from becoming 0.
    const uint64_t narrowest = std::max<uint64_t>(cap->sample_rate(), 32) / 32;
    return shown->upper - shown->lower > narrowest;
}

bool AppSession::canZoomOut() const {
    const auto cap = capture();
    const auto shown = visibleRange();
    return cap && shown && shown->upper - shown->lower < cap->sample_rate();
}

// Gives a reason only when the daemon itself could not be reached. A startup error, or an
// unavailable connection with another kind of error, gives none, and emptyWords then uses that
// error's message.
std::optional<DaemonAgent::Unreachable> AppSession::emptyUnreachable() const {
    const MirrorConnection& c = f_.connection;
    if (f_.startupError || c.status != MirrorConnection::Status::unavailable || !c.error ||
        !c.error->daemonUnreachable()) {
        return std::nullopt;
    }
    return DaemonAgent::unreachable(f_.agentStatus);
}

std::optional<std::pair<std::string, std::string>> AppSession::emptyWords() const {
    using Status = MirrorConnection::Status;
    const MirrorConnection& c = f_.connection;
    // Checked first, because a startup error explains the empty window whatever the connection
    // status says.
    if (f_.startupError) {
        return std::pair<std::string, std::string>{"Could not dial the daemon", f_.startupError->message()};
    }
    switch (c.status) {
    case Status::idle:
    case Status::connecting:
        return std::pair<std::string, std::string>{"Connecting to corvaned", f_.socketPath};
    case Status::live: {
        const bool anyRadio = std::any_of(f_.state.devices.begin(), f_.state.devices.end(),
                                          [](const v1::DeviceDescriptor& d) { return d.state() != v1::DISCONNECTED; });
        // The order of these checks picks the words. If the only radio is pulled out and listed as
        // disconnected, this answer wins over the detached capture below, which shows only while
        // another radio is still present.
        if (!anyRadio) {
            return std::pair<std::string, std::string>{
                "No radio is plugged in",
                "Plug in an RTL-SDR or HackRF, or attach a recording with `corv devices attach`."};
        }
        const auto cap = capture();
        if (!cap) {
            return std::pair<std::string, std::string>{
                "Pick a band to listen",
                "The sidebar's bands set the radio, the mode and the squelch at once."};
        }
        if (cap->state() == v1::CAPTURE_DETACHED) {
            return std::pair<std::string, std::string>{"The radio was unplugged",
                                                       "Plug it back in and the capture rebinds on its own."};
        }
        // No words means the window has a capture to show.
        return std::nullopt;
    }
    case Status::unavailable:
        break;
    }
    const std::chrono::duration<double> retry = c.retryIn;
    if (const auto why = emptyUnreachable()) {
        return DaemonAgent::unreachableWords(*why, retry);
    }
    return std::pair<std::string, std::string>{c.error ? c.error->message() : std::string(),
                                               "Retrying in " + DaemonAgent::secondsWords(retry) + "."};
}

} // namespace corvane::app
