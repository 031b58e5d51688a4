#pragma once

#include "CorvaneClient/Control/ControlRecords.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"

#include <QString>

#include <map>
#include <string>

class QWidget;

namespace corvane::app {

class CorvaneApp;

// What a driver asks the window: the view state in the words the views show, the regions of the main
// window, and the numbers that name a window to the window system.
namespace ControlState {

ControlViewState gather(CorvaneApp& app);

// The objectName of the widget that draws each region; the window region is the window itself.
QString regionWidget(ShotRegion region);
// Each region whose widget is on screen, from mapTo(window), in logical pixels from its top-left.
std::map<ShotRegion, ShotRegions::Rect> regions(QWidget& window);

// The text a widget shows (a label's, a line's or a text field's, a button's without its "&", a combo's
// current item, a spin box's).
std::string textOf(QWidget* widget);
// The settings window while it is open, else null.
QWidget* settingsWindow();

// winId() where the platform has native windows (xcb), else 0.
int64_t windowNumber(QWidget& window);
double scale(QWidget& window);

} // namespace ControlState

} // namespace corvane::app
