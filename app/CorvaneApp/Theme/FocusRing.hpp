#pragma once

#include <QRectF>

class QPainter;
class QStyle;
class QWidget;

namespace corvane::app {

// The one focus indication of the app: a ring in the accent just inside the focused control's edge,
// shown once the focus has moved by the keyboard (Tab, an arrow, a shortcut), as a sighted keyboard
// user needs it; a click gives none. A text field draws it as its frame through the style; every other
// control, painted or Qt's own, has it painted over what it paints, following the focus.
void paintFocusRing(QPainter& painter, const QRectF& bounds);

// The style the app runs in: Fusion, with a focused field's frame and an item view's current item in
// the ring, and no focus mark of Fusion's own beside the ring.
QStyle* themeStyle();

// Follows the application's focus from now on; once per program (Theme::applyTo calls it).
void installFocusRing();

// The ring of control goes round outline instead: a frameless field inside its rounded frame.
void focusRingAround(QWidget* control, QWidget* outline);

// Where the ring shows now; nullptr when it shows nowhere.
QWidget* focusRingShownOn();

} // namespace corvane::app
