/*
 * Checks the theme's fixed colours and fonts, and what the accessibility layer reports and does
 * for painted widgets, for buttons and for menus. The larger tests are tables: each row builds a
 * widget under a fresh window, and the loop shows the window, waits until it is exposed and reads
 * the widget back through Qt's accessibility interface. Actions are asked for through that same
 * interface, and counters in the handlers show what ran. Tests of changes start a HeardEvents
 * recorder once the window is up and compare the words it gathered. The first test depends on its
 * place, because it needs a button named before the layer's first call in the process.
 */
#include "Theme/AccessibilityTree.hpp"
#include "Theme/SearchBox.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QButtonGroup>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace corvane::app {
namespace {

using testing::act;
using ::testing::IsEmpty;
using testing::readingOf;

// First in the program on purpose: Qt builds a button's own interface as soon as its name is set,
// before the layer's first call installs the app's; the button still toggles through its click.
TEST(AccessibilityTree, AButtonMadeBeforeTheLayerStartsToggles) {
    QPushButton button;
    button.setCheckable(true);
    button.setAccessibleName(QStringLiteral("Record"));
    int effects = 0;
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&] { ++effects; });
    // This call is what starts the layer, so it has to stay below the naming of the button. Moved
    // above it, the layer would be in place before the button's interface is built, and the test
    // would no longer cover the early button.
    QWidget column;
    identifiedGroup(&column, QStringLiteral("inspector"));
    ASSERT_TRUE(act(&button, QAccessibleActionInterface::toggleAction()));
    // Both results are needed: setChecked() flips the state without emitting clicked, so a toggle
    // done that way would leave effects at 0 while isChecked() reads true.
    EXPECT_EQ(effects, 1);
    EXPECT_TRUE(button.isChecked());
}

// One expected colour. The accessor is held as a function pointer so that the loop can call it
// twice and compare what the two calls return. The hex has no alpha in it, because QColor::name()
// leaves the alpha out by default, and so alpha is a field of its own.
struct ColourCase {
    const char* name;
    const QColor& (*read)();
    const char* hex;
    double alpha;
};

TEST(Theme, ColoursAreTheNamedValues) {
    const ColourCase cases[] = {
        {"ground", Theme::ground, "#0b0d0f", 1},
        {"chrome", Theme::chrome, "#17191c", 1},
        {"panel", Theme::panel, "#101315", 1},
        {"panelHeader", Theme::panelHeader, "#0e1113", 1},
        {"raised", Theme::raised, "#14181b", 1},
        {"selected", Theme::selected, "#1a1e21", 1},
        {"hairline", Theme::hairline, "#1c2125", 1},
        {"border", Theme::border, "#23282c", 1},
        {"borderStrong", Theme::borderStrong, "#2a3034", 1},
        {"borderFocus", Theme::borderFocus, "#3a4044", 1},
        {"ink", Theme::ink, "#e7e9ea", 1},
        {"inkSecondary", Theme::inkSecondary, "#c5cacd", 1},
        {"inkTertiary", Theme::inkTertiary, "#9ba1a6", 1},
        {"inkMuted", Theme::inkMuted, "#7a8185", 1},
        {"inkFaint", Theme::inkFaint, "#6b7276", 1},
        {"inkFaintest", Theme::inkFaintest, "#63696e", 1},
        {"inkDisabled", Theme::inkDisabled, "#4a5054", 1},
        {"accent", Theme::accent, "#e8814a", 1},
        {"good", Theme::good, "#2fb6a3", 1},
        {"recording", Theme::recording, "#b8483c", 1},
        {"accentRec", Theme::accentRec, "#e5484d", 1},
        {"caution", Theme::caution, "#c9c06a", 1},
        {"meterWell", Theme::meterWell, "#000000", 1},
        {"planTick", Theme::planTick, "#6b7276", 0.5},
        {"sweepTick", Theme::sweepTick, "#c5cacd", 1},
        {"gapMark", Theme::gapMark, "#c9c06a", 0.5},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Bound by reference because the last check of the loop compares addresses: a copy would
        // have an address of its own and would fail even for a colour that is made once.
        const QColor& colour = c.read();
        EXPECT_EQ(colour.name().toStdString(), c.hex);
        // The tolerance is one step of an 8-bit channel, so a half-transparent colour passes
        // whether its alpha was given as 127 (127/255 is about 0.498) or as 128 (about 0.502).
        EXPECT_NEAR(colour.alphaF(), c.alpha, 1.0 / 255);
        EXPECT_EQ(&colour, &c.read()) << "made once";
    }
    // These three colours follow another one, and a change to the source alone must fail here.
    // QColor's comparison takes the alpha in, which suits sweepTick; rgb() reports its colour as
    // opaque, which lets the half-transparent planTick and gapMark be compared with their opaque
    // sources.
    EXPECT_EQ(Theme::sweepTick(), Theme::inkSecondary());
    EXPECT_EQ(Theme::planTick().rgb(), Theme::inkFaint().rgb());
    EXPECT_EQ(Theme::gapMark().rgb(), Theme::caution().rgb());
}

// The order of the stops is part of what is checked: the ends are colours of their own, and the
// middle three are the theme's good, caution and accent, so changing one of those in the theme
// moves the scale with it.
TEST(Theme, LevelStopsRunFromDeepTealToPaleSand) {
    const auto& stops = Theme::levelStops();
    EXPECT_EQ(stops[0].name().toStdString(), "#10262b");
    EXPECT_EQ(stops[1].name().toStdString(), "#14555a");
    EXPECT_EQ(stops[2], Theme::good());
    EXPECT_EQ(stops[3], Theme::caution());
    EXPECT_EQ(stops[4], Theme::accent());
    EXPECT_EQ(stops[5].name().toStdString(), "#f6e6da");
    // The same stops as floats from 0 to 1, each channel divided by 255. The first stop, #10262b,
    // is 16, 38 and 43, which gives 0.0627, 0.1490 and 0.1686.
    const auto rgb = Theme::levelStopsRGB();
    EXPECT_NEAR(rgb[0][0], 0.0627f, 1e-4);
    EXPECT_NEAR(rgb[0][1], 0.1490f, 1e-4);
    EXPECT_NEAR(rgb[0][2], 0.1686f, 1e-4);
    EXPECT_FLOAT_EQ(rgb[5][0], 246.0f / 255);
    EXPECT_FLOAT_EQ(rgb[5][1], 230.0f / 255);
    EXPECT_FLOAT_EQ(rgb[5][2], 218.0f / 255);
    // Green alone is enough to show that the two tables run in the same order, since the six
    // greens differ: 38, 85, 182, 192, 129 and 230. The loop takes its length from stops and
    // indexes rgb with it, so both need the same number of entries.
    for (size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i].alpha(), 255);
        EXPECT_FLOAT_EQ(rgb[i][1], static_cast<float>(stops[i].green()) / 255);
    }
}

// One expected font. Its points are the look's unit, which has to come out as that many pixels on
// the screen; they are not what pointSizeF() returns.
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
        // A size of 12.5 becomes 12.5 * 72 / 96 = 9.375 Qt points. QFontInfo gives its pixel size
        // as a whole number, 12 or 13 here, and either lies exactly 0.5 away, so the next check
        // allows half a pixel and a hair more for rounding in the floating-point sum.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points * 72 / dpi);
        // At 96 dpi a Qt point is 4/3 of a pixel, so the font is c.points pixels tall.
        EXPECT_NEAR(QFontInfo(font).pixelSize(), c.points, 0.5 + 1e-9);
        EXPECT_EQ(font.weight(), c.weight);
        // Asked of QFontInfo and not of the font, because QFontInfo describes the font Qt really
        // found. A fixed-pitch request that falls back to a proportional font on this machine
        // fails here.
        EXPECT_EQ(QFontInfo(font).fixedPitch(), c.monospaced);
        EXPECT_EQ(&font, &c.read()) << "made once";
    }
}

TEST(Theme, SectionHeaderShowsCapitalsInFaintInkAndItsOwnTracking) {
    const char* texts[] = {"Squelch", "squelch", "SQUELCH", "Audio levels"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SectionHeader header(QString::fromUtf8(text));
        // The stored text itself has to be in capitals. A header that only drew capitals, through
        // the font's capitalization, would still return the text as it was given and fail for
        // three of the four inputs.
        EXPECT_EQ(header.text(), QString::fromUtf8(text).toUpper());
        // The type decides what the number means: as PercentageSpacing, 1.33 would squeeze the
        // letters to almost nothing. With 1.33 * 64 = 85.12, the spacing kept is 85/64, about
        // 1.328, which lies within the tolerance of one 64th.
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
        // In the first case this sets an empty name, which leaves the field as one that was given
        // none, so the placeholder has to step in.
        field->setAccessibleName(c.name);
        field->setPlaceholderText(QStringLiteral("Filter bands"));
        row->addWidget(field);
        box.show();
        // The interface is asked, not the field's accessibleName(), because the interface gives
        // what a screen reader is told, including a name that is worked out from elsewhere.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), c.heard);
    }
}

// One row per call of the accessibility layer: what a screen reader reads of the element, and that each
// action it lists runs the handler once. Actions are listed only while the element is enabled and
// showing; a Name is never an identifier.
TEST(AccessibilityTree, EachCallReportsItsRoleNameStatesAndActions) {
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString increase = QAccessibleActionInterface::increaseAction();
    const QString decrease = QAccessibleActionInterface::decreaseAction();
    const QString showMenu = QAccessibleActionInterface::showMenuAction();
    // One element and what it has to report. make builds the widget under parent and ties its
    // handlers to counters in ran, a map that lives for one pass of the loop. The flags default to
    // an enabled, showing, plain element; a row that needs a later flag has to spell out those
    // before it, in the order enabled, showing, checkable, checked, selected.
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget* parent, std::map<QString, int>& ran)> make;
        QAccessible::Role role;
        QString name;
        QString description;
        QStringList actions;
        bool enabled = true;
        bool showing = true;
        bool checkable = false;
        bool checked = false;
        bool selected = false;
    };
    // The handler holds the map by reference and the action's name by value, since it outlives
    // this call. The entry appears only when the handler first runs, so an action that never ran
    // leaves no key and the whole map can be compared with the expected one.
    const auto counted = [](std::map<QString, int>& ran, const QString& action) {
        return [&ran, action] { ++ran[action]; };
    };
    // A bare QWidget brings no button role, words or press handler with it, so what a row reads
    // comes from the layer call being tested. Rows that pass an empty id leave the identifier to
    // identifiedGroup or pressableGroup, which take it as an argument.
    const auto painted = [](QWidget* parent, const char* id) {
        auto* w = new QWidget(parent);
        w->setObjectName(QString::fromLatin1(id));
        w->setFixedSize(40, 20);
        return w;
    };
    const Case cases[] = {
        {"pressable: the plain tooltip without its shortcut",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "tuning.up");
             pressable(w, counted(ran, press));
             // The tip goes in as rich text with a no-break space and has to be read as plain
             // words with an ordinary space. The Name loses the shortcut in brackets at the end,
             // while the Description keeps it.
             w->setToolTip(Qt::convertFromPlainText(QStringLiteral("Radio\u00a0place (Ctrl+1)")));
             return w;
         },
         QAccessible::Button,
         "Radio place",
         "Radio place (Ctrl+1)",
         {press}},
        {"pressable: the accessible name before the name function and the tooltip",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "row.set");
             pressable(w, counted(ran, press));
             // Three sources offer a name at once, so the row settles their rank. The tip loses
             // the Name but is still read as the Description.
             accessibleName(w, [] { return QStringLiteral("From the function"); });
             w->setAccessibleName(QStringLiteral("Set"));
             w->setToolTip(QStringLiteral("Tip"));
             return w;
         },
         QAccessible::Button,
         "Set",
         "Tip",
         {press}},
        {"pressable: the name function before the button's text",
         [&](QWidget* p, auto& ran) {
             auto* b = new QPushButton(QStringLiteral("&Shown"), p);
             b->setObjectName(QStringLiteral("button.fn"));
             QObject::connect(b, &QAbstractButton::clicked, b, counted(ran, press));
             // The function's words replace the button's own text altogether: with no tip set, the
             // Description stays empty and does not repeat the text that lost.
             accessibleName(b, [] { return QStringLiteral("From the function"); });
             return b;
         },
         QAccessible::Button,
         "From the function",
         "",
         {press}},
        {"a button: its text without the mnemonic before its tooltip",
         [&](QWidget* p, auto& ran) {
             auto* b = new QPushButton(QStringLiteral("&Restart"), p);
             b->setObjectName(QStringLiteral("button.text"));
             b->setToolTip(QStringLiteral("Starts again"));
             QObject::connect(b, &QAbstractButton::clicked, b, counted(ran, press));
             return b;
         },
         QAccessible::Button,
         "Restart",
         "Starts again",
         {press}},
        {"pressable: the description when nothing else names it",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "row.described");
             pressable(w, counted(ran, press));
             // With no name, text or tip, the one description is heard twice, as the Name and as
             // the Description, so that the element is not left nameless.
             w->setAccessibleDescription(QStringLiteral("Described"));
             return w;
         },
         QAccessible::Button,
         "Described",
         "Described",
         {press}},
        {"pressable: never its identifier",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "sidebar.band.2m");
             // The only words on this widget are its object name, which is an identifier. The Name
             // has to stay empty, and this is the row for which the audit at the end of the loop
             // may report a problem.
             pressable(w, counted(ran, press));
             return w;
         },
         QAccessible::Button,
         "",
         "",
         {press}},
        {"toggleable: checked from isOn, Press and Toggle both flip",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "switch");
             w->setAccessibleName(QStringLiteral("Record"));
             // isOn keeps answering true, so the state read does not depend on how often the
             // switch is flipped. Press and Toggle both count under the one key, so asking for
             // each once has to leave flip at 2.
             toggleable(
                 w, [] { return true; }, [&ran] { ++ran[QStringLiteral("flip")]; });
             return w;
         },
         QAccessible::CheckBox,
         "Record",
         "",
         {press, toggle},
         true,
         true,
         true,
         true},
        {"adjustable: a value, its words in the Description, one step each way",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "slider");
             w->setAccessibleName(QStringLiteral("Volume"));
             auto value = std::make_shared<double>(0.5);
             // The value is shared because the layer's functions use it after make has returned.
             // The setter tells a rise from a fall by comparing the new value with the held one:
             // Increase takes 0.5 to 0.6, and Decrease brings it back. The two literal keys have
             // to match Qt's names for those actions, because the expected map is keyed by them.
             adjustable(w,
                        AccessibleValue{
                            [value] { return *value; },
                            [value, &ran](double v) {
                                ++ran[v > *value ? QStringLiteral("Increase") : QStringLiteral("Decrease")];
                                *value = v;
                            },
                            0, 1, 0.1, [value] { return QStringLiteral("%1 %").arg(*value * 100); }});
             return w;
         },
         QAccessible::Slider,
         "Volume",
         "50 %",
         {increase, decrease}},
        {"identifiedGroup: a group with no spoken name",
         [&](QWidget* p, auto&) {
             QWidget* w = painted(p, "");
             identifiedGroup(w, QStringLiteral("inspector.identity"));
             return w;
         },
         QAccessible::Grouping,
         "",
         "",
         {}},
        {"identifiedGroup: a group with the words it is given",
         [&](QWidget* p, auto&) {
             QWidget* w = painted(p, "");
             identifiedGroup(w, QStringLiteral("transport.squelch"), QStringLiteral("Squelch"));
             return w;
         },
         QAccessible::Grouping,
         "Squelch",
         "",
         {}},
        {"pressableGroup: a button under its identifier, named by its description",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "");
             // The description is there before the call and has to survive it: pressableGroup gets
             // only an identifier and a handler, so the spoken name can come from nowhere else.
             w->setAccessibleDescription(QStringLiteral("146.520 MHz"));
             pressableGroup(w, QStringLiteral("sidebar.bookmark.146-52"), counted(ran, press));
             return w;
         },
         QAccessible::Button,
         "146.520 MHz",
         "146.520 MHz",
         {press}},
        {"decorative: no role, not showing",
         [&](QWidget* p, auto&) {
             QWidget* w = painted(p, "ornament");
             // The tip is set after the element was marked as decoration, and must still not turn
             // up as its Name or its Description.
             decorative(w);
             w->setToolTip(QStringLiteral("Ornament"));
             return w;
         },
         QAccessible::NoRole,
         "",
         "",
         {},
         true,
         false},
        {"accessibleShown(false): hidden with its parts, no action",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "toolbar.item");
             // Hidden before its child and its handler exist, so the hiding has to cover what is
             // added later. The Name stays readable, but neither the item nor the inner button may
             // list an action, though Qt itself still has both enabled.
             accessibleShown(w, false);
             auto* inner = new QPushButton(QStringLiteral("Inner"), w);
             inner->setObjectName(QStringLiteral("toolbar.item.inner"));
             pressable(w, counted(ran, press));
             w->setAccessibleName(QStringLiteral("Faded"));
             return w;
         },
         QAccessible::Button,
         "Faded",
         "",
         {},
         true,
         false},
        {"setEnabled(false): disabled, no action",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "step.up");
             w->setAccessibleName(QStringLiteral("Step up"));
             pressable(w, counted(ran, press));
             w->setEnabled(false);
             return w;
         },
         QAccessible::Button,
         "Step up",
         "",
         {},
         false},
        {"accessibleEnabled: drawn disabled, no action",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "sidebar.row");
             w->setAccessibleName(QStringLiteral("Out of range"));
             pressable(w, counted(ran, press));
             // Qt still holds this widget as enabled; only the function says otherwise. The
             // reading and the refusal to press both have to follow the function.
             accessibleEnabled(w, [] { return false; });
             return w;
         },
         QAccessible::Button,
         "Out of range",
         "",
         {},
         false},
        {"accessibleSelected: the selected state",
         [&](QWidget* p, auto& ran) {
             auto* b = new QPushButton(QStringLiteral("By day"), p);
             b->setObjectName(QStringLiteral("period.day"));
             // Checked and selected are read as separate states, and accessibleSelected leaves the
             // role at Button. Being checkable is what adds Toggle next to Press in the expected
             // list.
             b->setCheckable(true);
             b->setChecked(true);
             QObject::connect(b, &QAbstractButton::clicked, b, counted(ran, press));
             accessibleSelected(b, [] { return true; });
             return b;
         },
         QAccessible::Button,
         "By day",
         "",
         {press, toggle},
         true,
         true,
         true,
         true,
         true},
        {"accessibleMenu: the right-click menu as ShowMenu",
         [&](QWidget* p, auto& ran) {
             QWidget* w = painted(p, "sidebar.bookmark");
             w->setAccessibleName(QStringLiteral("Repeater"));
             pressable(w, counted(ran, press));
             accessibleMenu(w, counted(ran, showMenu));
             return w;
         },
         QAccessible::Button,
         "Repeater",
         "",
         {press, showMenu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        std::map<QString, int> ran;
        QWidget* w = c.make(&window, ran);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Read once before any action runs, because the actions below change what would be read:
        // they move the slider and flip the checkable button.
        const testing::Reading r = readingOf(w);
        EXPECT_EQ(r.role, c.role) << r;
        EXPECT_EQ(r.name, c.name) << r;
        EXPECT_EQ(r.description, c.description) << r;
        EXPECT_EQ(r.enabled, c.enabled) << r;
        EXPECT_EQ(r.showing, c.showing) << r;
        EXPECT_EQ(r.checkable, c.checkable) << r;
        EXPECT_EQ(r.checked, c.checked) << r;
        EXPECT_EQ(r.selected, c.selected) << r;
        QStringList listed = r.actions;
        // Qt adds SetFocus for a widget that can take the focus. That follows from the focus
        // policy, not from the call a row is about, so it is left out of the comparison.
        listed.removeAll(QStringLiteral("SetFocus"));
        EXPECT_EQ(listed, c.actions) << r;
        // Hiding has to reach every widget inside as well, or a screen reader would still find the
        // inner button and could press it.
        if (!c.showing) {
            for (QWidget* part : w->findChildren<QWidget*>()) {
                EXPECT_FALSE(readingOf(part).showing) << part->objectName().toStdString();
                EXPECT_THAT(readingOf(part).actions, IsEmpty()) << part->objectName().toStdString();
            }
        }
        // The value is the bare number, while the words for it, 50 %, are in the Description
        // checked above.
        if (c.role == QAccessible::Slider) {
            EXPECT_EQ(r.value, QStringLiteral("0.5"));
        }
        // The five actions are all asked for, listed or not, and act has to return true for the
        // listed ones only. A listed action is asked for once, which is what the counts expected
        // below rest on.
        for (const QString& action : {press, toggle, increase, decrease, showMenu}) {
            const bool listedHere = c.actions.contains(action);
            EXPECT_EQ(act(w, action), listedHere) << action.toStdString();
        }
        // Where no action is listed, a direct ask does nothing either.
        if (QAccessibleActionInterface* a = QAccessible::queryAccessibleInterface(w)->actionInterface();
            a != nullptr && c.actions.isEmpty()) {
            a->doAction(press);
        }
        std::map<QString, int> expected;
        // The switch counts under flip whichever action came in, so its two actions fold into
        // flip: 2. The other painted rows expect one count under each action's own name.
        for (const QString& action : c.actions) {
            expected[c.role == QAccessible::CheckBox ? QStringLiteral("flip") : action] += 1;
        }
        // The buttons' handlers hang on clicked and count under Press. The checkable one lists
        // Press and Toggle, so it expects 2 there; a plain button expects 1.
        if (qobject_cast<QAbstractButton*>(w) != nullptr && !c.actions.isEmpty()) {
            // A button's Press and Toggle are both its click.
            expected = {{press, int(c.actions.size())}};
        }
        EXPECT_EQ(ran, expected);
        const std::vector<std::string> problems = testing::accessibilityProblems(&window);
        // An empty list passes, so this limits which problem may be reported. A problem in another
        // row, or of another kind, fails the comparison.
        for (const std::string& p : problems) {
            // The one row that is nameless on purpose: a row with nothing but its identifier.
            EXPECT_EQ(p, "sidebar.band.2m QWidget: no Name");
        }
    }
}

// What each change sends toward the bus, once: a state the view draws itself is told by the layer,
// one Qt holds (a button's checked state, a widget's enabled state) by Qt alone.
TEST(AccessibilityTree, EachChangeIsToldOnceAsTheBridgeSendsIt) {
    // One change and the events it has to cause, in order. make hands the widget back through
    // element, because the loop needs it to settle the starting state before the change runs.
    struct Case {
        const char* what;
        // Makes the element under the window; returns what changes it.
        std::function<std::function<void()>(QWidget* window, QWidget*& element)> make;
        std::vector<std::string> heard;
    };
    const auto painted = [](QWidget* parent, const char* id) {
        auto* w = new QWidget(parent);
        w->setObjectName(QString::fromLatin1(id));
        w->setFixedSize(40, 20);
        return w;
    };
    // A painted row whose drawn state (enabled, selected) starts at `start` and then flips.
    const auto drawnFlag = [&](const char* id, void (*mark)(QWidget*, std::function<bool()>), bool start) {
        // mark is accessibleEnabled or accessibleSelected. The flag is shared by the layer's
        // function and the returned change, so it outlives this call, and flipping it alone tells
        // nobody: the tellChanges after it is what makes the layer look again.
        return [&painted, id, mark, start](QWidget* window, QWidget*& e) -> std::function<void()> {
            auto on = std::make_shared<bool>(start);
            e = painted(window, id);
            pressable(e, [] {});
            mark(e, [on] { return *on; });
            tellChanges(e);
            return [on, e] {
                *on = !*on;
                tellChanges(e);
            };
        };
    };
    const Case cases[] = {
        {"a painted switch: its new position",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             auto on = std::make_shared<bool>(false);
             e = painted(window, "switch");
             e->setAccessibleName(QStringLiteral("Record"));
             toggleable(
                 e, [on] { return *on; }, [on] { *on = !*on; });
             tellChanges(e);
             // The second tellChanges finds the same position as the first and has to stay silent,
             // so two calls give one event.
             return [on, e] {
                 *on = true;
                 tellChanges(e);
                 tellChanges(e);
             };
         },
         {"checked of switch"}},
        {"a button switch whose view holds the position",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             auto on = std::make_shared<bool>(false);
             // Never made checkable: the position lives in the shared flag, so Qt has no checked
             // state to announce and the one expected event has to come from the layer.
             auto* b = new QPushButton(window);
             b->setObjectName(QStringLiteral("mute"));
             accessibleSwitch(b, [on] { return *on; });
             e = b;
             tellChanges(b);
             return [on, b] {
                 *on = true;
                 tellChanges(b);
             };
         },
         {"checked of mute"}},
        {"a segment: Qt tells the checked one",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             // A button group is exclusive by default, so checking seg.1 also unchecks seg.0. Qt
             // tells both changes, the one let go first, and the tellChanges that follows must not
             // add a third event.
             auto* group = new QButtonGroup(window);
             for (const char* id : {"seg.0", "seg.1"}) {
                 auto* b = new QToolButton(window);
                 b->setObjectName(QString::fromLatin1(id));
                 b->setCheckable(true);
                 group->addButton(b);
                 accessibleSegment(b);
             }
             group->buttons()[0]->setChecked(true);
             e = group->buttons()[1];
             return [b = group->buttons()[1]] {
                 b->setChecked(true);
                 tellChanges(b);
             };
         },
         {"checked of seg.0", "checked of seg.1"}},
        {"drawn disabled", drawnFlag("row", accessibleEnabled, true), {"enabled of row"}},
        {"the widget's own enabled state, told by Qt alone",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             e = painted(window, "step");
             pressable(e, [] {});
             tellChanges(e);
             return [e] {
                 // setEnabled makes Qt send the event by itself. The layer's look afterwards finds
                 // the widget disabled too, and would double the event if it told this state as
                 // its own.
                 e->setEnabled(false);
                 tellChanges(e);
             };
         },
         {"enabled of step"}},
        {"drawn selected", drawnFlag("planrow", accessibleSelected, false), {"selected of planrow"}},
        {"a value, told once",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             auto value = std::make_shared<double>(10);
             e = painted(window, "gain");
             adjustable(e, AccessibleValue{
                               [value] { return *value; }, [value](double v) { *value = v; }, 0, 50, 1, {}});
             tellChanges(e);
             // From 10 to 20 is one change: the first call tells it, and the second finds 20 again
             // and tells nothing.
             return [value, e] {
                 *value = 20;
                 tellChanges(e);
                 tellChanges(e);
             };
         },
         {"value of gain"}},
        {"a notice shows with its words, and shows anew with new words",
         [&](QWidget* window, QWidget*& e) -> std::function<void()> {
             auto words = std::make_shared<QString>();
             e = painted(window, "notice");
             accessibleNotice(e, [words] { return *words; });
             // A child hidden explicitly stays hidden when its window is shown. Without this the
             // notice would already be up before the recorder listens, and its first show would be
             // missed.
             e->hide();
             tellChanges(e);
             // Showing the notice and telling the layer have to make one event between them, and
             // the repeated call none. The new words then count as a fresh show, though the widget
             // never left the screen, which gives two in all.
             return [words, e] {
                 *words = QStringLiteral("GMRS 462 MHz: NFM at 20 kHz");
                 e->show();
                 tellChanges(e);
                 tellChanges(e);
                 *words = QStringLiteral("Muted");
                 tellChanges(e);
             };
         },
         {"show of notice", "show of notice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        QWidget* element = nullptr;
        const std::function<void()> change = c.make(&window, element);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Settles the state after the window is shown and before the recorder starts, so that
        // anything still to be told about the beginning goes unheard and the list holds the change
        // alone.
        tellChanges(element);
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        change();
        // The whole list is compared, so an event too many fails as surely as a missing one.
        EXPECT_EQ(heard.words(), c.heard);
    }
}

// A refresh sets the same words again and again: Qt sends an event for every set, so the layer's
// setters tell the bus only of new words, or a screen reader is flooded and drops what matters.
TEST(AccessibilityTree, WordsSetAgainTellNothing) {
    // One setter and the event that new words through it have to cause. Each row goes through the
    // same three sets: new words, the same words, other words.
    struct Case {
        const char* what;
        std::function<void(QWidget*, const QString&)> set;
        std::string heard;
    };
    // The second row puts a tag before the words. Qt takes such a tooltip for rich text, so
    // showing it as plain text needs escaping, and the tip held by the widget can differ from the
    // words given. Setting it again must still count as the same words.
    const Case cases[] = {
        {"a tip", [](QWidget* w, const QString& t) { setPlainTip(w, t); }, "description of tipped"},
        {"a tip that looks like markup", [](QWidget* w, const QString& t) { setPlainTip(w, "<b>" + t); },
         "description of tipped"},
        {"a name", [](QWidget* w, const QString& t) { keepAccessibleName(w, t); }, "name of tipped"},
        {"a description", [](QWidget* w, const QString& t) { keepAccessibleDescription(w, t); },
         "description of tipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* button = new QPushButton(&window);
        button->setObjectName(QStringLiteral("tipped"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testing::HeardEvents heard(true);
        ASSERT_TRUE(heard.listening());
        c.set(button, QStringLiteral("Open CB without tuning it"));
        EXPECT_EQ(heard.words(), std::vector<std::string>{c.heard}) << "the first set";
        // Cleared after each check, so that a late repeat is not hidden among events already
        // accounted for.
        heard.clear();
        c.set(button, QStringLiteral("Open CB without tuning it"));
        EXPECT_EQ(heard.words(), std::vector<std::string>{}) << "the same words again";
        heard.clear();
        c.set(button, QStringLiteral("Close CB"));
        EXPECT_EQ(heard.words(), std::vector<std::string>{c.heard}) << "new words";
    }
}

// The layer's button interface: a switch and a segment read with their roles and states; a button
// put away lists nothing; a menu opens after the call returns; a mnemonic is its key binding. A
// button of Qt's own dialog keeps Qt's interface and its deferred click.
TEST(AccessibilityTree, ButtonsKeepWhatQtGaveThem) {
    QWidget window;
    auto* mute = new QPushButton(&window);
    mute->setObjectName(QStringLiteral("mute"));
    mute->setAccessibleName(QStringLiteral("Mute"));
    bool muted = true;
    // The button is not checkable, so its CheckBox role, its checked state and its Toggle action
    // all come from this call and the function it is given.
    accessibleSwitch(mute, [&] { return muted; });
    auto* segment = new QToolButton(&window);
    segment->setObjectName(QStringLiteral("segment"));
    segment->setText(QStringLiteral("Auto"));
    segment->setCheckable(true);
    segment->setChecked(true);
    accessibleSegment(segment);
    auto* restart = new QPushButton(QStringLiteral("&Restart"), &window);
    restart->setObjectName(QStringLiteral("restart"));
    auto* pooled = new QPushButton(QStringLiteral("Play"), &window);
    pooled->setObjectName(QStringLiteral("pooled"));
    int played = 0;
    QObject::connect(pooled, &QAbstractButton::clicked, pooled, [&] { ++played; });
    auto* export_ = new QPushButton(QStringLiteral("Export words…"), &window);
    export_->setObjectName(QStringLiteral("export"));
    QMenu menu;
    menu.addAction(QStringLiteral("As text"));
    export_->setMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Hidden only after the window is up, so this is a button that was in view and has been put
    // away, not one that was never shown.
    pooled->hide();

    const testing::Reading m = readingOf(mute);
    EXPECT_EQ(m.role, QAccessible::CheckBox) << m;
    EXPECT_TRUE(m.checked) << m;
    EXPECT_EQ(m.name, QStringLiteral("Mute")) << m;
    EXPECT_TRUE(m.actions.contains(QAccessibleActionInterface::toggleAction())) << m;
    const testing::Reading s = readingOf(segment);
    EXPECT_EQ(s.role, QAccessible::RadioButton) << s;
    // Only setChecked was called on the segment: being checked has to be read as selected too.
    EXPECT_TRUE(s.checked && s.selected) << s;

    // The ampersand in the button's text makes Alt+R its mnemonic. The expected string is built in
    // the platform's native form, because the spelling of the modifier differs between platforms.
    QAccessibleActionInterface* keys = QAccessible::queryAccessibleInterface(restart)->actionInterface();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{QKeySequence(Qt::ALT | Qt::Key_R).toString(QKeySequence::NativeText)});

    const testing::Reading p = readingOf(pooled);
    EXPECT_FALSE(p.showing) << p;
    EXPECT_THAT(p.actions, IsEmpty()) << p;
    // An assistive client can ask for an action that is not listed, so the interface has to refuse
    // by itself. QAbstractButton::click() would not: it checks that the button is enabled, not
    // that it is visible, and played would become 1.
    QAccessible::queryAccessibleInterface(pooled)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(played, 0);

    // The menu's own loop runs once it opens: a watch closes it from inside that loop.
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &menu, [&] {
        if (menu.isVisible()) {
            opened = true;
            menu.close();
        }
    });
    // A menu button's menu runs an event loop of its own, which still serves timers. Without the
    // watch nothing would close the menu, and the wait below would not get control back.
    watch.start(10);
    // Run inside the call, the menu's loop would keep the caller waiting until the menu closed.
    // The two checks that follow tell this apart: opened shows whether the loop has already run,
    // and isVisible whether a menu was left standing.
    ASSERT_TRUE(act(export_, QAccessibleActionInterface::pressAction()));
    // A menu run inside the call would have been opened and closed by the watch by now.
    EXPECT_FALSE(opened) << "the menu opens after the call has returned";
    EXPECT_FALSE(menu.isVisible()) << "the menu opens after the call has returned";
    // QTRY_* report to QTest, not here: waited for in this test's own terms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; })) << "the menu opened";
    watch.stop();

    // A menu's item pressed through the bus closes its menu, as a click on it does.
    QMenu popup;
    QAction* item = popup.addAction(QStringLiteral("Show in File Manager"));
    int shownInFiles = 0;
    QObject::connect(item, &QAction::triggered, &popup, [&] { ++shownInFiles; });
    // popup() returns at once, unlike exec(), so this part needs no timer to close the menu from
    // inside.
    popup.popup(window.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QAccessibleInterface* menuItem = QAccessible::queryAccessibleInterface(&popup)->child(0);
    ASSERT_NE(menuItem, nullptr);
    menuItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shownInFiles, 1);
    EXPECT_FALSE(popup.isVisible()) << "the menu no longer holds the keyboard";

    QMessageBox box(&window);
    QPushButton* go = box.addButton(QStringLiteral("Transcribe"), QMessageBox::AcceptRole);
    int went = 0;
    QObject::connect(go, &QAbstractButton::clicked, go, [&] { ++went; });
    // open() shows the box without a loop of its own, which leaves the test free to press its
    // button and wait.
    box.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(go);
    EXPECT_EQ(qts->role(), QAccessible::Button);
    // Qt's interface presses through animateClick(), which holds the button down for a moment
    // before it clicks. That is why went is still 0 right after the call and reaches 1 only once
    // events have been run.
    qts->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(went, 0) << "Qt's own click comes after the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return went == 1; })) << "Qt's own click came";
}

// A checkable push button whose effect hangs on clicked: toggled through the bus, the effect runs,
// as it does for a click.
TEST(AccessibilityTree, AToggleOfACheckableButtonRunsItsClick) {
    QPushButton button(QStringLiteral("Record"));
    button.setCheckable(true);
    int effects = 0;
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&] { ++effects; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    ASSERT_TRUE(act(&button, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(effects, 1);
    // A real click is the yardstick for the toggle above: each flips the state once and runs the
    // effect once, so the button ends unchecked with effects at 2.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(effects, 2);
}

// Space on a focused painted pressable presses it and leaves the window's Space shortcut alone; with
// nothing focusable Space reaches the shortcut. The arrows step a focused adjustable the same way.
TEST(FocusedKeys, AFocusedControlTakesSpaceAndArrowsBeforeTheWindow) {
    // What one window has to end up with. steps is the net number of slider steps, not the number
    // of keys; shortcuts counts the keys that got through to the window's actions.
    struct Case {
        const char* what;
        bool focusable;
        int presses;
        int steps;
        int shortcuts;
    };
    for (const Case& c :
         {Case{"a focused pressable and slider", true, 1, 1, 0}, Case{"nothing focusable", false, 0, 0, 3}}) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        int presses = 0;
        double value = 0;
        int shortcuts = 0;
        auto* label = new QLabel(QStringLiteral("Frequency"), &window);
        column->addWidget(label);
        auto* button = new QWidget(&window);
        button->setFixedSize(40, 20);
        button->setAccessibleName(QStringLiteral("Play"));
        pressable(button, [&] { ++presses; });
        column->addWidget(button);
        auto* slider = new QWidget(&window);
        slider->setFixedSize(80, 20);
        slider->setAccessibleName(QStringLiteral("Volume"));
        adjustable(slider,
                   AccessibleValue{[&] { return value; }, [&](double v) { value = v; }, 0, 1, 0.25, {}});
        column->addWidget(slider);
        // Set after pressable and adjustable, so that this policy is the one that stands whatever
        // those calls chose. With NoFocus on both, the window has no widget left to take the
        // focus, as the label takes none either.
        for (QWidget* w : {button, slider}) {
            w->setFocusPolicy(c.focusable ? Qt::StrongFocus : Qt::NoFocus);
        }
        // The window claims the same three keys. Before matching a shortcut Qt offers the key to
        // the focused widget as a ShortcutOverride event, and a control that did not accept it
        // would lose the key to the action here.
        for (QKeySequence key :
             {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_Left)}) {
            auto* action = new QAction(&window);
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, &window, [&] { ++shortcuts; });
            window.addAction(action);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.focusable) {
            button->setFocus();
            ASSERT_TRUE(button->hasFocus());
            QTest::keyClick(button, Qt::Key_Space);
            slider->setFocus();
            ASSERT_TRUE(slider->hasFocus());
            // Two steps up and one down go 0.25, 0.5, 0.25, all inside the range from 0 to 1. The
            // net of one step shows that Left works too: had it done nothing, the value would be
            // 0.5.
            QTest::keyClick(slider, Qt::Key_Right);
            QTest::keyClick(slider, Qt::Key_Right);
            QTest::keyClick(slider, Qt::Key_Left);
        } else {
            // With a widget focused the keys sent to the window would prove nothing about the
            // shortcuts, so the test stops here if one is. Each of the three keys then sets off
            // one action, and neither the button nor the slider moves.
            ASSERT_EQ(QApplication::focusWidget(), nullptr);
            for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left}) {
                QTest::keyClick(&window, key);
            }
        }
        EXPECT_EQ(presses, c.presses);
        EXPECT_DOUBLE_EQ(value, c.steps * 0.25);
        EXPECT_EQ(shortcuts, c.shortcuts);
    }
}

} // namespace
} // namespace corvane::app
