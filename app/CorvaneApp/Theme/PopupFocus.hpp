#pragma once

class QWidget;

namespace corvane::app {

// A popup takes the keyboard from the window it opens over, and Qt tells that window's focus-out
// to the bus as a change of its active state; the bridge reads the window as still active (Qt's
// active window does not change under a popup) and sends it as the frame activated. Orca then says
// the frame after the popup's focused control, and the person no longer knows the popup is open.
// While `popup` lives, that focus-out is not sent: nothing else in the window follows it, and the
// window's own focus widget is given back by Qt when the popup closes.
void keepWindowQuietUnder(QWidget* popup);

} // namespace corvane::app
