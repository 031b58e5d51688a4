#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

#include <array>

namespace corvane::app {

// The app's one dark look. Every member is made on first read and the same object after; none
// changes. Views take colours and fonts by name from here.
struct Theme {
    static const QColor& ground();
    static const QColor& chrome();
    static const QColor& panel();
    static const QColor& panelHeader();
    static const QColor& raised();
    static const QColor& selected();
    static const QColor& hairline();
    static const QColor& border();
    static const QColor& borderStrong();
    static const QColor& borderFocus();
    static const QColor& ink();
    static const QColor& inkSecondary();
    static const QColor& inkTertiary();
    static const QColor& inkMuted();
    static const QColor& inkFaint();
    static const QColor& inkFaintest();
    static const QColor& inkDisabled();
    static const QColor& accent();
    static const QColor& good();
    static const QColor& recording();
    static const QColor& accentRec();
    static const QColor& caution();
    static const QColor& meterWell();
    static const QColor& planTick();
    static const QColor& sweepTick();
    static const QColor& gapMark();

    // The level ramp, lowest level first.
    static const std::array<QColor, 6>& levelStops();
    // The same stops as 0...1 float components, for the waterfall's colour map; afresh on each read.
    static std::array<std::array<float, 3>, 6> levelStopsRGB();

    // Sizes are the look's points, one logical pixel each; a Qt point is larger (4/3 at 96 dpi), so
    // each font is set to pt × 72 / the screen's logical dpi.
    struct Font {
        static const QFont& frequency();
        static const QFont& name();
        static const QFont& body();
        static const QFont& reply();
        static const QFont& label();
        static const QFont& labelMono();
        static const QFont& title();
        static const QFont& menuTitle();
        static const QFont& value();
        static const QFont& valueSmall();
        static const QFont& section();
        static const QFont& columnHead();
        static const QFont& footnote();
        static const QFont& aside();
        static const QFont& glyph();
        static const QFont& transportGlyph();
        static const QFont& arrowGlyph();
        static const QFont& closeGlyph();
        static const QFont& checkGlyph();
        static const QFont& fieldGlyph();
        static const QFont& buttonGlyph();
        static const QFont& rowGlyph();
        static const QFont& editGlyph();
        static const QFont& panelGlyph();
        static const QFont& toolbarGlyph();
        static const QFont& playingGlyph();
        static const QFont& wordmark();
        static const QFont& tagline();

        enum class Design { plain, monospaced };
        // A font of the system's face at size points (logical pixels); monospaced is the fixed face,
        // which also gives every digit one width.
        static QFont make(double points, QFont::Weight weight, Design design);
    };

    // The dark palette of the Fusion style the window runs in.
    static QPalette palette();
    // Fusion with that palette, for the whole program.
    static void applyTo(QApplication& app);
};

} // namespace corvane::app
