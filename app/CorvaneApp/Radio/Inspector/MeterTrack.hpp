#pragma once

#include "CorvaneClient/Readings/MeterGeometry.hpp"

#include <QColor>
#include <QRectF>

class QPainter;

namespace corvane::app {

// Draws a meter track into rect's width, 10 points high from rect's top: the bar, its fill, the ticks
// and the needle in needleInk. Keeps no state; the reading row calls it on each paint.
void paintMeterTrack(QPainter& p, const QRectF& rect, const MeterSpec& spec, const QColor& needleInk);

} // namespace corvane::app
