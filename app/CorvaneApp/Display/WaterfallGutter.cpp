/*
 * Paints the time scale beside the waterfall, with a bar at the left edge along the rows that
 * belong to kept recordings. Everything is worked out anew in each paint from the session and its
 * feed; the connections only ask for repaints. Labels and bars share one rule: above a display
 * scale of 1 a row is one device pixel, otherwise one point, so both must use the same scale to
 * stay in line.
 */
#include "Display/WaterfallGutter.hpp"

#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr double trailing = 8;
constexpr double barWidth = 3;

// Pixels per point of what is painted on: a grab into an image of ratio 2 is a display of scale 2.
double scaleOf(QPainter& p, const QWidget& widget) {
    if (QPaintEngine* engine = p.paintEngine(); engine && engine->paintDevice()) {
        return engine->paintDevice()->devicePixelRatioF();
    }
    return widget.devicePixelRatioF();
}

} // namespace

WaterfallGutter::WaterfallGutter(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("WaterfallGutter"));
    // Qt clears nothing before the paint, so paintEvent() has to fill the whole widget, even
    // without a capture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(session_.fields().spectrum.get(), &SpectrumFeed::changed, this, [this](unsigned changes) {
        if (changes & SpectrumFeed::rowsChanged) {
            update();
        }
    });
    connect(&session_, &AppSession::changed, this, [this](FieldSet fields) {
        // If paintEvent() comes to depend on another session field, add it here, or the gutter
        // goes stale.
        if (fields.intersects({Field::state, Field::heldCapture, Field::heldChannel, Field::manifests,
                               Field::recordSwitchPending})) {
            update();
        }
    });
}

double WaterfallGutter::spacing(double displayScale) {
    // In points: at scale 2 the same rows take half the height, so the labels move twice as close.
    return displayScale <= 1 ? tenSecondsOfPixels : tenSecondsOfPixels / displayScale;
}

int WaterfallGutter::labelCount(double height, double displayScale) {
    const double s = spacing(displayScale);
    // Cut to whole spacings: a height of 350 with 100 between labels gives 3.
    return s > 0 ? static_cast<int>(height / s) : 0;
}

void WaterfallGutter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
    if (!session_.capture()) {
        return;
    }
    const double displayScale = scaleOf(p, *this);
    const double h = height();

    // The kept-recording bars, under the labels.
    const SpectrumFeed& feed = *session_.fields().spectrum;
    if (feed.rows > 0) {
        const auto parts = session_.keptParts();
        if (!parts.empty()) {
            const double scale = displayScale <= 1 ? 1 : displayScale;
            for (const RowAges& run : feed.waterfall.clipped.keptRuns(parts)) {
                const double y0 = static_cast<double>(run.first) / scale;
                // Row ages become points and stop at the bottom: rows 100 to 5000 at scale 2 and a
                // height of 400 run from 50 to 400. A run that starts below the bottom is skipped.
                const double y1 = std::min(static_cast<double>(run.end) / scale, h);
                if (y0 < h && y0 < y1) {
                    p.fillRect(QRectF(0, y0, barWidth, y1 - y0), Theme::accentRec());
                }
            }
        }
    }

    p.setFont(Theme::Font::valueSmall());
    p.setPen(Theme::inkFaint());
    const QFontMetricsF m(Theme::Font::valueSmall());
    const auto label = [&](const QString& text, double top) {
        const double w = m.horizontalAdvance(text);
        // The text ends 8 points from the right edge: 30 wide in a gutter of 60, it runs from 22
        // to 52.
        p.drawText(QRectF(width() - trailing - w, top, w, m.height()), Qt::AlignRight | Qt::AlignTop, text);
    };
    label(QStringLiteral("now"), 4);
    const double s = spacing(displayScale);
    const int count = labelCount(h, displayScale);
    for (int k = 1; k <= count; ++k) {
        // Starts at 1, as "now" stands for zero. With a spacing of 100, k = 2 writes 20 s with its
        // top at 194, 6 above its mark.
        label(QStringLiteral("\u2212%1 s").arg(10 * k), s * k - 6);
    }
}

} // namespace corvane::app
