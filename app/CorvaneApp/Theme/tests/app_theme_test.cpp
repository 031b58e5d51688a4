#include "Theme/SearchBox.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>

#include <functional>
#include <string>

namespace corvane::app {
namespace {

struct ColourCase {
    const char* name;
    const QColor& (*read)();
    const char* hex;
    double alpha;
};

TEST(Theme, ColoursAreTheNamedValues) {
    const ColourCase cases[] = {
        {"ground", Theme::ground, "#0b0d0f", 1},          {"chrome", Theme::chrome, "#17191c", 1},
        {"panel", Theme::panel, "#101315", 1},            {"panelHeader", Theme::panelHeader, "#0e1113", 1},
        {"raised", Theme::raised, "#14181b", 1},          {"selected", Theme::selected, "#1a1e21", 1},
        {"hairline", Theme::hairline, "#1c2125", 1},      {"border", Theme::border, "#23282c", 1},
        {"borderStrong", Theme::borderStrong, "#2a3034", 1}, {"borderFocus", Theme::borderFocus, "#3a4044", 1},
        {"ink", Theme::ink, "#e7e9ea", 1},                {"inkSecondary", Theme::inkSecondary, "#c5cacd", 1},
        {"inkTertiary", Theme::inkTertiary, "#9ba1a6", 1}, {"inkMuted", Theme::inkMuted, "#7a8185", 1},
        {"inkFaint", Theme::inkFaint, "#6b7276", 1},      {"inkFaintest", Theme::inkFaintest, "#63696e", 1},
        {"inkDisabled", Theme::inkDisabled, "#4a5054", 1}, {"accent", Theme::accent, "#e8814a", 1},
        {"good", Theme::good, "#2fb6a3", 1},              {"recording", Theme::recording, "#b8483c", 1},
        {"accentRec", Theme::accentRec, "#e5484d", 1},    {"caution", Theme::caution, "#c9c06a", 1},
        {"meterWell", Theme::meterWell, "#000000", 1},    {"planTick", Theme::planTick, "#6b7276", 0.5},
        {"sweepTick", Theme::sweepTick, "#c5cacd", 1},    {"gapMark", Theme::gapMark, "#c9c06a", 0.5},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor& colour = c.read();
        EXPECT_EQ(colour.name().toStdString(), c.hex);
        EXPECT_NEAR(colour.alphaF(), c.alpha, 1.0 / 255);
        EXPECT_EQ(&colour, &c.read()) << "made once";
    }
    EXPECT_EQ(Theme::sweepTick(), Theme::inkSecondary());
    EXPECT_EQ(Theme::planTick().rgb(), Theme::inkFaint().rgb());
    EXPECT_EQ(Theme::gapMark().rgb(), Theme::caution().rgb());
}

TEST(Theme, LevelStopsRunFromDeepTealToPaleSand) {
    const auto& stops = Theme::levelStops();
    EXPECT_EQ(stops[0].name().toStdString(), "#10262b");
    EXPECT_EQ(stops[1].name().toStdString(), "#14555a");
    EXPECT_EQ(stops[2], Theme::good());
    EXPECT_EQ(stops[3], Theme::caution());
    EXPECT_EQ(stops[4], Theme::accent());
    EXPECT_EQ(stops[5].name().toStdString(), "#f6e6da");
    const auto rgb = Theme::levelStopsRGB();
    EXPECT_NEAR(rgb[0][0], 0.0627f, 1e-4);
    EXPECT_NEAR(rgb[0][1], 0.1490f, 1e-4);
    EXPECT_NEAR(rgb[0][2], 0.1686f, 1e-4);
    EXPECT_FLOAT_EQ(rgb[5][0], 246.0f / 255);
    EXPECT_FLOAT_EQ(rgb[5][1], 230.0f / 255);
    EXPECT_FLOAT_EQ(rgb[5][2], 218.0f / 255);
    for (size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i].alpha(), 255);
        EXPECT_FLOAT_EQ(rgb[i][1], static_cast<float>(stops[i].green()) / 255);
    }
}

struct FontCase {
    const char* name;
    const QFont& (*read)();
    double points;
    QFont::Weight weight;
    bool monospaced;
};

TEST(Theme, FontsTakeTheLooksPointsAsLogicalPixels) {
    const FontCase cases[] = {
        {"frequency", Theme::Font::frequency, 29, QFont::Medium, true},
        {"name", Theme::Font::name, 21, QFont::Medium, false},
        {"body", Theme::Font::body, 13, QFont::Normal, false},
        {"reply", Theme::Font::reply, 13, QFont::Normal, false},
        {"label", Theme::Font::label, 12.5, QFont::Normal, false},
        {"labelMono", Theme::Font::labelMono, 12.5, QFont::Normal, true},
        {"title", Theme::Font::title, 15, QFont::Medium, false},
        {"menuTitle", Theme::Font::menuTitle, 13, QFont::Medium, false},
        {"value", Theme::Font::value, 11, QFont::Normal, true},
        {"valueSmall", Theme::Font::valueSmall, 10.5, QFont::Normal, true},
        {"section", Theme::Font::section, 9.5, QFont::Medium, true},
        {"columnHead", Theme::Font::columnHead, 8.5, QFont::Medium, true},
        {"footnote", Theme::Font::footnote, 10.5, QFont::Normal, false},
        {"aside", Theme::Font::aside, 11.5, QFont::Normal, false},
        {"glyph", Theme::Font::glyph, 8, QFont::DemiBold, false},
        {"transportGlyph", Theme::Font::transportGlyph, 16, QFont::Bold, false},
        {"arrowGlyph", Theme::Font::arrowGlyph, 6, QFont::Normal, false},
        {"closeGlyph", Theme::Font::closeGlyph, 9, QFont::Normal, false},
        {"checkGlyph", Theme::Font::checkGlyph, 9, QFont::Normal, false},
        {"fieldGlyph", Theme::Font::fieldGlyph, 10, QFont::Normal, false},
        {"buttonGlyph", Theme::Font::buttonGlyph, 10, QFont::DemiBold, false},
        {"rowGlyph", Theme::Font::rowGlyph, 10, QFont::Normal, false},
        {"editGlyph", Theme::Font::editGlyph, 11, QFont::Normal, false},
        {"panelGlyph", Theme::Font::panelGlyph, 12, QFont::Normal, false},
        {"toolbarGlyph", Theme::Font::toolbarGlyph, 13, QFont::Medium, false},
        {"playingGlyph", Theme::Font::playingGlyph, 10, QFont::Bold, false},
        {"wordmark", Theme::Font::wordmark, 62, QFont::Medium, false},
        {"tagline", Theme::Font::tagline, 11, QFont::Normal, true},
    };
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    ASSERT_EQ(dpi, 96.0) << "the tests' main sets QT_FONT_DPI=96";
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont& font = c.read();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points * 72 / dpi);
        // At 96 dpi a Qt point is 4/3 of a pixel, so the font is c.points pixels tall.
        EXPECT_NEAR(QFontInfo(font).pixelSize(), c.points, 0.5 + 1e-9);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(QFontInfo(font).fixedPitch(), c.monospaced);
        EXPECT_EQ(&font, &c.read()) << "made once";
    }
}

TEST(Theme, SectionHeaderShowsCapitalsInFaintInkAndItsOwnTracking) {
    const char* texts[] = {"Squelch", "squelch", "SQUELCH", "Audio levels"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SectionHeader header(QString::fromUtf8(text));
        EXPECT_EQ(header.text(), QString::fromUtf8(text).toUpper());
        EXPECT_EQ(header.font().letterSpacingType(), QFont::AbsoluteSpacing);
        // Qt keeps spacing in 64ths of a pixel.
        EXPECT_NEAR(header.font().letterSpacing(), 1.33, 1.0 / 64);
        EXPECT_DOUBLE_EQ(header.font().pointSizeF(), Theme::Font::section().pointSizeF());
        EXPECT_EQ(header.palette().color(QPalette::WindowText), Theme::inkFaint());
    }
}

TEST(Theme, ASearchBoxNamesItsFieldByItsPlaceholderUnlessItHasAName) {
    const struct {
        const char* what;
        QString name;
        QString heard;
    } cases[] = {
        {"no name of its own", QString(), QStringLiteral("Filter bands")},
        {"a name of its own", QStringLiteral("Band or channel"), QStringLiteral("Band or channel")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchBox box(8);
        auto* row = new QHBoxLayout(&box);
        auto* field = new QLineEdit(&box);
        field->setAccessibleName(c.name);
        field->setPlaceholderText(QStringLiteral("Filter bands"));
        row->addWidget(field);
        box.show();
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), c.heard);
    }
}

} // namespace
} // namespace corvane::app
