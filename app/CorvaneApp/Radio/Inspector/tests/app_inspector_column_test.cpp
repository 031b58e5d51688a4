/*
 * Builds the inspector column over a fixture session and checks its layout, its Measurements
 * section, its accessible tree, its focus handling and the toolbar toggle that shows and hides it.
 * The tests open a session, put it in a state, build a widget on it and then send clicks, keys or
 * feed messages. Results are read back from the widgets, from the stored preferences and from the
 * session's log. Session work and Qt events are queued, so a test settles or processes events
 * before it reads what a step did. Preferences meant to shape a section must be stored before that
 * section is built.
 */
#include "AccessibilityAudit.hpp"
#include "ColumnFixture.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "Radio/Inspector/ChannelPanel.hpp"
#include "Radio/Inspector/DisclosureRow.hpp"
#include "Radio/Inspector/MeasurementsGroup.hpp"
#include "Radio/Inspector/MeasurementsSection.hpp"
#include "Radio/InspectorToggle.hpp"
#include "Radio/RadioBody.hpp"
#include "ReadingMarks.hpp"
#include "Theme/Rule.hpp"
#include "Theme/Theme.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

using testing::OpenSession;

using testing::dash;
using testing::minus;

// A line edit that keeps the reasons it lost the focus for.
class WatchedLine : public QLineEdit {
public:
    explicit WatchedLine(QWidget* parent) : QLineEdit(parent) {}
    std::vector<Qt::FocusReason> outs;

protected:
    // The reason is noted before the base class runs, because QLineEdit may emit editingFinished
    // from its own handler, and a slot on that signal then finds the reason already in outs.
    void focusOutEvent(QFocusEvent* e) override {
        outs.push_back(e->reason());
        QLineEdit::focusOutEvent(e);
    }
};

// Helpers shared by the column tests. They are static because they work on the widgets passed in
// and need nothing from the session.
struct InspectorColumn : testing::ColumnFixture {
    // A widget without an accessible interface reads as NoRole, so a comparison with an expected
    // role fails cleanly instead of following a null pointer.
    static QAccessible::Role roleOf(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->role() : QAccessible::NoRole;
    }
    // Without a position the press lands in the middle of the widget. QPoint(0, 0) counts as null
    // too, so the exact top left corner cannot be asked for. The assertion on a null widget leaves
    // only this helper; the calling test goes on with a failure recorded.
    static void click(QWidget* w, QPoint at = {}) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        QApplication::processEvents();
    }
    // A closed section has no group and gives an empty list, so the size has to be known before a
    // row is indexed.
    static std::vector<std::pair<QString, QString>> rowsOf(QWidget& root) {
        auto* group = named<MeasurementsGroup>(root, QStringLiteral("MeasurementsGroup"));
        return group ? group->shownRows() : std::vector<std::pair<QString, QString>>{};
    }
};

TEST_F(InspectorColumn, WithNothingTunedItStacksAllFiveSectionsInOrderWithRulesAndSpareHeightBelow) {
    OpenSession& s = open();
    live(s);
    const QStringList order = {"inspector.header", "inspector.identity", "inspector.readings",
                               "inspector.audio",  "inspector.log",      "inspector.measurements"};
    // Minus one means no height has been measured yet; the second pass compares its last section's
    // bottom with the one the first pass left here.
    int bottomBefore = -1;
    for (const int height : {700, 1100}) {
        SCOPED_TRACE(height);
        auto view = column(s, height);
        EXPECT_EQ(view->objectName(), QStringLiteral("inspector"));
        EXPECT_EQ(roleOf(view.get()), QAccessible::Grouping);
        int below = -1;
        for (const QString& id : order) {
            SCOPED_TRACE(id.toStdString());
            QWidget* w = named(*view, id);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(roleOf(w), QAccessible::Grouping);
            // The sections may sit inside other containers, so their places are compared in the
            // column's own coordinates.
            const QRect at(w->mapTo(view.get(), QPoint(0, 0)), w->size());
            EXPECT_EQ(at.left(), 0);
            EXPECT_EQ(at.width(), columnWidth);
            // One rule of one point between each two.
            EXPECT_EQ(at.top(), below < 0 ? 0 : below + 2);
            // QRect::bottom() is the last row inside the rectangle, not the one after it. The
            // header is 36 high and starts at 0, so it ends at 35; the rule takes row 36 and the
            // next section starts at 37, which is below + 2.
            below = at.bottom();
        }
        EXPECT_EQ(named(*view, "inspector.header")->height(), 36);
        const auto rules = all<Rule>(*view);
        // Six stacked parts have five gaps between them, and there is no rule above the first or
        // below the last.
        EXPECT_EQ(rules.size(), 5);
        for (Rule* r : rules) {
            EXPECT_EQ(r->height(), 1);
            EXPECT_EQ(r->width(), columnWidth);
        }
        // The audio levels sit in their own container.
        EXPECT_NE(named(*view, "inspector.audio")->findChild<QWidget*>(QStringLiteral("AudioLevelsView")),
                  nullptr);
        // The sections keep their place however tall the column is: the rest is empty panel.
        if (bottomBefore >= 0) {
            EXPECT_EQ(below, bottomBefore);
        }
        bottomBefore = below;
        // At least some twenty rows must stay free, or the pixel taken four rows from the bottom
        // further down could fall on a section instead of on the empty panel.
        ASSERT_LT(below, height - 20);
        const QImage shot = view->grab().toImage();
        // Row 4 lies in the header, which covers rows 0 to 35, and row 36 is the rule under it.
        // These image coordinates match the widget's own only while the device pixel ratio is 1.
        EXPECT_EQ(shot.pixelColor(300, 4), Theme::panelHeader());
        EXPECT_EQ(shot.pixelColor(300, 36), Theme::hairline());
        EXPECT_EQ(shot.pixelColor(300, height - 4), Theme::panel());
        const auto header = named(*view, "inspector.header")->findChild<QLabel*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), QStringLiteral("Channel"));
    }
}

TEST_F(InspectorColumn, TheMeasurementsToggleOpensSixRowsAndStoresTheChoice) {
    OpenSession& s = open();
    live(s);
    auto view = column(s);
    QWidget* toggle = named(*view, "inspector.measurements.toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(roleOf(toggle), QAccessible::CheckBox);
    // First launch: closed, nothing of the group built.
    EXPECT_EQ(named<MeasurementsGroup>(*view, QStringLiteral("MeasurementsGroup")), nullptr);

    click(toggle);
    const std::vector<std::pair<QString, QString>> empty = {{"power", dash},      {"floor", dash},
                                                            {"audio", dash},      {"peak", dash},
                                                            {"radio peak", dash}, {"clipped", dash}};
    EXPECT_EQ(rowsOf(*view), empty);
    // The whole list is compared, so a second write for the same click would fail here as surely
    // as a missing one.
    EXPECT_EQ(h.preferences->writes, std::vector<std::string>{"inspector.measurementsOpen=true"});
    // Padded 16 at the sides and 10 at the bottom.
    auto* group = named<MeasurementsGroup>(*view, QStringLiteral("MeasurementsGroup"));
    ASSERT_NE(group, nullptr);
    auto* section = named(*view, "inspector.measurements");
    const QRect g(group->mapTo(section, QPoint(0, 0)), group->size());

    EXPECT_EQ(g.left(), 16);
    // QRect::right() is the last column inside, hence the extra one. In a section 312 wide, a
    // group from 16 to 295 leaves 312 - 295 - 1 = 16 at the right. The bottom gap is worked out in
    // the same way.
    EXPECT_EQ(section->width() - g.right() - 1, 16);
    EXPECT_EQ(section->height() - g.bottom() - 1, 10);

    click(toggle);
    EXPECT_EQ(named<MeasurementsGroup>(*view, QStringLiteral("MeasurementsGroup")), nullptr);
    EXPECT_EQ(h.preferences->writes, (std::vector<std::string>{"inspector.measurementsOpen=true",
                                                               "inspector.measurementsOpen=false"}));
}

TEST_F(InspectorColumn, TheMeasurementsFollowTheFeedsWhileOpen) {
    OpenSession& s = open();
    // The group is open from the start because this is stored before the column is built; a later
    // change to the stored value is not what opens it.
    h.preferences->values[MeasurementsSection::openKey] = "true";
    live(s, channel(), sink());
    auto view = column(s);
    // No meter yet: the floor may already show.
    heldFloor(s, -100);
    // The session must have a floor of its own, or a dash in the floor row below would be the
    // right answer and the check would say nothing about the row.
    const auto floor = s.channelFloorDB();
    ASSERT_TRUE(floor.has_value());
    auto rows = rowsOf(*view);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].second, dash);
    EXPECT_NE(rows[1].second, dash);
    EXPECT_TRUE(rows[1].second.endsWith(QStringLiteral(" dBFS")));

    // The levels are shown as whole decibels: -41.6 becomes 42 with the minus sign, -0.4 becomes 0
    // with no sign at all, and 0.6 becomes 1.
    fullMeter(s, -41.6, -0.4, 0.6);
    // The share of clipped samples is 1,234 / 100,000 = 1.234 %, shown with two decimals as 1.23
    // %.
    captureLevel(s, 1'234, 100'000, -6.2);
    rows = rowsOf(*view);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], std::pair(QStringLiteral("power"), minus + QStringLiteral("42 dBFS")));
    EXPECT_EQ(rows[2], std::pair(QStringLiteral("audio"), QStringLiteral("0 dBFS")));
    EXPECT_EQ(rows[3], std::pair(QStringLiteral("peak"), QStringLiteral("1 dBFS")));
    EXPECT_EQ(rows[4], std::pair(QStringLiteral("radio peak"), minus + QStringLiteral("6 dBFS")));
    EXPECT_EQ(rows[5], std::pair(QStringLiteral("clipped"), QStringLiteral("1.23 %")));

    // With no samples counted there is no share to give, so the row goes back to the dash rather
    // than to 0 %.
    captureLevel(s, 0, 0, -6.2);
    EXPECT_EQ(rowsOf(*view)[5].second, dash);
    // Read at build, never written by building.
    EXPECT_TRUE(h.preferences->writes.empty());
}

// Every event Qt hands the bridge, named or not.
int columnEvents = 0;
// Counts keyed by class, object name and event type. They only explain a failure; the limit itself
// is checked against columnEvents.
std::map<std::string, int> columnHeard;

// Qt takes a plain function pointer as its update handler, so the counts have to live outside the
// test. An event with no object is still counted, under a question mark.
void hearColumn(QAccessibleEvent* event) {
    ++columnEvents;
    QObject* o = event->object();
    ++columnHeard[(o ? std::string(o->metaObject()->className()) + " " + o->objectName().toStdString()
                     : "?") +
                  ", event " + std::to_string(int(event->type()))];
}

// The Measurements line is a check box checked while open, its change told once; open, its six
// readings move with every meter message but are read when asked: a second of the demo's ten meter
// messages and capture levels sends no more than a screen reader takes at idle.
TEST_F(InspectorColumn, MeasurementsToldOpenAndReadWhenAskedNotAnnounced) {
    OpenSession& s = open();
    live(s, channel(), sink());
    auto view = column(s);
    QWidget* toggle = named(*view, "inspector.measurements.toggle");
    ASSERT_NE(toggle, nullptr);
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    // The odd number of presses leaves the section open, which the rest of the test needs.
    const struct { bool open; } presses[] = {{true}, {false}, {true}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.open ? "opened" : "closed");
        heard.clear();
        ASSERT_TRUE(testing::act(toggle, QAccessibleActionInterface::pressAction()));
        QApplication::processEvents();
        const testing::Reading r = testing::readingOf(toggle);
        EXPECT_EQ(r.role, QAccessible::CheckBox) << r;
        EXPECT_EQ(r.name, QStringLiteral("Measurements")) << r;
        EXPECT_EQ(r.checked, p.open) << r;
        const auto words = heard.words();
        // A press may send other events besides, so the word for this toggle's change is counted
        // instead of comparing the whole list. The list was cleared before the press, so the count
        // covers this press alone.
        EXPECT_EQ(std::count(words.begin(), words.end(), "checked of inspector.measurements.toggle"), 1);
    }
    ASSERT_NE(named<MeasurementsGroup>(*view, QStringLiteral("MeasurementsGroup")), nullptr);
    // What a screen reader reads of the open section: each reading in words.
    bool readsPower = false;
    // Looks for a power reading with a minus sign in front of its number, which a dash from an
    // unmetered session must not be mistaken for.
    for (QWidget* w : named(*view, "inspector.measurements")->findChildren<QWidget*>()) {
        readsPower = readsPower || testing::readingOf(w).name.startsWith(QStringLiteral("power: ") + minus);
    }
    // The meter arrives after the loop above has looked, so readsPower still describes the time
    // before it. This first message also takes the rows from dashes to numbers before the counting
    // starts.
    fullMeter(s, -50, -10, -3);
    EXPECT_FALSE(readsPower) << "nothing read before a meter";
    columnEvents = 0;
    columnHeard.clear();
    // Qt keeps a single update handler, so this one takes the place of whichever was listening.
    // From here on the words heard through the earlier listener no longer matter to the test.
    QAccessible::installUpdateHandler(hearColumn);
    // Ten rounds of three calls move the meter, the capture level and the floor. The last round
    // has i = 9, so power ends at -50 - 9 * 1.7 = -65.3, the 65 looked for below.
    for (int i = 0; i < 10; ++i) {
        fullMeter(s, -50 - i * 1.7, -10 + i * 0.9, -3 - i * 0.6);
        captureLevel(s, uint64_t(i) * 13, 100'000, -6 - i * 0.4);
        heldFloor(s, float(-100 - i));
        QApplication::processEvents();
    }
    // Taken out before the readings are asked for, so that only events sent while the feeds ran
    // are counted, and so that later tests do not run into this handler.
    QAccessible::installUpdateHandler(nullptr);
    std::string listed;
    for (const auto& [who, n] : columnHeard) {
        listed += "  " + std::to_string(n) + "  " + who + "\n";
    }
    // The limit is for the whole second, not for a round: ten events at most for thirty calls, so
    // a row that announced its changes would soon pass it.
    EXPECT_LE(columnEvents, 10) << listed;
    readsPower = false;
    for (QWidget* w : named(*view, "inspector.measurements")->findChildren<QWidget*>()) {
        readsPower =
            readsPower || testing::readingOf(w).name == QStringLiteral("power: ") + minus + "65 dBFS";
    }
    // Gathered only for the failure message, which then shows what the section did read.
    std::string names;
    for (QWidget* w : named(*view, "inspector.measurements")->findChildren<QWidget*>()) {
        names += " [" + testing::readingOf(w).name.toStdString() + "]";
    }
    EXPECT_TRUE(readsPower) << "the last reading, when asked:" << names;
}

TEST_F(InspectorColumn, ASectionBuiltAgainReadsTheStoredChoice) {
    OpenSession& s = open();
    live(s);
    {
        // The first section is gone before the second is built, so the stored preference is what
        // carries the choice from one to the other.
        MeasurementsSection first(s);
        EXPECT_EQ(named<MeasurementsGroup>(first, QStringLiteral("MeasurementsGroup")), nullptr);
        QTest::mouseClick(named(first, "inspector.measurements.toggle"), Qt::LeftButton);
    }
    EXPECT_EQ(h.preferences->values.at(MeasurementsSection::openKey), "true");
    MeasurementsSection again(s);
    EXPECT_NE(named<MeasurementsGroup>(again, QStringLiteral("MeasurementsGroup")), nullptr);
    // The label keeps an open state of its own, which has to agree with the group that was built.
    EXPECT_TRUE(named<DisclosureLabel>(again, "inspector.measurements.toggle")->open());
}

TEST_F(InspectorColumn, SectionsAreUnnamedGroupsAndEveryControlIsNamedFocusableAndWorkedByTheBus) {
    OpenSession& s = open();
    live(s, channel(), sink());
    auto view = column(s, 1100);
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* id;
        QAccessible::Role role;
        QString name;
        bool focusable;
        QStringList actions;
    } table[] = {
        {"inspector", QAccessible::Grouping, "", false, {}},
        {"inspector.header", QAccessible::Grouping, "", false, {}},
        {"inspector.identity", QAccessible::Grouping, "", false, {}},
        {"inspector.readings", QAccessible::Grouping, "", false, {}},
        {"inspector.audio", QAccessible::Grouping, "", false, {}},
        {"inspector.log", QAccessible::Grouping, "", false, {}},
        {"inspector.measurements", QAccessible::Grouping, "", false, {}},
        {"inspector.rename", QAccessible::Button, "Rename", true, {press}},
        {"inspector.record",
         QAccessible::CheckBox,
         "Record transmissions",
         true,
         {press, QAccessibleActionInterface::toggleAction()}},
        {"inspector.measurements.toggle",
         QAccessible::CheckBox,
         "Measurements",
         true,
         {press, QAccessibleActionInterface::toggleAction()}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromUtf8(row.id);
        // The column is not one of its own children, so the row for the column itself uses the
        // view directly instead of a lookup by name.
        QWidget* w = id == view->objectName() ? view.get() : named(*view, id);
        ASSERT_NE(w, nullptr);
        const testing::Reading r = testing::readingOf(w);
        EXPECT_EQ(r.role, row.role) << r;
        EXPECT_EQ(r.name, row.name) << r;
        EXPECT_EQ(r.focusable, row.focusable) << r;
        EXPECT_EQ(r.actions, row.actions) << r;
    }
    EXPECT_THAT(testing::accessibilityProblems(view.get()), ::testing::IsEmpty());

    // Tab walks the column top to bottom.
    QStringList order;
    QWidget* at = view->nextInFocusChain();
    // The focus chain is a ring that leads back to the view. The bound of 500 ends the walk even
    // if the ring does not close there.
    for (int i = 0; i < 500 && at != view.get(); ++i, at = at->nextInFocusChain()) {
        // Hidden widgets stay in the chain and must be passed over, as must those that take the
        // focus by click only: ClickFocus lacks the TabFocus bit, StrongFocus has it.
        if (at->isVisible() && at->focusPolicy() & Qt::TabFocus) {
            order << at->objectName();
        }
    }
    EXPECT_EQ(order.join(" ").toStdString(),
              "inspector.rename inspector.record inspector.measurements.toggle");

    // Space on the focused Measurements line opens it as its click does, and writes the choice once.
    QWidget* toggle = named(*view, "inspector.measurements.toggle");
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_NE(named<MeasurementsGroup>(*view, QStringLiteral("MeasurementsGroup")), nullptr);
    EXPECT_EQ(h.preferences->writes, std::vector<std::string>{"inspector.measurementsOpen=true"});
}

// Tab walks the column in the order it is drawn: the fields of a bookmark that came after the column
// was built sit under its name, above the sections below, and Tab reaches them there.
TEST_F(InspectorColumn, TabFollowsWhatIsDrawnWhenABookmarksFieldsComeLater) {
    OpenSession& s = open();
    live(s, channel(), sink());
    auto view = column(s, 1100);
    // The store gets a file path in a directory that is removed with the test, so the bookmarks
    // used here stay apart from those of other runs.
    QTemporaryDir dir;
    BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
    store.load();
    store.add("Tower", 446'062'500, v1::NFM, 12'500);
    // The bookmark reaches the session after the column was built, so its fields are created later
    // than the controls drawn below them. Tab order by creation would then put tone and note last.
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    settle();
    QApplication::processEvents();
    QWidget* tone = named(*view, "inspector.tone");
    QWidget* note = named(*view, "inspector.note");
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(note, nullptr);
    // The two widgets may have different parents, so both heights are taken in the column's
    // coordinates.
    ASSERT_LT(tone->mapTo(view.get(), QPoint()).y(),
              named(*view, "inspector.measurements.toggle")->mapTo(view.get(), QPoint()).y())
        << "drawn above Measurements";
    named(*view, "inspector.rename")->setFocus(Qt::TabFocusReason);
    // The starting widget is noted first, so four Tabs give the five names expected.
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(
        walked.join(" ").toStdString(),
        "inspector.rename inspector.tone inspector.note inspector.record inspector.measurements.toggle");
}

TEST_F(InspectorColumn, ARowsToggleIsNamedAfterItsTitle) {
    // A title is put in lower case and a run of other characters becomes one hyphen, with none
    // kept at the end: two spaces in the second title give one hyphen and its exclamation mark
    // gives nothing. When no letter or digit is left, an underscore stands in so that the id still
    // has a middle part.
    const struct {
        const char* title;
        const char* id;
    } cases[] = {
        {"Measurements", "inspector.measurements.toggle"},
        {"Signal  Path!", "inspector.signal-path.toggle"},
        {"?!…", "inspector._.toggle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisclosureRow::toggleID(QString::fromUtf8(c.title)), QString::fromUtf8(c.id)) << c.title;
    }
}

TEST_F(InspectorColumn, APressOnEmptyPanelOrPlainTextEndsTheEditAndNothingElse) {
    OpenSession& s = open();
    live(s);
    auto view = column(s);
    ChannelPanel* panel = view->panel();
    // Laid straight on the panel at a fixed place, outside its layout. The panel owns it, and the
    // empty point at 150, 860 lies well below its last row, 623.
    auto* line = new WatchedLine(panel);
    line->setGeometry(16, 600, 200, 24);
    line->show();
    const QPoint empty(150, 860);
    const struct {
        const char* what;
        std::function<void()> press;
        bool ends;
    } presses[] = {
        {"empty panel", [&] { click(panel, empty); }, true},
        {"the header's plain text", [&] { click(named(*view, "inspector.header")->findChild<QLabel*>()); },
         true},
        {"a control that takes the click", [&] { click(named(*view, "inspector.measurements.toggle")); },
         false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        // A press that ends the edit takes the focus away, so each round gives it back. The mouse
        // reason leaves the text unselected, and the next draft is added after the last one; this
        // is why only the end of the text is compared.
        line->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(line->hasFocus());
        QTest::keyClicks(line, QStringLiteral("draft"));
        // Cleared after the typing, so that outs holds only what the press itself caused.
        line->outs.clear();
        p.press();
        EXPECT_EQ(line->hasFocus(), !p.ends);
        // OtherFocusReason is what QWidget::clearFocus() gives, which tells a deliberate end of
        // the edit from the focus moving to the pressed widget, where the reason would be the
        // mouse. The toggle works without taking the focus, so it leaves the list empty.
        EXPECT_EQ(line->outs, p.ends ? std::vector{Qt::OtherFocusReason} : std::vector<Qt::FocusReason>{});
        // The field ends its edit its own way; the panel leaves its text alone.
        EXPECT_TRUE(line->text().endsWith(QStringLiteral("draft")));
    }

    // No edit: a read-only field keeps the focus, and nothing else changes.
    line->setReadOnly(true);
    line->setFocus(Qt::MouseFocusReason);
    line->outs.clear();
    // A copy of the writes so far: the toggle pressed in the last round has already stored its
    // choice, so the list cannot simply be expected to be empty.
    const auto writes = h.preferences->writes;
    click(panel, empty);
    EXPECT_TRUE(line->hasFocus());
    EXPECT_TRUE(line->outs.empty());
    EXPECT_EQ(h.preferences->writes, writes);
}

TEST_F(InspectorColumn, EndFieldEditFallsBackToTheFirstShownWindowThatEdits) {
    OpenSession& s = open();
    live(s);
    QWidget other;
    auto* line = new WatchedLine(&other);
    other.resize(200, 40);
    activate(other);
    line->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    // A window remembers its own focus widget even while another window is active. The fallback
    // depends on this, since QApplication::focusWidget() knows only the active window's.
    ASSERT_EQ(other.focusWidget(), line);
    // The column's window becomes the active one, with nothing focused in it (its window's activation
    // hands the focus to its first control: taken back).
    auto view = column(s);
    QApplication::processEvents();
    // Only a focus inside the column is cleared. Clearing the line in the other window would
    // remove the very edit that endFieldEdit() has to find.
    if (QWidget* first = QApplication::focusWidget(); first != nullptr && first->window() == view.get()) {
        first->clearFocus();
    }
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(other.focusWidget(), line);
    // Activating the column's window has already taken the focus from the line, and that loss was
    // recorded; it is dropped so that only the one from endFieldEdit() is left.
    line->outs.clear();
    ChannelPanel::endFieldEdit();
    EXPECT_EQ(other.focusWidget(), nullptr);
    EXPECT_EQ(line->outs, std::vector{Qt::OtherFocusReason});

    // None edits: nothing happens.
    line->outs.clear();
    ChannelPanel::endFieldEdit();
    EXPECT_TRUE(line->outs.empty());
}

TEST_F(InspectorColumn, TheToolbarToggleFollowsAndFlipsTheInspector) {
    OpenSession& s = open();
    InspectorToggle toggle(s);
    activate(toggle);
    EXPECT_EQ(toggle.objectName(), QStringLiteral("toolbar.inspector"));
    EXPECT_EQ(toggle.accessibleName(), QStringLiteral("Inspector"));
    // A switch: checked while the inspector shows, each flip told.
    EXPECT_EQ(roleOf(&toggle), QAccessible::CheckBox);
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    // The lightest pixel of the whole tile stands for the ink of the glyph, which is drawn lighter
    // than the tile around it. Smoothed edges can keep it from the exact colour, hence the
    // tolerance of 12 where it is compared.
    const auto brightest = [&toggle] {
        const QImage shot = toggle.grab().toImage();
        int most = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                most = std::max(most, shot.pixelColor(x, y).lightness());
            }
        }
        return most;
    };
    // The last state repeats the first, so both directions of the flip are covered.
    const struct {
        const char* tooltip;
        bool shown;
        const QColor& ink;
    } states[] = {
        {"Hide Inspector (Ctrl+Alt+I)", true, Theme::inkSecondary()},
        {"Show Inspector (Ctrl+Alt+I)", false, Theme::inkMuted()},
        {"Hide Inspector (Ctrl+Alt+I)", true, Theme::inkSecondary()},
    };
    // The first round presses nothing and checks the state the toggle was built in; the two after
    // it flip once each.
    for (size_t i = 0; i < std::size(states); ++i) {
        const auto& st = states[i];
        SCOPED_TRACE(st.tooltip);
        heard.clear();
        if (i > 0) {
            // The mouse once, a screen reader's press once.
            if (i == 1) {
                click(&toggle);
            } else {
                ASSERT_TRUE(testing::act(&toggle, QAccessibleActionInterface::pressAction()));
            }
            h.settle();
            QApplication::processEvents();
            EXPECT_EQ(heard.words(), std::vector<std::string>{"checked of toolbar.inspector"});
        }
        EXPECT_EQ(s.fields().inspectorShown, st.shown);
        EXPECT_EQ(testing::readingOf(&toggle).checked, st.shown);
        EXPECT_EQ(testing::readingOf(&toggle).name, QStringLiteral("Inspector"));
        EXPECT_EQ(toggle.toolTip(), QString::fromUtf8(st.tooltip));
        // The tile is the same in both states; the glyph's ink is not.
        const QImage shot = toggle.grab().toImage();
        EXPECT_EQ(shot.pixelColor(3, toggle.height() / 2), Theme::border());
        EXPECT_NEAR(brightest(), st.ink.lightness(), 12);
    }
    // Two flips give two lines. The state at the start is not logged, as nothing changed.
    EXPECT_EQ(h.log->linesOf("session"), (std::vector<std::string>{"inspector hidden", "inspector shown"}));
}

TEST_F(InspectorColumn, HidingEndsTheEditAndShowingBuildsANewColumn) {
    OpenSession& s = open();
    live(s);
    RadioBody body(s);
    body.resize(1360, 780);
    activate(body);
    // A QPointer turns null when its widget is destroyed, so the test can tell a deleted column
    // from a hidden one without touching freed memory.
    QPointer<InspectorView> first = named<InspectorView>(body, QStringLiteral("inspector"));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->width(), 312);
    auto* line = new WatchedLine(first->panel());
    line->setGeometry(16, 600, 200, 24);
    line->show();
    line->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(line, QStringLiteral("draft"));
    bool shownAtLeave = false;
    // The slot runs inside the field's leave and notes whether the field was still on screen then.
    // Hiding the column before ending the edit would make this false.
    QObject::connect(line, &QLineEdit::editingFinished, line, [&] { shownAtLeave = line->isVisible(); });

    s.toggleInspector();
    h.settle();
    QApplication::processEvents();
    // The field's leave ran while it was still shown; then the column went.
    EXPECT_EQ(line->outs, std::vector{Qt::OtherFocusReason});
    EXPECT_TRUE(shownAtLeave);
    // The column may already be gone or may still wait for its deletion, so either is accepted
    // until the next step.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // Deletions asked for with deleteLater() wait for control to return to an event loop, and
    // processEvents() does not count as that here, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(named<InspectorView>(body, QStringLiteral("inspector")), nullptr);

    s.toggleInspector();
    h.settle();
    QApplication::processEvents();
    auto* second = named<InspectorView>(body, QStringLiteral("inspector"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->width(), 312);
    // The new column must not take over the text typed into the old one.
    for (QLineEdit* field : second->findChildren<QLineEdit*>()) {
        EXPECT_NE(field->text(), QStringLiteral("draft"));
    }
}

} // namespace
} // namespace corvane::app
