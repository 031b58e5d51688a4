/*
 * Draws the inspector button and turns clicks, presses and accessibility actions into
 * session.toggleInspector(). The button keeps no state of its own: the session's inspectorShown
 * field is the truth, and the watch calls follow() when it changes, which renews the tip and
 * repaints. A toggle made elsewhere therefore shows here in the same way as a click.
 */
#include "Radio/InspectorToggle.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/Theme.hpp"

#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace corvane::app {

namespace {

constexpr int togglePadX = 8;
constexpr int togglePadY = 6;

// The glyph's box: as high as the toolbar glyph font and a pixel, so the tile is as high as the
// toolbar's other items; the window it draws is wider than high.
QSizeF glyphBox() {
    const double side = QFontInfo(Theme::Font::toolbarGlyph()).pixelSize() + 1;
    // The width is rounded up to whole pixels. With a 16 px font the side is 17 and the width
    // 22.1, so 23.
    return {std::ceil(side * 1.3), side};
}

} // namespace

InspectorToggle::InspectorToggle(AppSession& session, QWidget* parent)
    : FadingItem(parent), session_(session), watch_(session, {Field::inspectorShown}, [this] { follow(); }) {
    // These callbacks hold a reference to the session, as session_ does, so the session must
    // outlive the button.
    pressableGroup(this, QStringLiteral("toolbar.inspector"), [&session] { session.toggleInspector(); });
    // Its state is whether the inspector shows: a check box, each flip told.
    toggleable(
        this, [&session] { return session.fields().inspectorShown; },
        [&session] { session.toggleInspector(); });
    setAccessibleName(QStringLiteral("Inspector"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    // Sets the first tip and state without waiting for a change of the field.
    follow();
}

QSize InspectorToggle::sizeHint() const {
    const QSizeF box = glyphBox();
    // Padding counts on both sides: a 23 by 17 box makes a 39 by 29 tile. paintEvent() takes the
    // same padding off again to place the glyph.
    return {static_cast<int>(std::ceil(box.width())) + 2 * togglePadX,
            static_cast<int>(std::ceil(box.height())) + 2 * togglePadY};
}

void InspectorToggle::follow() {
    const QString help = session_.fields().inspectorShown ? QStringLiteral("Hide Inspector (Ctrl+Alt+I)")
                                                          : QStringLiteral("Show Inspector (Ctrl+Alt+I)");
    setPlainTip(this, help);
    tellChanges(this);
    update();
}

void InspectorToggle::paintEvent(QPaintEvent*) {
    if (opacity() <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::border());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const QColor& ink = session_.fields().inspectorShown ? Theme::inkSecondary() : Theme::inkMuted();
    drawGlyph(p, Glyph::sidebarRight,
              QRectF(rect()).adjusted(togglePadX, togglePadY, -togglePadX, -togglePadY),
              Theme::Font::toolbarGlyph(), ink);
}

void InspectorToggle::mousePressEvent(QMouseEvent* event) {
    // Accepting the left press makes this widget the one that gets the release; other buttons are
    // ignored and pass on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void InspectorToggle::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only inside the tile, so dragging off before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        session_.toggleInspector();
    }
}

} // namespace corvane::app
