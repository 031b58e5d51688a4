/*
 * Holds the look's colours and fonts as function-local statics, each built by its accessor on the
 * first call and handed out by const reference from then on. Two macros write those accessors, the
 * fonts going through make, which scales sizes by the primary screen's dpi. The palette maps the
 * same colours onto Qt's roles. applyTo puts style, palette, focus ring and accessibility in
 * place, in that order, and needs a live QApplication.
 */
#include "Theme/Theme.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/FocusRing.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace corvane::app {

namespace {

// Splits 0xRRGGBB into its bytes: 0xE8814A gives 232, 129 and 74. Bits above the low 24 are masked
// away, so opacity comes only from alpha, 0 to 1.
QColor rgb(unsigned hex, double alpha = 1.0) {
    QColor c = QColor::fromRgb((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Falls back to 96 when there is no screen or it reports no positive dpi, so make never divides by
// zero.
double logicalDpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

// The static sits inside the function so that it is built on first use: one colour can then be
// made from another, as sweepTick is from inkSecondary, without depending on initialisation order.
// Callers may keep the reference while the program runs.
#define CORVANE_THEME_COLOUR(member, ...)                                                                    \
    const QColor& Theme::member() {                                                                          \
        static const QColor c = __VA_ARGS__;                                                                 \
        return c;                                                                                            \
    }

// planTick and gapMark repeat the inkFaint and caution values at half opacity as literals, so a
// change to those two must be made here as well; sweepTick follows inkSecondary by itself.
CORVANE_THEME_COLOUR(ground, rgb(0x0B0D0F))
CORVANE_THEME_COLOUR(chrome, rgb(0x17191C))
CORVANE_THEME_COLOUR(panel, rgb(0x101315))
CORVANE_THEME_COLOUR(panelHeader, rgb(0x0E1113))
CORVANE_THEME_COLOUR(raised, rgb(0x14181B))
CORVANE_THEME_COLOUR(selected, rgb(0x1A1E21))
CORVANE_THEME_COLOUR(hairline, rgb(0x1C2125))
CORVANE_THEME_COLOUR(border, rgb(0x23282C))
CORVANE_THEME_COLOUR(borderStrong, rgb(0x2A3034))
CORVANE_THEME_COLOUR(borderFocus, rgb(0x3A4044))
CORVANE_THEME_COLOUR(ink, rgb(0xE7E9EA))
CORVANE_THEME_COLOUR(inkSecondary, rgb(0xC5CACD))
CORVANE_THEME_COLOUR(inkTertiary, rgb(0x9BA1A6))
CORVANE_THEME_COLOUR(inkMuted, rgb(0x7A8185))
CORVANE_THEME_COLOUR(inkFaint, rgb(0x6B7276))
CORVANE_THEME_COLOUR(inkFaintest, rgb(0x63696E))
CORVANE_THEME_COLOUR(inkDisabled, rgb(0x4A5054))
CORVANE_THEME_COLOUR(accent, rgb(0xE8814A))
CORVANE_THEME_COLOUR(good, rgb(0x2FB6A3))
CORVANE_THEME_COLOUR(recording, rgb(0xB8483C))
CORVANE_THEME_COLOUR(accentRec, rgb(0xE5484D))
CORVANE_THEME_COLOUR(caution, rgb(0xC9C06A))
CORVANE_THEME_COLOUR(meterWell, rgb(0x000000))
CORVANE_THEME_COLOUR(planTick, rgb(0x6B7276, 0.5))
CORVANE_THEME_COLOUR(sweepTick, inkSecondary())
CORVANE_THEME_COLOUR(gapMark, rgb(0xC9C06A, 0.5))

#undef CORVANE_THEME_COLOUR

const std::array<QColor, 6>& Theme::levelStops() {
    // Three of the stops are named colours, so changing good, caution or accent changes the level
    // ramp too.
    static const std::array<QColor, 6> stops = {rgb(0x10262B), rgb(0x14555A), good(),
                                                caution(),      accent(),      rgb(0xF6E6DA)};
    return stops;
}

std::array<std::array<float, 3>, 6> Theme::levelStopsRGB() {
    std::array<std::array<float, 3>, 6> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        const QColor& c = levelStops()[i];
        out[i] = {static_cast<float>(c.red()) / 255.0f, static_cast<float>(c.green()) / 255.0f,
                  static_cast<float>(c.blue()) / 255.0f};
    }
    return out;
}

// Starts from the system's general or fixed font and replaces only size and weight, so the family
// stays the one the platform chose.
QFont Theme::Font::make(double points, QFont::Weight weight, Design design) {
    QFont font = QFontDatabase::systemFont(design == Design::monospaced ? QFontDatabase::FixedFont
                                                                        : QFontDatabase::GeneralFont);
    // At 96 dpi a size of 13 becomes 13 × 72 / 96 = 9.75 Qt points, which is 13 logical pixels
    // again.
    font.setPointSizeF(points * 72.0 / logicalDpiY());
    font.setWeight(weight);
    return font;
}

// The size is worked out once, on the first call, so a named font keeps the dpi of that moment
// even if the primary screen changes later. A first call made before the application has a screen
// would fix the 96 dpi fallback for good.
#define CORVANE_THEME_FONT(member, points, weight, design)                                                   \
    const QFont& Theme::Font::member() {                                                                     \
        static const QFont f = make(points, QFont::weight, Design::design);                                  \
        return f;                                                                                            \
    }

// Half sizes hold because make sets a fractional point size: 12.5 becomes 9.375 Qt points at 96
// dpi.
CORVANE_THEME_FONT(frequency, 29, Medium, monospaced)
CORVANE_THEME_FONT(name, 21, Medium, plain)
CORVANE_THEME_FONT(body, 13, Normal, plain)
CORVANE_THEME_FONT(reply, 13, Normal, plain)
CORVANE_THEME_FONT(label, 12.5, Normal, plain)
CORVANE_THEME_FONT(labelMono, 12.5, Normal, monospaced)
CORVANE_THEME_FONT(title, 15, Medium, plain)
CORVANE_THEME_FONT(menuTitle, 13, Medium, plain)
CORVANE_THEME_FONT(value, 11, Normal, monospaced)
CORVANE_THEME_FONT(valueSmall, 10.5, Normal, monospaced)
CORVANE_THEME_FONT(section, 9.5, Medium, monospaced)
CORVANE_THEME_FONT(columnHead, 8.5, Medium, monospaced)
CORVANE_THEME_FONT(footnote, 10.5, Normal, plain)
CORVANE_THEME_FONT(aside, 11.5, Normal, plain)
CORVANE_THEME_FONT(glyph, 8, DemiBold, plain)
CORVANE_THEME_FONT(transportGlyph, 16, Bold, plain)
CORVANE_THEME_FONT(arrowGlyph, 6, Normal, plain)
CORVANE_THEME_FONT(closeGlyph, 9, Normal, plain)
CORVANE_THEME_FONT(checkGlyph, 9, Normal, plain)
CORVANE_THEME_FONT(fieldGlyph, 10, Normal, plain)
CORVANE_THEME_FONT(buttonGlyph, 10, DemiBold, plain)
CORVANE_THEME_FONT(rowGlyph, 10, Normal, plain)
CORVANE_THEME_FONT(editGlyph, 11, Normal, plain)
CORVANE_THEME_FONT(panelGlyph, 12, Normal, plain)
CORVANE_THEME_FONT(toolbarGlyph, 13, Medium, plain)
CORVANE_THEME_FONT(playingGlyph, 10, Bold, plain)
CORVANE_THEME_FONT(wordmark, 62, Medium, plain)
CORVANE_THEME_FONT(tagline, 11, Normal, monospaced)

#undef CORVANE_THEME_FONT

QPalette Theme::palette() {
    QPalette p;
    p.setColor(QPalette::Window, ground());
    p.setColor(QPalette::WindowText, ink());
    p.setColor(QPalette::Base, panel());
    p.setColor(QPalette::AlternateBase, raised());
    p.setColor(QPalette::ToolTipBase, chrome());
    p.setColor(QPalette::ToolTipText, ink());
    p.setColor(QPalette::PlaceholderText, inkFaint());
    p.setColor(QPalette::Text, ink());
    p.setColor(QPalette::Button, chrome());
    p.setColor(QPalette::ButtonText, ink());
    p.setColor(QPalette::BrightText, accentRec());
    p.setColor(QPalette::Light, borderFocus());
    p.setColor(QPalette::Midlight, borderStrong());
    p.setColor(QPalette::Mid, border());
    p.setColor(QPalette::Dark, hairline());
    p.setColor(QPalette::Shadow, meterWell());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, ground());
    p.setColor(QPalette::Link, accent());
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled inks have to come after the lines above or they would be overwritten with ink.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, inkDisabled());
    }
    return p;
}

void Theme::applyTo(QApplication& app) {
    // Fusion, with the focus ring where a field or a list shows its focus.
    app.setStyle(themeStyle());
    // Set after the style, so that these colours stand over any standard palette the style brings.
    app.setPalette(palette());
    installFocusRing();
    // Before any widget is asked for its interface: one asked earlier keeps Qt's own, whose toggle
    // would skip the click its effect hangs on.
    installAccessibility();
}

} // namespace corvane::app
