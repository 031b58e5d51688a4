/*
 * Paints and sizes the rail's buttons: one that changes to a neighbouring band and one that shows
 * a minus or a plus. The neighbour button holds the band and words last given to setBand, and its
 * click handler reads them when pressed. The zoom button has only a look here; what a click does
 * is up to whoever connects to its signal.
 */
#include "Radio/RailButtons.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::app {

namespace {

// Both sizeHint and paintEvent count with these two, so the room asked for matches what is drawn.
constexpr double arrowSide = 6;
constexpr double arrowGap = 4;

// A filled triangle pointing left or right, its box arrowSide square, centred on y.
void arrow(QPainter& p, double x, double y, bool right) {
    // The tip reaches only 0.8 of the side: pointing right from x 0 at y 10, the corners are (0,
    // 7), (4.8, 10) and (0, 13).
    QPainterPath path;
    if (right) {
        path.moveTo(x, y - arrowSide / 2);
        path.lineTo(x + arrowSide * 0.8, y);
        path.lineTo(x, y + arrowSide / 2);
    } else {
        path.moveTo(x + arrowSide * 0.8, y - arrowSide / 2);
        path.lineTo(x, y);
        path.lineTo(x + arrowSide * 0.8, y + arrowSide / 2);
    }
    path.closeSubpath();
    p.fillPath(path, Theme::inkFaint());
}

} // namespace

NeighbourButton::NeighbourButton(AppSession& session, RailBar::Side side, QWidget* parent)
    : QAbstractButton(parent), session_(session), side_(side) {
    setObjectName(side == RailBar::Side::below ? QStringLiteral("rail.below") : QStringLiteral("rail.above"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Connected once for the button's life; a later setBand changes what the click does without a
    // new connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (band_) {
            session_.startSelect(*band_, words_.edgeHz);
        }
    });
    hide();
}

// A null band or an empty range clears the stored band and hides the button. Otherwise the band is
// copied, so the caller's pointer need not outlive the call.
void NeighbourButton::setBand(const Band* band, const std::optional<HzRange>& from) {
    if (!band || !from) {
        band_.reset();
        hide();
        return;
    }
    const auto words = RailBar::neighbour(*band, side_, *from);
    // Both are compared, because the same band can get other words when the range moves.
    if (band_ == *band && words == words_) {
        show();
        return;
    }
    band_ = *band;
    words_ = words;
    setText(QString::fromStdString(words_.label));
    // The band's name comes from the plan file: plain text in the tooltip too.
    const QString help = QString::fromStdString(words_.help);
    setPlainTip(this, help);
    keepAccessibleName(this, help);
    updateGeometry();
    update();
    show();
}

// Rounded up so the text is not cut: a label 40.3 wide needs 40.3 + 4 + 6 = 50.3 and asks for 51.
QSize NeighbourButton::sizeHint() const {
    const QFontMetricsF m(Theme::Font::value());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text()) + arrowGap + arrowSide)),
            static_cast<int>(std::ceil(m.height()))};
}

void NeighbourButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    const bool below = side_ == RailBar::Side::below;
    // On the below side the arrow stands at 0 and the text starts at 10. On the above side, in a
    // width of 51, the text starts at 0 and the arrow at 45.
    const double textX = below ? arrowSide + arrowGap : 0;
    arrow(p, below ? 0 : width() - arrowSide, mid, !below);
    p.setFont(Theme::Font::value());
    p.setPen(Theme::inkFaint());
    p.drawText(QRectF(textX, 0, width() - arrowSide - arrowGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ZoomButton::ZoomButton(bool in, QWidget* parent) : QAbstractButton(parent), in_(in) {
    setObjectName(in ? QStringLiteral("rail.zoom.in") : QStringLiteral("rail.zoom.out"));
    setFixedSize(22, 20);
    setFocusPolicy(Qt::TabFocus);
}

void ZoomButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Theme::raised());
    // The half-pixel inset keeps the whole stroke inside the widget: 22 × 20 gives a path of 21 ×
    // 19.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The glyph drawn as strokes the size of a 10 pt semibold minus or plus.
    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(Theme::inkTertiary(), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    // The plus is the minus with a second stroke; around the centre (11, 10) they run from 7 to 15
    // across and 6 to 14 down.
    if (in_) {
        p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
    }
}

} // namespace corvane::app
