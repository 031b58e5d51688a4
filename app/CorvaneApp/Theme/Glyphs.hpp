#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace corvane::app {

// The symbols the views name, drawn as paths at the size of the font the look gives them.
enum class Glyph {
    chevronUp,
    chevronDown,
    chevronRight,
    speakerSlash,
    speakerWave,
    plus,
    magnifier,
    waveform,
    stopFill,
    listBullet,
    sortArrows,
    textFormat,
    // A window outline with its right-hand pane marked off: the inspector's column.
    sidebarRight,
};

// Draws the glyph centred in box, its height the font's pixel size.
void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QFont& font, const QColor& ink);

} // namespace corvane::app
