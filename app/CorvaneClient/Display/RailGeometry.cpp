/*
 * Maps frequencies to positions along a horizontal rail and back, and lays out what is drawn
 * there: marks, the capture's extent, the thumb and the tuned marker. RailGeometry holds the
 * stateless conversions that the rest builds on. RailGesture turns pointer travel into steps of
 * the view centre, with a capture pan where one is needed, and keeps its state from the first
 * moved() past the threshold until ended(). RailBar words the titles, neighbour labels and zoom
 * help.
 */
#include "CorvaneClient/Display/RailGeometry.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/Frequency.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace corvane::app {

namespace {

// Both ends count as inside.
bool inside(uint64_t hz, const HzRange& r) {
    return r.lower <= hz && hz <= r.upper;
}

// Each slug numbered among the earlier ones (by frequency, then identity) that share it.
template <class T, class Key> std::vector<std::string> uniqueSlugs(const std::vector<T>& all, Key key) {
    // Indexes are sorted rather than the items, so the result lines up with the input order.
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::vector<std::tuple<uint64_t, std::string, std::string>> keys;
    keys.reserve(all.size());
    for (const T& t : all) {
        keys.push_back(key(t));
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(std::get<0>(keys[a]), std::get<1>(keys[a])) < std::tie(std::get<0>(keys[b]), std::get<1>(keys[b]));
    });
    std::map<std::string, int> seen;
    std::vector<std::string> out(all.size());
    for (size_t i : order) {
        const std::string& slug = std::get<2>(keys[i]);
        // The first use of a slug stays plain and later ones are numbered from 2: "a", "a-2",
        // "a-3".
        const int n = seen[slug]++;
        out[i] = n == 0 ? slug : slug + "-" + std::to_string(n + 1);
    }
    return out;
}

} // namespace

// Not clamped: a frequency outside the range lands below 0 or beyond width, which captureMark()
// and thumb() rely on. 125 MHz in 100 to 200 MHz on a width of 400 gives 100. The conversion to
// double comes before the subtraction, which would wrap if unsigned.
double RailGeometry::x(uint64_t hz, const HzRange& range, double width) {
    if (range.upper <= range.lower) {
        return 0;
    }
    return width * (static_cast<double>(hz) - static_cast<double>(range.lower)) /
           static_cast<double>(range.upper - range.lower);
}

std::string RailGeometry::hitHelp(const SweepHit& hit) {
    return hit.label() + " \u00B7 " + fixedText(hit.snrDb, 0) + " dB";
}

RailTicksFound RailGeometry::ticks(const HzRange& range, const Band* band, const std::vector<Band>& plan,
                               const std::vector<SweepHit>& allHits, const std::vector<Bookmark>& bookmarks) {
    RailTicksFound t;
    // Without a band there are no channel marks.
    const std::vector<PlanChannel> channels = band ? Plans::ticks(*band, plan) : std::vector<PlanChannel>();
    // Slugs are made over the whole list, before the range filter, so a mark keeps its identifier
    // while the visible range moves.
    const auto channelSlugs = uniqueSlugs(channels, [](const PlanChannel& c) {
        return std::tuple(c.hz, c.id(), ViewIdentifier::slug(c.id()));
    });
    // Named as the sidebar names them, so a hit carries one identifier in both.
    const auto hitSlugs = ViewIdentifier::hitSlugs(allHits);
    const auto bookmarkSlugs = uniqueSlugs(bookmarks, [](const Bookmark& b) {
        return std::tuple(b.Hz, b.ID, ViewIdentifier::slug(b.Name));
    });
    for (size_t i = 0; i < bookmarks.size(); ++i) {
        const Bookmark& b = bookmarks[i];
        if (inside(b.Hz, range)) {
            // The last value is the entry's index in t.bookmarks, taken as the size before the
            // push below, so the mark has to be added first. Channels and hits work the same way.
            t.marks.push_back({RailMark::Kind::bookmark, b.ID, "rail.bookmark." + bookmarkSlugs[i], b.Name, b.Hz,
                               t.bookmarks.size()});
            t.bookmarks.push_back(b);
        }
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        const PlanChannel& c = channels[i];
        if (inside(c.hz, range)) {
            t.marks.push_back({RailMark::Kind::channel, c.id(), "rail.channel." + channelSlugs[i], c.name, c.hz,
                               t.channels.size()});
            t.channels.push_back(c);
        }
    }
    for (size_t i = 0; i < allHits.size(); ++i) {
        const SweepHit& h = allHits[i];
        if (inside(h.hz, range)) {
            t.marks.push_back({RailMark::Kind::hit, std::to_string(h.hz), "rail.hit." + hitSlugs[i], hitHelp(h), h.hz,
                               t.hits.size()});
            t.hits.push_back(h);
        }
    }
    return t;
}

// Signed arithmetic lets the lower end go below zero before it is clamped: centre 1000000 at rate
// 2400000 gives 0 to 2200000.
HzRange RailGeometry::captureRange(int64_t centreHz, uint64_t sampleRate) {
    const auto half = static_cast<int64_t>(sampleRate / 2);
    return {static_cast<uint64_t>(std::max<int64_t>(0, centreHz - half)),
            static_cast<uint64_t>(std::max<int64_t>(0, centreHz + half))};
}

std::optional<RailBox> RailGeometry::captureMark(const HzRange& capture, const HzRange& range, double width) {
    // The capture is clipped to the range first. If they do not overlap, the right end falls left
    // of the left end and there is no mark.
    const double t = x(std::max(capture.lower, range.lower), range, width);
    const double o = x(std::min(range.upper, capture.upper), range, width);
    if (!(t <= o)) {
        return std::nullopt;
    }
    // At least 6 wide, and moved left if needed to stay on the rail: ends at 398 and 400 on a
    // width of 400 give a box from 394.
    return RailBox{std::min(t, std::max(0.0, width - 6)), 10, std::max(o - t, 6.0), 6};
}

// Tells on which sides the capture reaches beyond the range, lower side first; equal edges do not
// count.
RailGeometry::Chevrons RailGeometry::chevrons(const HzRange& capture, const HzRange& range) {
    return {capture.lower < range.lower, capture.upper > range.upper};
}

// Unlike captureMark(), the ends are not clipped to the range, so the box may start left of 0:
// ends at -20 and 50 give a box 70 wide from -20.
std::optional<RailBox> RailGeometry::thumb(const HzRange& thumb, const HzRange& range, double width) {
    const double v = x(thumb.lower, range, width);
    const double u = x(thumb.upper, range, width);
    if (!(v <= u)) {
        return std::nullopt;
    }
    return RailBox{std::min(v, std::max(0.0, width - 10)), 8, std::max(u - v, 10.0), 10};
}

RailBox RailGeometry::markBox(double x, RailMark::Kind kind) {
    // Centred on x. Both heights have their middle at 13, as do the capture mark, the thumb and
    // the tuned marker.
    return {x - 3.5, kind == RailMark::Kind::channel ? 10.0 : 9.0, 7, kind == RailMark::Kind::channel ? 6.0 : 8.0};
}

std::optional<RailBox> RailGeometry::tunedMarker(std::optional<uint64_t> displayHz, const HzRange& range, double width) {
    if (!displayHz || !inside(*displayHz, range)) {
        return std::nullopt;
    }
    return RailBox{x(*displayHz, range, width) - 1, 6, 2, 14};
}

std::vector<RailBox> RailGeometry::strips(const std::vector<double>& positions, double height) {
    std::vector<RailBox> out;
    for (const RailTicks::Run& r : RailTicks::denseRuns(positions, RailTicks::densePoints)) {
        // A run narrower than 2 is widened to 2 so that it can still be seen.
        out.push_back({r.lower, lineY - height / 2, std::max(r.upper - r.lower, 2.0), height});
    }
    return out;
}

// The inverse of x(), but clamped to the rail: position 100 of 400 over 100 to 200 MHz gives 125
// MHz. No width or a NaN position gives the lower end. A band then snaps the result.
uint64_t RailGeometry::hzAt(double x, double width, const HzRange& range, const Band* band) {
    uint64_t hz = range.lower;
    if (width > 0 && !std::isnan(x)) {
        const double f = std::clamp(x / width, 0.0, 1.0);
        const uint64_t span = range.upper > range.lower ? range.upper - range.lower : 0;
        hz = range.lower + static_cast<uint64_t>(f * static_cast<double>(span));
    }
    return band ? band->snapped(hz) : hz;
}

// Converts a distance rather than a position, so it is signed and not clamped: -50 on a width of
// 400 over a span of 2000000 is -250000. The negated test also turns away a NaN width.
int64_t RailGeometry::translation(double dx, double width, const HzRange& range) {
    if (!(width > 0) || !std::isfinite(dx)) {
        return 0;
    }
    const uint64_t span = range.upper > range.lower ? range.upper - range.lower : 0;
    return static_cast<int64_t>(std::round(dx / width * static_cast<double>(span)));
}

std::optional<size_t> RailGeometry::clicked(double at, const std::vector<RailMark>& marks, const HzRange& range,
                                        double width) {
    // Built in the order of marks, so the index found is also an index into marks.
    std::vector<double> positions;
    positions.reserve(marks.size());
    for (const RailMark& m : marks) {
        positions.push_back(x(m.hz, range, width));
    }
    return RailTicks::nearest(at, positions, RailTicks::nearestPoints);
}

std::optional<RailStep> RailGesture::moved(double dx, double width, const HzRange& range, const RailContext& now) {
    if (drag_) {
        return step(dx, width, range, false);
    }
    // The threshold applies only until the drag begins; afterwards small distances count too, so
    // the pointer can be brought back to where it started.
    if (std::abs(dx) < dragPoints || !now.visible || !now.captureCentreHz) {
        return std::nullopt;
    }
    const HzRange v = *now.visible;
    const int64_t c = *now.captureCentreHz;
    // The view centre, span, rate and band are fixed for the whole drag; later contexts are not
    // read. The three capture centres start out equal, so no pan is due yet.
    drag_ = Drag{static_cast<int64_t>(v.lower + (v.upper - v.lower) / 2), v.upper - v.lower, now.sampleRate, c, c, c,
                 now.band};
    return step(dx, width, range, false);
}

std::optional<RailStep> RailGesture::ended(double dx, double width, const HzRange& range) {
    if (!drag_) {
        return std::nullopt;
    }
    // The step works on the held drag, so the reset has to come after it.
    RailStep last = step(dx, width, range, true);
    drag_.reset();
    return last;
}

RailStep RailGesture::step(double dx, double width, const HzRange& range, bool ended) {
    Drag& d = *drag_;
    // The view centre in the drag is never moved, so dx has to be the whole distance since the
    // start, not the change since the last call.
    const int64_t by = RailGeometry::translation(dx, width, range);
    const ViewWindow::Drag moved = ViewWindow::dragged(d.viewCentre, by, d.spanHz, d.pushed, d.sampleRate, d.band);
    d.pushed = moved.captureCentreHz;
    RailStep s{moved.viewCentreHz, std::nullopt, ended};
    // While the capture is away from its start, every step carries the pan. A return to the start
    // is sent once, because the last sent centre still differs: centres 100, 110, 100, 100 send
    // nothing, 110, 100, nothing.
    if (d.pushed != d.startCapture || d.pushed != d.sent) {
        s.panTo = d.pushed;
        d.sent = d.pushed;
    }
    return s;
}

// A single step that neither reads nor changes a drag, so it is marked as ended at once.
std::optional<RailStep> RailGesture::adjusted(bool up, const RailContext& now) {
    if (!now.visible || !now.captureCentreHz) {
        return std::nullopt;
    }
    const HzRange v = *now.visible;
    const int64_t c = *now.captureCentreHz;
    const ViewWindow::Drag moved = ViewWindow::stepped(static_cast<int64_t>(v.lower + (v.upper - v.lower) / 2), up,
                                                       v.upper - v.lower, c, now.sampleRate, now.band);
    RailStep s{moved.viewCentreHz, std::nullopt, true};
    if (moved.captureCentreHz != c) {
        s.panTo = moved.captureCentreHz;
    }
    return s;
}

std::string RailBar::title(const std::optional<Band>& band, std::optional<uint64_t> displayHz) {
    if (band) {
        return band->name;
    }
    return displayHz ? BookmarkNaming::frequencyWords(*displayHz) : "No band";
}

RailBar::Neighbour RailBar::neighbour(const Band& band, Side side, const HzRange& from) {
    // Stops at 0, since the unsigned difference would wrap if the band overlaps the range.
    const auto less = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    Neighbour n;
    n.near = Bands::abut(from.lower, from.upper, band);
    // The edge facing the current range: the lower one of a band above, the upper one of a band
    // below.
    n.edgeHz = side == Side::above ? band.minHz : band.maxHz;
    // The gap between the two: a range ending at 148 MHz and a band above starting at 150 MHz are
    // 2 MHz apart.
    const uint64_t distance = side == Side::above ? less(band.minHz, from.upper) : less(from.lower, band.maxHz);
    const std::string word = side == Side::above ? "above" : "below";
    n.label = n.near ? band.name : FrequencyEntry::fieldParts(n.edgeHz).major;
    n.help = n.near ? band.name + ", " + word + " this band"
                    : band.name + ", " + BookmarkNaming::frequencyWords(distance) + " " + word + " this band";
    return n;
}

// Without a visible range there is no span to name, so only the action is given.
std::string RailBar::zoomHelp(bool in, const std::optional<HzRange>& visible) {
    const std::string head = in ? "Zoom in" : "Zoom out";
    if (!visible) {
        return head;
    }
    return head + ": " + ViewWindow::spanWords(visible->upper - visible->lower) + " across now";
}

} // namespace corvane::app
