/*
 * Draws a horizontal frequency rail with its capture, visible window, marks and tuned position,
 * and turns mouse and accessibility input into session calls that tune, pan or move the view. The
 * session's changed signal leads to follow(), which refreshes the cached ticks_ when their
 * sources, range or band differ and then asks for a repaint. Painting, clicks and tooltips read
 * the marks from that cache, and a mark's index points into the lists stored beside it, so marks
 * and lists are replaced together. The thumb and mark objects are Qt children of the rail and call
 * back into it through a reference.
 */
#include "Radio/BandRail.hpp"

#include "CorvaneClient/Text/Frequency.hpp"
#include "Radio/RailAccessible.hpp"
#include "Session/AppSession.hpp"
#include "Theme/PlainTip.hpp"
#include "Theme/Theme.hpp"

#include <QAccessible>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::app {

namespace {

constexpr int railHeight = 36;

// The fields the rail draws from; the marks are computed again only when a mark's source changes.
const FieldSet drawn{Field::state,       Field::heldCapture,  Field::heldChannel, Field::selectedBandID,
                     Field::viewSpanHz,  Field::viewCentreHz, Field::viewTunedHz, Field::panCentre,
                     Field::sweep,       Field::bookmarks,    Field::requestedHz};

// The kind goes in front so that a bookmark and a sweep hit with the same identity get different
// keys. follow() uses the key to match existing items to new marks.
std::string markKey(const RailMark& m) {
    return std::to_string(static_cast<int>(m.kind)) + ":" + m.identity;
}

QRectF rectOf(const RailBox& b) {
    return {b.x, b.y, b.width, b.height};
}

// Hits exist only once the sweep has an outcome and that outcome is Found; every other state gives
// an empty list.
std::vector<SweepHit> sweepHits(const AppSession& session) {
    const auto& sweep = session.fields().sweep;
    if (!sweep || !sweep->outcome) {
        return {};
    }
    if (const auto* found = std::get_if<SweepOutcome::Found>(&sweep->outcome->value)) {
        return found->result.hits;
    }
    return {};
}

void fillRounded(QPainter& p, const RailBox& b, double radius, const QColor& fill, const QColor& outline) {
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel outline inside the box: a box from 10 to 30 is
    // stroked along 10.5 and 29.5, which covers 10 to 30 exactly.
    p.drawRoundedRect(rectOf(b).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// pointing is -1 or 1 and mirrors the shape. The points lie outward from x, so the right-hand
// chevron at x = w runs from w + 2 to w + 5, beyond the end of the track.
void chevron(QPainter& p, double x, int pointing) {
    QPainterPath path;
    path.moveTo(x + 2 * pointing, 10);
    path.lineTo(x + 5 * pointing, 13);
    path.lineTo(x + 2 * pointing, 16);
    p.setPen(QPen(Theme::inkFaint(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

RailMarkItem::RailMarkItem(BandRail& rail, QObject* parent) : QObject(parent), rail_(rail) {}

void RailMarkItem::setMark(const RailMark& mark, const RailBox& box) {
    // The comparison has to come before mark_ is overwritten. A reused item whose identifier is
    // unchanged keeps its object name.
    if (mark.identifier != mark_.identifier) {
        setObjectName(QString::fromStdString(mark.identifier));
    }
    mark_ = mark;
    box_ = box;
}

QString RailMarkItem::help() const {
    return QString::fromStdString(mark_.help);
}

void RailMarkItem::press() {
    rail_.press(mark_);
}

RailThumbItem::RailThumbItem(BandRail& rail, QObject* parent) : QObject(parent), rail_(rail) {
    setObjectName(QStringLiteral("rail.thumb"));
}

QString RailThumbItem::value() const {
    const auto visible = rail_.session().visibleRange();
    return visible ? QString::fromStdString(ViewWindow::valueWords(*visible)) : QString();
}

void RailThumbItem::adjust(bool up) {
    rail_.adjust(up);
}

double RailThumbItem::centreHz() const {
    const auto visible = rail_.session().visibleRange();
    return visible ? static_cast<double>(visible->lower + (visible->upper - visible->lower) / 2) : 0;
}

// Without a range both ends are 0, which moveTo() recognises because upper is then not above
// lower.
std::pair<double, double> RailThumbItem::bounds() const {
    const auto range = rail_.range();
    return range ? std::pair{static_cast<double>(range->lower), static_cast<double>(range->upper)}
                 : std::pair{0.0, 0.0};
}

// The smaller of the view span and the sample rate sets the step, so a view wider than the capture
// steps by a tenth of the capture: a 20 MHz view at 10 MHz sample rate gives 1 MHz. The result is
// 0 when either is absent.
double RailThumbItem::stepHz() const {
    const auto visible = rail_.session().visibleRange();
    const auto cap = rail_.session().capture();
    if (!visible || !cap) {
        return 0;
    }
    // A tenth of the span, as one increase moves it.
    return static_cast<double>(std::min<uint64_t>(visible->upper - visible->lower, cap->sample_rate()) / 10);
}

void RailThumbItem::moveTo(double centreHz) {
    const auto [lower, upper] = bounds();
    // Besides rejecting a missing range, this keeps std::clamp within its precondition that the
    // lower bound is not above the upper.
    if (upper > lower) {
        rail_.moveViewTo(static_cast<int64_t>(std::llround(std::clamp(centreHz, lower, upper))));
    }
}

BandRail::BandRail(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), thumb_(new RailThumbItem(*this, this)) {
    setObjectName(QStringLiteral("rail.track"));
    RailAccessible::install();
    setFixedHeight(railHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
    setAttribute(Qt::WA_Hover);
    // Only bookmarks and sweep are passed on as changed sources; follow() detects a new range or
    // band by comparing them itself. Passing this as context ends the connection when the rail is
    // destroyed.
    connect(&session_, &AppSession::changed, this, [this](FieldSet fields) {
        if (fields.intersects(drawn)) {
            follow(fields.contains(Field::bookmarks) || fields.contains(Field::sweep));
        }
    });
    // Fills the marks from the session's present state, since no signal has arrived yet. It needs
    // thumb_, which the initialiser list has already created.
    follow(true);
}

BandRail::~BandRail() = default;

std::optional<HzRange> BandRail::range() const {
    return session_.railRange();
}

std::vector<RailMarkItem*> BandRail::markItems() const {
    return order_;
}

// Brings the rail up to date with the session. Tuning or panning within the same range and band
// takes the short path, which leaves the marks alone and only reports the centre and repaints.
void BandRail::follow(bool sourcesChanged) {
    const auto r = range();
    const auto b = session_.band();
    const std::optional<std::string> bandID = b ? std::optional(b->id()) : std::nullopt;
    if (!sourcesChanged && r == ticksRange_ && bandID == ticksBand_) {
        tellCentre();
        update();
        return;
    }
    ticksBand_ = bandID;
    RailTicksFound found;
    if (r) {
        found = RailGeometry::ticks(*r, b ? &*b : nullptr, session_.fields().bands, sweepHits(session_),
                                    session_.fields().bookmarks.list());
    }
    // The range counts even when the marks are equal, because their boxes depend on it. If neither
    // differs, the existing items stay untouched.
    const bool marksChanged = found != ticks_ || r != ticksRange_;
    if (marksChanged) {
        ticks_ = std::move(found);
        ticksRange_ = r;
        // Items are reused by key, so an object that stands for a surviving mark outlives the
        // rebuild. Each match is taken out of items_, and what remains there belongs to vanished
        // marks. With old marks A and B and new marks B and C, B is kept, C is created and A is
        // deleted.
        std::map<std::string, RailMarkItem*> kept;
        order_.clear();
        const double w = railWidth();
        for (const RailMark& m : ticks_.marks) {
            const std::string key = markKey(m);
            RailMarkItem* item = nullptr;
            if (auto it = items_.find(key); it != items_.end()) {
                item = it->second;
                items_.erase(it);
            } else {
                item = new RailMarkItem(*this, this);
                ++marksMade_;
            }
            item->setMark(m, RailGeometry::markBox(RailGeometry::x(m.hz, *r, w), m.kind));
            kept.emplace(key, item);
            order_.push_back(item);
        }
        // By now order_ holds only current items, so deleting the leftovers leaves no dangling
        // pointer in it.
        for (auto& [key, item] : items_) {
            delete item;
        }
        items_ = std::move(kept);
    }
    tellCentre();
    update();
}

void BandRail::tellCentre() {
    // The view's centre moves only when a person tunes or pans: each new one is told.
    const double centre = thumb_->centreHz();
    // The first call only records the centre, so building the rail announces nothing. The event
    // carries megahertz: 98500000 Hz is told as 98.5.
    if (toldCentre_ && *toldCentre_ != centre) {
        QAccessibleValueChangeEvent event(thumb_, centre / 1e6);
        QAccessible::updateAccessibility(&event);
    }
    toldCentre_ = centre;
}

// Marks store frequencies and not pixels, so a new width needs only new boxes; ticks_ stays valid.
void BandRail::resizeEvent(QResizeEvent*) {
    if (const auto r = range()) {
        for (RailMarkItem* item : order_) {
            item->setMark(item->mark(),
                          RailGeometry::markBox(RailGeometry::x(item->mark().hz, *r, railWidth()), item->mark().kind));
        }
    }
}

// Gathers what the gesture and view calculations need. captureCentreHz stays unset without a
// capture, which moveViewTo() checks before using it.
RailContext BandRail::context() const {
    RailContext c;
    c.visible = session_.visibleRange();
    if (const auto cap = session_.capture()) {
        // A pan centre held in the session takes precedence over the centre the capture reports,
        // so a further step starts from the former.
        c.captureCentreHz = session_.fields().panCentre.value_or(static_cast<int64_t>(cap->center_hz()));
        c.sampleRate = cap->sample_rate();
    }
    if (const auto b = session_.band()) {
        c.band = HzRange{b->minHz, b->maxHz};
    }
    return c;
}

void BandRail::apply(const RailStep& step) {
    session_.moveView(step.viewCentreHz);
    if (step.panTo) {
        session_.pan(*step.panTo, step.ended, false);
    }
}

// Acts as one finished step: it logs the move, and passes true where apply() passes step.ended,
// since no later movement belongs to it.
void BandRail::adjust(bool up) {
    const auto step = RailGesture::adjusted(up, context());
    if (!step) {
        return;
    }
    session_.moveView(step->viewCentreHz);
    session_.services().log->log("rail", std::string("view stepped ") + (up ? "up" : "down") + " to centre " +
                                                std::to_string(step->viewCentreHz) + " Hz");
    if (step->panTo) {
        session_.pan(*step->panTo, true, false);
    }
}

// Expresses an absolute target as a drag from the present centre, so ViewWindow::dragged decides
// the outcome. For a view of 100 to 102 MHz and a target of 103 MHz, the centre is 101 MHz and the
// drag is +2 MHz.
void BandRail::moveViewTo(int64_t centreHz) {
    const RailContext now = context();
    if (!now.visible || !now.captureCentreHz) {
        return;
    }
    const HzRange v = *now.visible;
    const auto centre = static_cast<int64_t>(v.lower + (v.upper - v.lower) / 2);
    const ViewWindow::Drag moved = ViewWindow::dragged(centre, centreHz - centre, v.upper - v.lower,
                                                       *now.captureCentreHz, now.sampleRate, now.band);
    RailStep step{moved.viewCentreHz, std::nullopt, true};
    // A pan is requested only if the drag moved the capture centre; otherwise the view alone
    // moves.
    if (moved.captureCentreHz != *now.captureCentreHz) {
        step.panTo = moved.captureCentreHz;
    }
    apply(step);
}

// mark.index refers to bookmarks or hits depending on the kind, so the mark must belong to the
// current ticks_; at() throws on an index past the end. A channel is tuned by its frequency alone.
void BandRail::press(const RailMark& mark) {
    switch (mark.kind) {
    case RailMark::Kind::bookmark:
        session_.tune(ticks_.bookmarks.at(mark.index));
        break;
    case RailMark::Kind::channel:
        session_.tune(mark.hz, false);
        break;
    case RailMark::Kind::hit:
        session_.tune(ticks_.hits.at(mark.index));
        break;
    }
}

void BandRail::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Stored in track coordinates, with the inset removed, to match the origin that
        // paintEvent() sets up.
        pressX_ = event->position().x() - inset;
        gesture_.reset();
    }
}

void BandRail::mouseMoveEvent(QMouseEvent* event) {
    const auto r = range();
    if (!pressX_ || !r || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // The gesture gets the whole distance from the press, not the distance since the last event: a
    // press at 40 followed by moves to 50 and 55 passes 10 and then 15.
    if (const auto step = gesture_.moved(event->position().x() - inset - *pressX_, railWidth(), *r, context())) {
        apply(*step);
    }
}

// Settles what the press meant, in order: the end of a drag, a click on a mark, or a click on the
// bare track, which tunes to the frequency there. Releasing another button leaves the press in
// progress.
void BandRail::mouseReleaseEvent(QMouseEvent* event) {
    const auto r = range();
    if (event->button() != Qt::LeftButton || !pressX_) {
        return;
    }
    const double x = event->position().x() - inset;
    const double dx = x - *pressX_;
    // Cleared before any of the returns below, so that later moves cannot continue a finished
    // press.
    pressX_.reset();
    if (!r) {
        gesture_.reset();
        return;
    }
    if (const auto step = gesture_.ended(dx, railWidth(), *r)) {
        apply(*step);
        return;
    }
    if (const auto picked = RailGeometry::clicked(x, ticks_.marks, *r, railWidth())) {
        press(ticks_.marks[*picked]);
        return;
    }
    const auto b = session_.band();
    session_.tune(RailGeometry::hzAt(x, railWidth(), *r, b ? &*b : nullptr), false);
}

std::optional<QString> BandRail::tipAt(double x) const {
    const auto r = range();
    // Uses the same hit test as a mouse click, so the tip describes the mark that a click at this
    // spot would pick.
    const auto picked = r ? RailGeometry::clicked(x - inset, ticks_.marks, *r, railWidth()) : std::nullopt;
    if (!picked) {
        return std::nullopt;
    }
    // Names come from files and radios: shown as text, never as markup.
    return plainTip(QString::fromStdString(ticks_.marks[*picked].help));
}

bool BandRail::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto tip = tipAt(help->pos().x())) {
            QToolTip::showText(help->globalPos(), *tip, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void BandRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.translate(inset, 0);
    paintRail(p, railWidth());
}

// Paints from back to front with x = 0 at the left end of the track, not of the widget. Without a
// range only the bare line and its end caps appear.
void BandRail::paintRail(QPainter& p, double w) {
    p.setRenderHint(QPainter::Antialiasing);
    const auto r = range();
    p.fillRect(QRectF(0, 12, w, 2), Theme::border());
    p.fillRect(QRectF(-0.5, 8, 1, 10), Theme::borderStrong());
    p.fillRect(QRectF(w - 0.5, 8, 1, 10), Theme::borderStrong());
    if (!r) {
        return;
    }
    if (const auto cap = session_.capture(); cap && cap->sample_rate() != 0) {
        const HzRange c = RailGeometry::captureRange(
            session_.fields().panCentre.value_or(static_cast<int64_t>(cap->center_hz())), cap->sample_rate());
        if (const auto box = RailGeometry::captureMark(c, *r, w)) {
            fillRounded(p, *box, 3, Theme::raised(), Theme::border());
        }
        const auto chevrons = RailGeometry::chevrons(c, *r);
        if (chevrons.left) {
            chevron(p, 0, -1);
        }
        if (chevrons.right) {
            chevron(p, w, 1);
        }
    }
    if (const auto thumb = session_.railThumb()) {
        if (const auto box = RailGeometry::thumb(*thumb, *r, w)) {
            fillRounded(p, *box, 5, Theme::selected(), Theme::borderFocus());
        }
    }
    struct Layer {
        RailMark::Kind kind;
        QColor ink;
        double width;
        double height;
    };
    // Later layers are painted over earlier ones, so a bookmark stays visible where it coincides
    // with a hit or a channel.
    const Layer layers[] = {{RailMark::Kind::channel, Theme::planTick(), 1, 6},
                            {RailMark::Kind::hit, Theme::sweepTick(), 1.5, 8},
                            {RailMark::Kind::bookmark, Theme::good(), 1.5, 8}};
    std::vector<double> xs;
    for (const Layer& layer : layers) {
        xs.clear();
        for (const RailMark& m : ticks_.marks) {
            if (m.kind == layer.kind) {
                xs.push_back(RailGeometry::x(m.hz, *r, w));
            }
        }
        if (xs.empty()) {
            continue;
        }
        std::vector<RailBox> strips = RailGeometry::strips(xs, layer.height);
        // The binary search in covered() needs the strips in ascending order, and the spacing test
        // against last needs the same of xs.
        std::sort(strips.begin(), strips.end(), [](const RailBox& a, const RailBox& b) { return a.x < b.x; });
        std::sort(xs.begin(), xs.end());
        // A tick that a strip covers whole, or that lands on the one just drawn, would paint the
        // same pixels again: with thousands of bookmarks on a short rail most of them are skipped.
        const double half = layer.width / 2;
        // Looks up the last strip starting at or before the tick's left edge less 1, then checks
        // that the tick ends at least 1 before the strip does. For a strip from 10 to 30 and a
        // tick 1.5 wide, a tick at 12 is covered, while one at 11 reaches into the corner and is
        // drawn.
        auto covered = [&](double x) {
            // Clear of the strip's rounded corners (radius 1).
            auto it = std::upper_bound(strips.begin(), strips.end(), x - half - 1,
                                       [](double v, const RailBox& b) { return v < b.x; });
            if (it == strips.begin()) {
                return false;
            }
            --it;
            return x + half + 1 <= it->x + it->width;
        };
        p.setPen(Qt::NoPen);
        // Far enough left that the first tick never counts as too close to a previous one.
        double last = -1e9;
        for (const double x : xs) {
            // Distance is measured from the last tick drawn, not the last one skipped. Of ticks at
            // 5.0, 5.2 and 5.3, the second is dropped and the third is drawn.
            if (x - last < 0.25 || covered(x)) {
                continue;
            }
            last = x;
            p.fillRect(QRectF(x - half, RailGeometry::lineY - layer.height / 2, layer.width, layer.height), layer.ink);
        }
        p.setBrush(layer.ink);
        for (const RailBox& strip : strips) {
            p.drawRoundedRect(rectOf(strip), 1, 1);
        }
    }
    // Painted after the marks so that they cannot hide the tuned position.
    if (const auto tuned = RailGeometry::tunedMarker(session_.displayHz(), *r, w)) {
        p.fillRect(rectOf(*tuned), Theme::accent());
    }
    p.setFont(Theme::Font::valueSmall());
    p.setPen(Theme::inkFaint());
    const QRectF labels(0, 21, w, 14);
    p.drawText(labels, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(Frequency::mhz(r->lower)));
    p.drawText(labels, Qt::AlignRight | Qt::AlignTop, QString::fromStdString(Frequency::mhz(r->upper)));
}

} // namespace corvane::app
