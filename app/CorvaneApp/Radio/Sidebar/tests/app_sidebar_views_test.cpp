/*
 * Drives the sidebar and its band-plan picker with key, mouse, context-menu and accessibility
 * events, then checks what reached the session, the log and the widgets. A test opens a session
 * through the fixture, gives it a live channel, builds the view and then alternates input with
 * settle(), which comes before the state that input changed is read. The session's fields are the
 * state shared by test and view, and control runs both ways: a click changes a field, and a field
 * set by the test changes the widgets. Tunes and renames are read from the log, by exact line or
 * by count.
 */
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SidebarFixture.hpp"
#include "Theme/NameField.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cstring>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct SidebarTest : testing::SidebarFixture {
    // Matches a whole line, not a part of one, anywhere in the category. It cannot tell a new line
    // from an earlier equal one, so checks that nothing happened compare the number of lines
    // before and after instead.
    bool logged(const char* category, const std::string& line) const {
        // Held in a local so that begin() and end() belong to the same container.
        const auto all = h.log->linesOf(category);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

TEST_F(SidebarTest, AtStartThePlanShowsAndTheFilterTakesNoKeys) {
    // The band rows come from the built-in plan, so the test stops here when it is empty and
    // prints the load problem, if there is one.
    ASSERT_FALSE(Bands::builtIn().empty()) << Bands::loadProblem().value_or("");
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    auto v = view(s);
    ASSERT_NE(row(*v, "sidebar.band.70cm"), nullptr);
    // The focus is read only after the view has settled, so a focus that arrives with the
    // activation is caught too.
    settle();
    EXPECT_FALSE(v->filter()->hasFocus()) << "the window's first activation leaves Space to the mute";
    EXPECT_FALSE(s.fields().filterFocused);
}

// Puts shortcuts for Space, Right and Up on a widget and counts how often each fires. A count that
// stays at 0 after its key was sent means the focused widget took the key for itself; a count of 1
// means the key was passed on to the window. The connected lambdas hold the addresses of the three
// counters, so an instance must stay where it was made for as long as keys are sent to the root.
struct Keys {
    int mutes = 0;
    int tuneUps = 0;
    int ups = 0;
    Keys(QWidget& root) {
        const struct {
            QKeySequence key;
            int* count;
        } actions[] = {{QKeySequence(Qt::Key_Space), &mutes}, {QKeySequence(Qt::Key_Right), &tuneUps},
                       {QKeySequence(Qt::Key_Up), &ups}};
        for (const auto& a : actions) {
            auto* action = new QAction(&root);
            action->setShortcut(a.key);
            // Copies the pointer out of the table, which ends with the constructor while the
            // connection lives on; capturing the table's entry by reference would leave the lambda
            // with a dead one.
            int* count = a.count;
            QObject::connect(action, &QAction::triggered, [count] { ++*count; });
            // Making the root the action's parent only settles ownership. The shortcut works once
            // the action is also added to a widget.
            root.addAction(action);
        }
    }
};

// Follows one filter field through four endings: Return on a match, Return on nothing, Escape, and
// focus given by the session. The text in the field and the session's query are separate, and much
// of the test is about when the first becomes the second.
TEST_F(SidebarTest, TheFilterTypesListsAndTunesTheFirstMatch) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"2m calling", 146'520'000}});
    auto v = view(s);
    Keys keys(*v);
    QLineEdit* filter = v->filter();
    ASSERT_EQ(filter->objectName(), "sidebar.filter");
    EXPECT_EQ(filter->placeholderText(), "Band, bookmark or channel");
    filter->setFocus();
    settle();
    EXPECT_TRUE(s.fields().filterFocused) << "the field's focus reaches the session";
    // The field holds "2m" at once, while the session's query stays empty after settle(). The wait
    // below ends as soon as the query arrives; its 5000 ms is only the longest it may take.
    QTest::keyClicks(filter, QStringLiteral("2m"));
    settle();
    EXPECT_EQ(s.fields().filterQuery, "") << "the words are held while keys come";
    // Handed on once the typing pauses.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.fields().filterQuery == "2m"; }, 5000));
    settle();
    ASSERT_FALSE(v->list()->lines().empty());
    EXPECT_EQ(v->list()->lines().front().kind, SidebarLine::Kind::match);
    // Each of these keys also has a shortcut in Keys. The field keeps Space and Right, so the text
    // grows to "2m " and two counters stay at 0; a one-line field has no use for Up, which reaches
    // its shortcut.
    QTest::keyClick(filter, Qt::Key_Space);
    QTest::keyClick(filter, Qt::Key_Right);
    QTest::keyClick(filter, Qt::Key_Up);
    EXPECT_EQ(keys.mutes, 0) << "Space types";
    EXPECT_EQ(keys.tuneUps, 0) << "Right moves the caret";
    EXPECT_EQ(keys.ups, 1) << "Up passes on";
    EXPECT_EQ(filter->text(), "2m ");
    // Takes back the space typed above, so Return acts on "2m" again.
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClick(filter, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.fields().filterQuery, "") << "Return acts on the first match and empties the filter";
    EXPECT_FALSE(s.fields().filterFocused);
    EXPECT_FALSE(filter->hasFocus());
    // With the query empty the list is whole again, and its first line is the out-of-range fold
    // instead of a match.
    EXPECT_EQ(v->list()->lines().front().kind, SidebarLine::Kind::outOfRange) << "the spine is back";

    // Nothing found: the line says so, Return changes nothing.
    filter->setFocus();
    QTest::keyClicks(filter, QStringLiteral("zzz"));
    // A key that walks the rows hands the words on at once.
    QTest::keyClick(filter, Qt::Key_Down);
    settle();
    EXPECT_EQ(s.fields().filterQuery, "zzz");
    // The message is the only line: a query without matches leaves no band or bookmark rows beside
    // it.
    ASSERT_EQ(v->list()->lines().size(), 1u);
    EXPECT_EQ(v->list()->lines()[0].title, "No matches for “zzz”.");
    QTest::keyClick(filter, Qt::Key_Return);
    settle();
    // Unlike the Return on a match above, which cleared the query and let go of the focus, this
    // one leaves both as they were, so the words can be corrected.
    EXPECT_EQ(s.fields().filterQuery, "zzz");
    EXPECT_TRUE(s.fields().filterFocused);
    // Escape empties it and drops the focus.
    QTest::keyClick(filter, Qt::Key_Escape);
    settle();
    EXPECT_EQ(s.fields().filterQuery, "");
    EXPECT_FALSE(filter->hasFocus());

    // The menu's Go to sets the session's flag: the focus follows.
    s.setFilterFocused(true);
    settle();
    EXPECT_TRUE(filter->hasFocus());
}

// Opens the picker from the channels row, walks its highlight to both ends, then leaves it in
// three ways: Return on a filtered row, a click on a row, and Escape. The first two tune and log a
// line; the last does not.
TEST_F(SidebarTest, ThePickersKeysAndClicks) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setExpandedBandID("2m");
    auto v = view(s);
    SidebarRow* channels = row(*v, "sidebar.band.2m.channels");
    ASSERT_NE(channels, nullptr);
    // Five pixels inside the right edge, so the far end of the row has to open the picker as well.
    QTest::mouseClick(channels, Qt::LeftButton, {}, QPoint(channels->width() - 5, channels->height() / 2));
    settle();
    ASSERT_TRUE(s.fields().pickerBand);
    EXPECT_EQ(s.fields().pickerBand->id(), "2m");
    PlanPickerView* picker = v->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    // With fewer than two rows the first Down would have nowhere to go, and the highlight of 1
    // expected below could not be reached.
    ASSERT_GE(picker->rows().size(), 2u);
    EXPECT_EQ(picker->rows()[0]->objectName(), "planpicker.row.aprs");
    QLineEdit* filter = picker->filter();
    QTest::keyClick(filter, Qt::Key_Down);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 1);
    QTest::keyClick(filter, Qt::Key_Down);
    settle();
    // The highlight stops at the last row. With two rows the second Down leaves it at 1, with
    // three or more it reaches 2, and min() covers both whatever the plan holds.
    EXPECT_EQ(s.fields().pickerHighlight, static_cast<int>(std::min<size_t>(2, picker->rows().size() - 1)));
    // One more Up than the highest possible position needs: from 2 it goes 1, 0 and stays at 0. A
    // highlight that wrapped would end on the last row.
    QTest::keyClick(filter, Qt::Key_Up);
    QTest::keyClick(filter, Qt::Key_Up);
    QTest::keyClick(filter, Qt::Key_Up);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 0) << "no wrap";
    QTest::keyClick(filter, Qt::Key_Down, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 0) << "Shift passes on";
    // Capitals find the lower-case "calling", so the match ignores case. The rows are already
    // narrowed after settle(), with no wait for a pause as in the sidebar's filter.
    QTest::keyClicks(filter, QStringLiteral("CAL"));
    settle();
    ASSERT_EQ(picker->rows().size(), 1u);
    EXPECT_EQ(picker->rows()[0]->objectName(), "planpicker.row.calling");
    QTest::keyClick(filter, Qt::Key_Return);
    settle();
    EXPECT_FALSE(s.fields().pickerBand) << "a pick closes the picker";
    EXPECT_TRUE(logged("tune", "channel calling of 2 m amateur at 146520000 Hz"));

    // A click picks the row clicked, the highlight unmoved; Escape closes without tuning.
    s.setPickerBand(*Bands::resolve("2m", Bands::builtIn()));
    settle();
    // Fetched again because the picker was closed and reopened since; the pointer from before need
    // not be the one now shown.
    picker = v->picker();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(logged("tune", "channel aprs of 2 m amateur at 144390000 Hz"));
    s.setPickerBand(*Bands::resolve("2m", Bands::builtIn()));
    settle();
    picker = v->picker();
    // Two tunes are in the log by now, so only the count can show that Escape added none.
    const size_t lines = h.log->linesOf("tune").size();
    QTest::keyClick(picker->filter(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s.fields().pickerBand);
    EXPECT_EQ(h.log->linesOf("tune").size(), lines);
}

// Runs a rename through to its commit, then one that is dropped, and ends with a menu left open
// while its bookmark disappears. The bookmark log is the measure: it gains one line for the first
// rename and must hold just that line to the end.
TEST_F(SidebarTest, ABookmarkRowsMenuRenamesOnReturnOnly) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}, {"Repeater", 446'262'500}});
    auto v = view(s);
    // The IDs are kept from before the edits. Row names follow the bookmarks' names and change
    // with a rename, so they cannot identify a bookmark throughout the test.
    const auto list = s.fields().bookmarks.list();
    SidebarRow* first = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(row(*v, "sidebar.bookmark.repeater-2"), nullptr) << "two rows of one name stay apart";
    // The event carries the same point twice, in the row's coordinates and in the screen's, and
    // sendEvent() delivers it before returning, so the menu can be looked up on the next line.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(30, 5), first->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(first, &menuEvent);
    auto* menu = first->findChild<QMenu*>("sidebar.menu");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) {
        items << a->text();
    }
    EXPECT_EQ(items, (QStringList{"Tune", "Rename", "Replace with 446.0625 MHz", "Remove"}));
    // Picks Rename by its place in the menu, so this index has to follow any change to the items
    // listed above.
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(s.fields().editingBookmarkID, list[0].ID);
    first = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(first->nameField(), nullptr);
    NameField* field = first->nameField();
    QApplication::processEvents();
    // Selecting all makes the typed text replace "Repeater" instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Tower & Co"));
    // A click on the row while its name is edited does not tune.
    const size_t tunes = h.log->linesOf("tune").size();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 20, first->height() / 2));
    EXPECT_EQ(h.log->linesOf("tune").size(), tunes);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    QApplication::processEvents();
    settle();
    EXPECT_TRUE(logged("bookmark", "renamed Repeater -> Tower & Co at 446162500 Hz"));
    EXPECT_FALSE(s.fields().editingBookmarkID);
    // The row's name is derived from the bookmark's: "Tower & Co" becomes "tower-co", the spaces
    // and the ampersand together giving one hyphen.
    ASSERT_NE(row(*v, "sidebar.bookmark.tower-co"), nullptr);
    EXPECT_EQ(row(*v, "sidebar.bookmark.tower-co")->nameField(), nullptr);

    // Escape ends the rename without a commit.
    s.setEditingBookmarkID(list[1].ID);
    settle();
    // This is the bookmark that was "repeater-2" before. The suffix only keeps equal names apart,
    // and since the other one is now called Tower & Co, it is no longer needed.
    SidebarRow* second = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->nameField(), nullptr);
    QApplication::processEvents();
    QTest::keyClicks(second->nameField(), QStringLiteral("X"));
    QTest::keyClick(second->nameField(), Qt::Key_Escape);
    settle();
    QApplication::processEvents();
    settle();
    EXPECT_FALSE(s.fields().editingBookmarkID);
    // The single line is the rename to Tower & Co; the X typed before Escape left no trace.
    EXPECT_EQ(h.log->linesOf("bookmark").size(), 1u);

    // A menu chosen after the bookmark went elsewhere acts on the store's copy: gone, nothing.
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(30, 5), second->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(second, &again);
    QMenu* stale = nullptr;
    // A row may still have menus from earlier openings among its children, all under one object
    // name, so the visible one is taken and not simply the first.
    for (QMenu* m : second->findChildren<QMenu*>("sidebar.menu")) {
        if (m->isVisible()) {
            stale = m;
        }
    }
    ASSERT_NE(stale, nullptr);
    // A copy is changed and then written back to the session as a whole, while the menu stays
    // open. The menu therefore still offers actions for a bookmark that the session no longer has.
    BookmarkStore store = s.fields().bookmarks;
    store.remove(list[1].ID);
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    settle();
    // Remove is the last item of a bookmark's menu.
    stale->actions().back()->trigger();
    settle();
    EXPECT_EQ(h.log->linesOf("bookmark").size(), 1u) << "no remove of a bookmark already gone";
}

// An open name field has to survive as the very same widget, because the text typed so far lives
// in it and not yet in the session. The test keeps the row and field pointers from the start and
// compares them after each disturbance.
TEST_F(SidebarTest, ARenameOutlivesScrollingAndMinimising) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}});
    auto v = view(s);
    // Low enough that the bookmark's row can be scrolled out of sight; the check on the scroll
    // position below makes sure of it.
    v->resize(236, 140);
    settle();
    const auto list = s.fields().bookmarks.list();
    // Brings the row into view before the rename opens, so there is a row widget to carry the
    // field.
    ASSERT_TRUE(v->list()->reveal("sidebar.bookmark.repeater"));
    s.setEditingBookmarkID(list[0].ID);
    settle();
    SidebarRow* r = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(r, nullptr);
    NameField* field = r->nameField();
    ASSERT_NE(field, nullptr);
    QApplication::processEvents();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Tower"));

    // Scrolled out of view: the field is kept, clipped, with what was typed.
    QScrollBar* bar = v->list()->verticalScrollBar();
    const int revealed = bar->value();
    // A row whose top is in view at this scroll position lies at least that far down the content.
    // At position 0 its top is then more than one viewport height down, which puts it wholly below
    // the visible part.
    ASSERT_GT(revealed, v->list()->viewport()->height()) << "the list must scroll the row away";
    bar->setValue(0);
    QApplication::processEvents();
    settle();
    ASSERT_EQ(r->nameField(), field);
    EXPECT_GT(r->geometry().top(), v->list()->viewport()->height()) << "outside the view";
    EXPECT_EQ(s.fields().editingBookmarkID, list[0].ID);
    // Typed while the field is out of sight. It must be added to "Tower" and give "Tower Co" once
    // the row is back, which also shows that the caret kept its place.
    QTest::keyClicks(field, QStringLiteral(" Co"));
    bar->setValue(revealed);
    QApplication::processEvents();
    settle();
    ASSERT_EQ(r->nameField(), field);
    EXPECT_EQ(field->text(), QStringLiteral("Tower Co"));

    // Minimised and back: still open.
    v->showMinimized();
    QApplication::processEvents();
    settle();
    EXPECT_EQ(s.fields().editingBookmarkID, list[0].ID);
    v->showNormal();
    // The window has to be active again before the field can take the focus that the next lines
    // give it.
    activate(*v);
    settle();
    ASSERT_EQ(r->nameField(), field);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    QApplication::processEvents();
    settle();
    EXPECT_TRUE(logged("bookmark", "renamed Repeater -> Tower Co at 446162500 Hz"));
    EXPECT_FALSE(s.fields().editingBookmarkID);
}

// A window of its own closed with a rename open: the rename ends as the field goes, without a commit,
// while the view is still whole.
TEST_F(SidebarTest, ClosingTheSidebarsWindowEndsAnOpenRename) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}});
    auto v = view(s);
    // The view has no window around it, so destroying it below is the closing of a window.
    ASSERT_TRUE(v->isWindow());
    s.setEditingBookmarkID(s.fields().bookmarks.list()[0].ID);
    settle();
    auto* field = v->findChild<NameField*>(QStringLiteral("NameField"));
    ASSERT_NE(field, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("Tower"));
    // Destroys the view with all its children, so the field pointer must not be used from here on.
    // The session belongs to the fixture and is still there to be read.
    v.reset();
    settle();
    QApplication::processEvents();
    EXPECT_FALSE(s.fields().editingBookmarkID);
    // "Tower" had been typed but not committed, so the category must be empty altogether.
    EXPECT_TRUE(h.log->linesOf("bookmark").empty()) << "no rename without Return";
}

// Uses a radio whose range leaves out the 2 m band, and keeps two things apart that could be taken
// for one: whether a line may be tuned, and whether its widget takes input.
TEST_F(SidebarTest, ADisabledBandsChevronOpensItAndAPressActsOnce) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    narrowRadio(s);
    settle();
    auto v = view(s);
    SidebarRow* fold = row(*v, "sidebar.outofrange");
    ASSERT_NE(fold, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(fold);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    // Pressed through the accessibility interface. The fold starts closed, so a press that was
    // handled twice would open and close it again, and the flag would read false.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(s.fields().outOfRangeExpanded) << "one press, one toggle";
    // The band's row can be looked up only now that the fold is open.
    SidebarRow* band = row(*v, "sidebar.band.2m");
    ASSERT_NE(band, nullptr);
    // Only the line is marked as disabled. Qt disables the children of a disabled widget along
    // with it, so disabling the row itself would take away its chevron too.
    EXPECT_FALSE(band->line().enabled);
    EXPECT_TRUE(band->isEnabled()) << "never disabled itself, so its chevron lives";
    const size_t tunes = h.log->linesOf("tune").size();
    QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(20, band->height() / 2));
    settle();
    EXPECT_EQ(h.log->linesOf("tune").size(), tunes) << "a band it cannot reach is not tuned";
    QTest::mouseClick(static_cast<QWidget*>(band->chevronButton()), Qt::LeftButton);
    settle();
    EXPECT_EQ(s.fields().expandedBandID, "2m");
    ASSERT_NE(row(*v, "sidebar.band.2m.scan"), nullptr);
    EXPECT_FALSE(row(*v, "sidebar.band.2m.scan")->line().enabled);
    // A click in the blank part of a row acts.
    SidebarRow* scan = row(*v, "sidebar.band.2m.scan");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(scan)->role(), QAccessible::Button);
}

// What a screen reader meets in the sidebar: every row and button that acts is a button named in
// words, its help the Description, a row drawn disabled reports disabled and takes no press, a row's
// right-click menu is its ShowMenu, and each action does what the click does, once.
TEST_F(SidebarTest, AScreenReaderHearsEachRowInWordsAndWorksItAsTheMouseDoes) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    narrowRadio(s);
    bookmarks(s, {{"Repeater", 446'162'500}});
    // Both are set ahead of the table: the open fold gives the 2 m row its place, and the expanded
    // GMRS band gives the channels row.
    s.setOutOfRangeExpanded(true);
    s.setExpandedBandID("gmrs");
    settle();
    auto v = view(s);
    using testing::Reading;
    // Fills in only the listed parts of a reading and leaves the others at their defaults; the
    // fold's entry adds its checked state by hand. The text goes through fromUtf8() because some
    // of it holds characters outside ASCII.
    const auto reading = [](QAccessible::Role role, const char* name, const char* description,
                            QStringList actions, bool enabled = true) {
        Reading r;
        r.role = role;
        r.name = QString::fromUtf8(name);
        r.description = QString::fromUtf8(description);
        r.enabled = enabled;
        r.actions = std::move(actions);
        return r;
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    const auto field = [&](std::function<std::string()> read) { return read; };
    // How many lines of the log start so, and the last of them.
    const auto lastOf = [&](const char* category, std::string start) {
        // Captures copies of the category and the prefix, since the returned function runs long
        // after this call is over. Its result joins count and last line, so it is "0 " while
        // nothing matches and "1 " followed by the line after the first one.
        return [this, category, start] {
            std::vector<std::string> lines;
            for (const std::string& l : h.log->linesOf(category)) {
                if (l.starts_with(start)) {
                    lines.push_back(l);
                }
            }
            return std::to_string(lines.size()) + " " + (lines.empty() ? std::string() : lines.back());
        };
    };
    const struct {
        const char* id;
        Reading expected;
        // What the press changes; a flip the click undoes, else a log line the click writes again.
        std::function<std::string()> effect;
        // Read only where there is no undo. An entry that flips ends as it began, and later
        // entries rely on that: the fold's press hides the out-of-range bands and its click shows
        // them again, in time for the two 2 m entries after it. The GMRS channels come before the
        // 2 m chevron, as only one band is expanded at a time.
        bool flips;
        QStringList menu;                // the right-click menu's items, as ShowMenu opens it
        std::function<void()> undo = {}; // for a press whose click would change nothing more
    } rows[] = {
        {"sidebar.filter",
         reading(QAccessible::EditableText, "Band, bookmark or channel", "Band, bookmark or channel",
                 {QAccessibleActionInterface::setFocusAction()}),
         {},
         false,
         {}},
        {"sidebar.sort",
         reading(QAccessible::Button, "Sort bookmarks", "Sorted by frequency", {press}),
         field([&] { return std::string(s.fields().bookmarkSort.words()); }),
         true,
         {}},
        {"sidebar.add",
         reading(QAccessible::Button, "Bookmark the tuned frequency", "Bookmark the tuned frequency (Ctrl+D)",
                 {press}),
         lastOf("bookmark", "added"),
         false,
         {}},
        // A band's tune goes to the daemon, which this session has not: its press is seen on its channels.
        {"sidebar.band.gmrs.channels",
         reading(QAccessible::Button, "Channels", "The GMRS plan: pick a channel by name", {press}),
         field([&] { return s.fields().pickerBand ? s.fields().pickerBand->id() : std::string(); }),
         false,
         {},
         [&] { s.setPickerBand(std::nullopt); }},
        {"sidebar.band.gmrs",
         reading(QAccessible::Button, "GMRS NFM", "", {press, menu}),
         {},
         false,
         {"Scan band"}},
        {"sidebar.outofrange",
         [&] {
             // A check box, checked while its bands show.
             Reading r = reading(QAccessible::CheckBox, "16 bands out of range", "Hide them",
                                 {press, QAccessibleActionInterface::toggleAction()});
             r.checkable = true;
             r.checked = true;
             return r;
         }(),
         field([&] { return std::to_string(s.fields().outOfRangeExpanded); }),
         true,
         {}},
        {"sidebar.band.2m",
         reading(QAccessible::Button, "2 m amateur NFM",
                 "2 m amateur is below what this radio tunes (400 – 470 MHz)", {}, false),
         {},
         false,
         {}},
        {"sidebar.band.2m.chevron",
         reading(QAccessible::Button, "Open 2 m amateur without tuning it",
                 "Open 2 m amateur without tuning it", {press}),
         field([&] { return std::to_string(s.fields().expandedBandID == "2m"); }),
         true,
         {}},
        {"sidebar.bookmark.repeater",
         reading(QAccessible::Button, "Repeater 446.1625", "", {press, menu}),
         lastOf("tune", "bookmark"),
         false,
         {"Tune", "Rename", "Replace with 446.0625 MHz", "Remove"}},
    };
    const auto shownMenu = [](QWidget* row) -> QMenu* {
        for (QMenu* m : row->findChildren<QMenu*>("sidebar.menu")) {
            if (m->isVisible()) {
                return m;
            }
        }
        return nullptr;
    };
    const auto items = [](QMenu* m) {
        QStringList all;
        for (QAction* a : m->actions()) {
            all << a->text();
        }
        return all;
    };
    for (const auto& r : rows) {
        // Finds the list's rows by their line's id. The filter, the buttons and the chevron are
        // not rows, so they are looked up by object name.
        QWidget* w = v->list()->row(r.id);
        if (w == nullptr) {
            w = v->findChild<QWidget*>(QString::fromUtf8(r.id));
        }
        ASSERT_NE(w, nullptr) << r.id;
        ASSERT_TRUE(w->isVisible()) << r.id;
        const Reading got = testing::readingOf(w);
        // Compared in printed form, so a failure shows both readings in full. The expected reading
        // never sets focusable, which is why that is checked separately.
        EXPECT_EQ(::testing::PrintToString(got), ::testing::PrintToString(r.expected)) << r.id;
        EXPECT_TRUE(got.focusable) << r.id << ": Tab reaches it";
        if (!r.menu.isEmpty()) {
            ASSERT_TRUE(testing::act(w, menu)) << r.id;
            QMenu* opened = shownMenu(w);
            ASSERT_NE(opened, nullptr) << r.id;
            EXPECT_EQ(items(opened), r.menu) << r.id;
            // Closed before the right-click, so that the visible menu found next is the one the
            // right-click opened.
            opened->close();
            QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(30, 5), w->mapToGlobal(QPoint(30, 5)));
            QApplication::sendEvent(w, &right);
            ASSERT_NE(shownMenu(w), nullptr) << r.id;
            EXPECT_EQ(items(shownMenu(w)), r.menu) << r.id << ": the right-click's own menu";
            shownMenu(w)->close();
        }
        // Three entries have no effect to measure: the filter, the GMRS band and the 2 m band. Of
        // these only the 2 m band offers no actions, so it alone is given a press that must be
        // refused.
        if (!r.effect) {
            if (r.expected.actions.isEmpty()) {
                // Drawn disabled: a press does nothing, as the click does.
                EXPECT_FALSE(testing::act(w, press)) << r.id;
            }
            continue;
        }
        const auto settled = [&] {
            settle();
            return r.effect();
        };
        const std::string before = r.effect();
        ASSERT_TRUE(testing::act(w, press)) << r.id;
        const std::string pressed = settled();
        EXPECT_NE(pressed, before) << r.id;
        // The press did what a click does: the same again after an undo; the click undoes a flip;
        // or it writes the same line again.
        if (r.undo) {
            r.undo();
            settle();
            ASSERT_EQ(r.effect(), before) << r.id;
        }
        // A wide row is clicked 30 pixels from its left edge, anything narrower than 60 pixels in
        // its middle: a button 20 pixels wide would be clicked at 10.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(30, w->width() / 2), w->height() / 2));
        const std::string clicked = settled();
        if (r.undo) {
            EXPECT_EQ(clicked, pressed) << r.id;
            r.undo();
            settle();
        } else if (r.flips) {
            EXPECT_EQ(clicked, before) << r.id;
        } else {
            // The leading number must grow by one while the rest stays equal. After a press has
            // given "1 bookmark …", the click has to give "2 bookmark …" with the same text after
            // the first space.
            EXPECT_EQ(std::stoi(clicked), std::stoi(pressed) + 1) << r.id;
            EXPECT_EQ(clicked.substr(clicked.find(' ')), pressed.substr(pressed.find(' '))) << r.id;
        }
    }
    EXPECT_THAT(testing::accessibilityProblems(v.get()), ::testing::IsEmpty());

    // Lines that only say something are no buttons, though their rows were buttons a moment ago. The
    // whole radio's range again, and room for every line.
    live(s, channel(), sink());
    v->resize(236, 2400);
    settle();
    // Collects the visible rows whose line has no id, which is what marks a line that only says
    // something. Hidden rows are left out, as they show nothing at the moment.
    const auto sayings = [&] {
        std::vector<SidebarRow*> found;
        for (QWidget* w : v->findChildren<QWidget*>()) {
            auto* row = dynamic_cast<SidebarRow*>(w);
            if (row != nullptr && row->isVisible() && row->line().id.empty()) {
                found.push_back(row);
            }
        }
        return found;
    };
    // The scenes run in order on one session, each starting from the state the one before left.
    // That is why the second empties the filter first: otherwise "zzz" would still be in force.
    const struct {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> lines;
    } scenes[] = {
        {"nothing matches", [&] { s.setFilterQuery("zzz"); }, {"No matches for “zzz”."}},
        {"a sweep running",
         [&] {
             s.setFilterQuery("");
             sweep(s, {SweepOutcome::Running{SweepProgress("Sweeping 2 m amateur, 4 steps…")}}, true);
         },
         {"Sweeping 2 m amateur, 4 steps…"}},
        {"a sweep found",
         [&] {
             // The sweep's result ends at 146.9 MHz while the band runs to 148 MHz, and this
             // shortfall is what produces the expected line about the part covered.
             sweep(s,
                   {SweepOutcome::Found{
                       SweepResult({hit(144'390'000, "aprs", 22.4)}, HzRange{144'000'000, 146'900'000})}},
                   false);
         },
         {"covered 144.000 MHz to 146.900 MHz of the 144.000 MHz to 148.000 MHz asked for"}},
        {"a sweep failed",
         [&] { sweep(s, {SweepOutcome::Failed{"The radio went away mid-sweep"}}, false); },
         {"The radio went away mid-sweep"}},
    };
    for (const auto& scene : scenes) {
        scene.set();
        settle();
        std::vector<std::string> said;
        for (SidebarRow* row : sayings()) {
            const Reading r = testing::readingOf(row);
            said.push_back(r.name.toStdString());
            EXPECT_EQ(r.role, QAccessible::StaticText) << scene.what << ": " << r;
            EXPECT_TRUE(r.actions.isEmpty()) << scene.what << ": " << r;
            EXPECT_FALSE(r.focusable) << scene.what << ": " << r;
        }
        // The expected lines only have to be among those said; a scene may show others, but the
        // loop above holds every one of them to plain text without actions or focus.
        for (const std::string& line : scene.lines) {
            EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << scene.what << ": " << line;
        }
        EXPECT_THAT(testing::accessibilityProblems(v.get()), ::testing::IsEmpty()) << scene.what;
    }
    // A hit's "+" bookmarks it, as its click does.
    sweep(s,
          {SweepOutcome::Found{
              SweepResult({hit(144'390'000, "aprs", 22.4)}, HzRange{144'000'000, 146'900'000})}},
          false);
    settle();
    SidebarRow* aprs = row(*v, "sidebar.hit.aprs");
    ASSERT_NE(aprs, nullptr);
    QWidget* plus = aprs->addButton();
    EXPECT_EQ(
        ::testing::PrintToString(testing::readingOf(plus)),
        ::testing::PrintToString(reading(QAccessible::Button, "Bookmark aprs", "Bookmark aprs", {press})));
    // Counted before the press, because the bookmarks added earlier in this test are still in the
    // store.
    const size_t marks = s.fields().bookmarks.list().size();
    ASSERT_TRUE(testing::act(plus, press));
    // Written off the GUI thread.
    EXPECT_TRUE(h.runQueuedUntil([&] { return s.fields().bookmarks.list().size() == marks + 1; }));
}

// The keyboard in the sidebar: Tab goes from the filter through its buttons and then the rows as they
// lie, each row before its button, however the rows were pooled; ↑ and ↓ move along the rows that
// act, before the window's shortcuts on them; Return presses the focused row.
TEST_F(SidebarTest, TabAndTheArrowsWalkTheRowsInTheirOrder) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}});
    // Built short, then a control made after its rows, as the window's next column is: the rows made
    // when it grows come after that control among the window's children.
    auto v = std::make_unique<SidebarView>(s);
    v->resize(236, 90);
    activate(*v);
    auto* next = new QPushButton(QStringLiteral("Next"), v.get());
    next->setObjectName(QStringLiteral("next"));
    next->setFocusPolicy(Qt::TabFocus);
    // A child made after its parent was shown stays hidden until it is shown itself, and a hidden
    // button would be left out of the Tab order.
    next->show();
    v->resize(236, 300);
    settle();
    Keys keys(*v);
    // Scrolled down and back: rows come back from the pool in another order.
    QScrollBar* bar = v->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    bar->setValue(0);
    QApplication::processEvents();
    settle();
    // The expected order is worked out from the list's lines, not from the widgets, whose own
    // order is what the pooling may have changed. Lines without an id or without a row are
    // skipped, and a band is followed by its chevron.
    std::vector<std::string> acting;
    for (const SidebarLine& l : v->list()->lines()) {
        if (!l.id.empty() && v->list()->row(l.id)) {
            acting.push_back(l.id);
            if (l.kind == SidebarLine::Kind::band) {
                acting.push_back(l.id + ".chevron");
            }
        }
    }
    ASSERT_GE(acting.size(), 4u);
    v->filter()->setFocus(Qt::TabFocusReason);
    std::vector<std::string> walked;
    // Three stops besides the rows and chevrons: the sort and add buttons before them and the Next
    // button after. With four acting entries that makes seven presses of Tab.
    for (size_t i = 0; i < 3 + acting.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                     : "");
    }
    std::vector<std::string> expected{"sidebar.sort", "sidebar.add"};
    expected.insert(expected.end(), acting.begin(), acting.end());
    expected.push_back("next");
    EXPECT_EQ(walked, expected);

    // Starts from the first line, so Down and Up can be checked as a step away and back to the
    // same widget.
    SidebarRow* first = row(*v, v->list()->lines().front().id);
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Down);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    const std::string second = QApplication::focusWidget()->objectName().toStdString();
    EXPECT_NE(second, first->objectName().toStdString()) << "↓ moves to the next row";
    // The arrow must land on a row, not on a chevron or another button: the cast needs a
    // SidebarRow, and its line's id has to equal the focused widget's name.
    EXPECT_EQ(dynamic_cast<SidebarRow*>(QApplication::focusWidget())->line().id, second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), first) << "↑ moves back";
    EXPECT_EQ(keys.ups, 0) << "the rows took ↑";
    ASSERT_TRUE(v->list()->reveal("sidebar.bookmark.repeater"));
    SidebarRow* mark = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(mark, nullptr);
    mark->setFocus(Qt::TabFocusReason);
    // The count is also the index of the next line to be written. Tuning a bookmark writes two
    // lines, the bookmark's own first, so Return brings the log to tunes + 2 and Space to tunes +
    // 4.
    const size_t tunes = h.log->linesOf("tune").size();
    QTest::keyClick(mark, Qt::Key_Return);
    settle();
    EXPECT_EQ(h.log->linesOf("tune").size(), tunes + 2) << "Return tunes the bookmark, as a click does";
    EXPECT_EQ(h.log->linesOf("tune")[tunes], "bookmark Repeater at 446162500 Hz");
    QTest::keyClick(mark, Qt::Key_Space);
    settle();
    EXPECT_EQ(keys.mutes, 0) << "Space presses the focused row, not the mute";
    EXPECT_EQ(h.log->linesOf("tune").size(), tunes + 4);
}

// The band-plan picker as a screen reader meets it: the filter named by its placeholder, each channel
// a button named by the channel with its frequency and note as the Description, the highlighted one
// selected, and a press picks it as the click does.
TEST_F(SidebarTest, APickerRowIsAButtonNamedByItsChannel) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setExpandedBandID("2m");
    auto v = view(s);
    // Opened through the session, so what follows does not depend on the sidebar's channels row.
    s.setPickerBand(*Bands::resolve("2m", Bands::builtIn()));
    settle();
    PlanPickerView* picker = v->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_GE(picker->rows().size(), 2u);
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* id;
        QAccessible::Role role;
        const char* name;
        const char* description;
        bool selected;
        QStringList actions;
    } rows[] = {
        {"planpicker", QAccessible::Grouping, "", "", false, {}},
        {"planpicker.filter",
         QAccessible::EditableText,
         "Filter 2 m amateur channels",
         "",
         false,
         {QAccessibleActionInterface::setFocusAction()}},
        {"planpicker.row.aprs", QAccessible::Button, "aprs", "144.390 MHz", true, {press}},
        {"planpicker.row.calling", QAccessible::Button, "calling", "146.520 MHz", false, {press}},
    };
    for (const auto& r : rows) {
        // findChild() looks only at descendants and would never return the picker itself, so that
        // entry is matched by its own name first.
        QWidget* w =
            picker->objectName() == r.id ? picker : picker->findChild<QWidget*>(QString::fromUtf8(r.id));
        ASSERT_NE(w, nullptr) << r.id;
        const testing::Reading got = testing::readingOf(w);
        EXPECT_EQ(got.role, r.role) << r.id << ": " << got;
        EXPECT_EQ(got.name, QString::fromUtf8(r.name)) << r.id;
        // Only the beginning is compared, as a channel's note may follow the frequency. For
        // "144.390 MHz" that is the first 11 characters; strlen() counts bytes, which equals
        // characters for the ASCII text used here.
        EXPECT_EQ(got.description.left(int(std::strlen(r.description))), QString::fromUtf8(r.description))
            << r.id << ": " << got;
        EXPECT_FALSE(testing::holdsMarkup(got.description)) << r.id << ": " << got;
        EXPECT_EQ(got.selected, r.selected) << r.id;
        EXPECT_EQ(got.actions, r.actions) << r.id;
    }
    EXPECT_THAT(testing::accessibilityProblems(picker), ::testing::IsEmpty());
    // The highlight moves: the selected state with it, told for the two rows it left and reached, and
    // the row it reached in words while the focus stays in the filter.
    testing::HeardEvents heard;
    // Without this the list of heard events could be wrong merely because nothing was listening.
    ASSERT_TRUE(heard.listening());
    QTest::keyClick(picker->filter(), Qt::Key_Down);
    settle();
    // The order of the events is left open, but there must be just these three; a further row
    // announced as changed would fail the check.
    EXPECT_THAT(heard.words(), ::testing::UnorderedElementsAre("selected of planpicker.row.aprs",
                                                               "selected of planpicker.row.calling",
                                                               "show of planpicker.told"));
    // The events only say that something changed; reading both rows confirms which way, the first
    // having lost the selection and the second gained it.
    EXPECT_FALSE(testing::readingOf(picker->rows()[0]).selected);
    EXPECT_TRUE(testing::readingOf(picker->rows()[1]).selected);
    // A press picks the row, as its click does.
    QWidget* calling = picker->findChild<QWidget*>("planpicker.row.calling");
    ASSERT_TRUE(testing::act(calling, press));
    settle();
    EXPECT_FALSE(s.fields().pickerBand) << "a pick closes the picker";
    // Looks at the last line, so the tune has to be the newest entry and not just present
    // somewhere in the log.
    EXPECT_EQ(h.log->linesOf("tune").back(), "channel calling of 2 m amateur at 146520000 Hz");
}

} // namespace
} // namespace corvane::app
