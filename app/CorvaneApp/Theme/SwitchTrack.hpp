#pragma once

#include <QRectF>
#include <QSize>

class QPainter;

namespace corvane::app {

// The small on/off switch tinted for recording: a capsule with its knob at the right when on.
// Painted by whoever holds the position, so no widget keeps a checked state of its own.
struct SwitchTrack {
    static QSize size() { return {32, 18}; }
    static void paint(QPainter& painter, const QRectF& box, bool on, bool enabled);
};

} // namespace corvane::app
