#include "Display/SpectrumView.hpp"

#include "Display/ChartCatcher.hpp"
#include "Display/ChartGestures.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/SpectrumChips.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr int chipInset = 8;
constexpr int edgeInset = 8;

// A label placed by one of its corners: anchor (0, 0) top-left … (1, 1) bottom-right. Labels are
// placed by rank: those of rank 0 stay where they are asked for; each later one gives way to those
// placed before it, leftwards along its line.
struct Label {
    QString text;
    QPointF at;
    QPointF anchor;
    const QFont* font;
    QColor ink;
    int rank = 0;
    QRectF box = {};
    bool shown = true;
};

// The plate of ground colour under a label's text.
QRectF plateOf(const QRectF& box) {
    return box.adjusted(-2, -1, 2, 1);
}

// Every label's box, none over another nor over the chip: rank by rank, each shifted left of whatever
// placed label it would cover, and left out when that takes it off the chart. The chip takes its
// place after the corner values, so those stay where they are asked for on a narrow chart.
void placeLabels(std::vector<Label>& labels, const QRectF& chip) {
    std::vector<QRectF> taken;
    for (const int rank : {0, 1, 2}) {
        if (rank == 1) {
            taken.push_back(chip);
        }
        for (Label& l : labels) {
            if (l.rank != rank) {
                continue;
            }
            const QFontMetricsF m(*l.font);
            const QSizeF size(m.horizontalAdvance(l.text), m.height());
            l.box = QRectF(l.at - QPointF(l.anchor.x() * size.width(), l.anchor.y() * size.height()), size);
            for (size_t tries = 0; l.shown && tries <= taken.size(); ++tries) {
                const auto over = std::find_if(taken.begin(), taken.end(),
                                               [&](const QRectF& t) { return t.intersects(plateOf(l.box)); });
                if (over == taken.end()) {
                    break;
                }
                l.box.moveRight(over->left() - 2 - 2);
                l.shown = plateOf(l.box).left() >= 0;
            }
            if (l.shown) {
                taken.push_back(plateOf(l.box));
            }
        }
    }
}

void drawLabels(QPainter& p, const std::vector<Label>& labels) {
    for (const Label& l : labels) {
        if (!l.shown) {
            continue;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::ground());
        p.drawRoundedRect(plateOf(l.box), 2, 2);
        p.setFont(*l.font);
        p.setPen(l.ink);
        p.drawText(l.box, Qt::AlignLeft | Qt::AlignTop, l.text);
    }
}

QPolygonF polygonOf(const std::vector<TracePoint>& points) {
    QPolygonF out;
    out.reserve(static_cast<qsizetype>(points.size()));
    for (const TracePoint& t : points) {
        out.append(QPointF(t.x, t.y));
    }
    return out;
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

SpectrumView::SpectrumView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), tunedBand_(new TunedBand(this)), pointerOverlay_(new PointerOverlay(this)),
      catcher_(new ChartCatcher(this)), chip_(new MaxHoldChip(session, this)), edge_(new EdgeMarker(this)) {
    setObjectName(QStringLiteral("SpectrumView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    edge_->hide();
    chip_->move(chipInset, chipInset);
    chip_->raise();
    connect(edge_, &QAbstractButton::clicked, this, [this] { session_.showTuned(); });
    ChartGestures::attach(
        catcher_->mouse(), session_, [this] { return columns(); },
        [this](std::optional<ChartPoint> p) { pointer_ = p; });
    connect(session_.fields().spectrum.get(), &SpectrumFeed::changed, this, [this](unsigned changes) {
        if (changes & (SpectrumFeed::latestChanged | SpectrumFeed::holdChanged | SpectrumFeed::floorChanged)) {
            update();
        }
        // The badge's level follows the rows only while the badge shows.
        if (pointerOverlay_->badge()) {
            pointerOverlay_->setBadge(ChartGestures::badge(session_, pointer_, width()));
        }
    });
    connect(&session_, &AppSession::changed, this, [this](FieldSet) {
        refresh();
        update();
    });
    refresh();
}

std::optional<Columns> SpectrumView::columns() const {
    return ChartGestures::columns(session_, width());
}

void SpectrumView::refresh() {
    const auto cols = columns();
    tunedBand_->setEdges(cols ? ChartGestures::tunedBand(session_, *cols) : std::nullopt);
    const auto pointerHz = session_.fields().pointerHz;
    pointerOverlay_->setLineX(cols && pointerHz ? std::optional(cols->x(static_cast<double>(*pointerHz)))
                                                : std::nullopt);
    pointerOverlay_->setBadge(ChartGestures::badge(session_, pointer_, width()));
    placeEdgeMarker();
}

void SpectrumView::placeEdgeMarker() {
    const auto tuned = session_.tunedHz();
    const auto range = session_.visibleRange();
    const auto words = session_.edgeMarkerWords();
    const bool below = tuned && range && *tuned < range->lower;
    const bool above = tuned && range && *tuned > range->upper;
    if (!words || !(below || above)) {
        // Its work done, the marker goes; the focus stays in the chart, not on what follows it.
        if (edge_->hasFocus()) {
            chip_->takeFocus();
        }
        edge_->hide();
        return;
    }
    edge_->setWords(*words);
    const QSize size = edge_->sizeHint();
    const int x = below ? edgeInset : width() - edgeInset - size.width();
    edge_->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    edge_->show();
    edge_->raise();
}

void SpectrumView::resizeEvent(QResizeEvent*) {
    const QRect all = rect();
    tunedBand_->setGeometry(all);
    pointerOverlay_->setGeometry(all);
    catcher_->setGeometry(all);
    chip_->raise();
    refresh();
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    p.fillRect(rect(), Theme::ground());
    const SpectrumFeed& feed = *session_.fields().spectrum;
    const float floorDB = feed.heldFloor.floorDB;
    const bool floorKnown = !std::isnan(floorDB);

    // The grid's half-point lines as thin rectangles: the same ink, at a third of a stroke's cost.
    QColor gridInk = Theme::border();
    gridInk.setAlphaF(0.6f);
    constexpr double half = 0.25;
    for (int k = 1; k <= 9; ++k) {
        p.fillRect(QRectF(w * k / 10 - half, 0, 2 * half, h), gridInk);
    }
    for (double y : gridRows(floorKnown, h)) {
        p.fillRect(QRectF(0, y - half, w, 2 * half), gridInk);
    }

    std::vector<Label> labels;
    if (floorKnown) {
        for (int m : {10, 30, 50}) {
            const double y = h * (1.0 - static_cast<double>(static_cast<float>(m + 10) / 80.0f));
            labels.push_back({QStringLiteral("+%1").arg(m),
                              {6, y + 2},
                              {0, 0},
                              &Theme::Font::columnHead(),
                              Theme::inkFaintest(),
                              2});
        }
        QPen dashed(Theme::borderStrong(), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dashed.setDashPattern({4, 3});
        dashed.setMiterLimit(10);
        p.setPen(dashed);
        p.drawLine(QPointF(0, 0.875 * h), QPointF(w, 0.875 * h));
        labels.push_back({text(floorLabel(floorDB)),
                          {w - 8, 0.875 * h - 2},
                          {1, 1},
                          &Theme::Font::valueSmall(),
                          Theme::inkFaint(),
                          1});
    }

    const auto capture = session_.capture();
    const auto range = session_.visibleRange();
    if (capture && range && capture->sample_rate() != 0 && !feed.latest.empty()) {
        const SpectrumScale scale = SpectrumScale::around(floorDB, feed.latest);
        const Columns cols{*range, capture->center_hz(), capture->sample_rate(),
                           static_cast<int64_t>(feed.latest.size()), w};
        p.setBrush(Qt::NoBrush);
        if (session_.fields().maxHold && feed.hold.levelsDB.size() == feed.latest.size()) {
            buildTrace(feed.hold.levelsDB, cols, h, scale, hold_);
            QColor holdInk = Theme::good();
            holdInk.setAlphaF(0.5f);
            p.setPen(QPen(holdInk, 1));
            p.drawPolyline(polygonOf(hold_));
        }
        buildTrace(feed.latest, cols, h, scale, live_);
        p.setPen(QPen(Theme::ink(), 1.15));
        // Wider than a pixel, one polyline goes through the stroker's joined outline, which costs
        // some 10 ms at 1280 columns; its segments one by one cost well under one.
        segments_.clear();
        for (size_t i = 1; i < live_.size(); ++i) {
            segments_.append(QLineF(live_[i - 1].x, live_[i - 1].y, live_[i].x, live_[i].y));
        }
        p.drawLines(segments_);
        labels.push_back({text(scaleNumber(scale.topDB) + " dBFS"), {w - 8, 6}, {1, 0}, &Theme::Font::valueSmall(),
                          Theme::inkFaint()});
        labels.push_back({text(scaleNumber(scale.bottomDB)), {w - 8, h - 5}, {1, 1}, &Theme::Font::valueSmall(),
                          Theme::inkFaint()});
    }
    placeLabels(labels, QRectF(chip_->geometry()));
    drawLabels(p, labels);
    drawnLabels_.clear();
    for (const Label& l : labels) {
        if (l.shown) {
            drawnLabels_.push_back({l.text, plateOf(l.box)});
        }
    }
}

} // namespace corvane::app
