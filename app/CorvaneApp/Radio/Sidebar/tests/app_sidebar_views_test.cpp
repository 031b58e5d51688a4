#include "CorvaneClient/Plan/Bands.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SidebarFixture.hpp"
#include "Theme/NameField.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct SidebarTest : testing::SidebarFixture {
    std::unique_ptr<SidebarView> view(OpenSession& s) {
        auto v = std::make_unique<SidebarView>(s);
        v->resize(236, 700);
        activate(*v);
        return v;
    }
    static SidebarRow* row(SidebarView& v, const std::string& id) { return v.list()->row(id); }
    bool logged(const char* category, const std::string& line) const {
        const auto all = h.log->linesOf(category);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

TEST_F(SidebarTest, AtStartThePlanShowsAndTheFilterTakesNoKeys) {
    ASSERT_FALSE(Bands::builtIn().empty()) << Bands::loadProblem().value_or("");
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    auto v = view(s);
    ASSERT_NE(row(*v, "sidebar.band.70cm"), nullptr);
    settle();
    EXPECT_FALSE(v->filter()->hasFocus()) << "the window's first activation leaves Space to the mute";
    EXPECT_FALSE(s.fields().filterFocused);
}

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
            int* count = a.count;
            QObject::connect(action, &QAction::triggered, [count] { ++*count; });
            root.addAction(action);
        }
    }
};

void narrowRadio(OpenSession& s) {
    MirrorState m = s.fields().state;
    std::vector<v1::DeviceDescriptor> devices(m.devices.begin(), m.devices.end());
    devices[0].mutable_tuning_ranges(0)->set_min_hz(400'000'000);
    devices[0].mutable_tuning_ranges(0)->set_max_hz(470'000'000);
    m.devices = {};
    for (const auto& d : devices) {
        m.devices.push_back(d);
    }
    s.store(Field::state, s.f_.state, m);
}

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
    QTest::keyClicks(filter, QStringLiteral("2m"));
    settle();
    EXPECT_EQ(s.fields().filterQuery, "2m");
    ASSERT_FALSE(v->list()->lines().empty());
    EXPECT_EQ(v->list()->lines().front().kind, SidebarLine::Kind::match);
    QTest::keyClick(filter, Qt::Key_Space);
    QTest::keyClick(filter, Qt::Key_Right);
    QTest::keyClick(filter, Qt::Key_Up);
    EXPECT_EQ(keys.mutes, 0) << "Space types";
    EXPECT_EQ(keys.tuneUps, 0) << "Right moves the caret";
    EXPECT_EQ(keys.ups, 1) << "Up passes on";
    EXPECT_EQ(filter->text(), "2m ");
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClick(filter, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.fields().filterQuery, "") << "Return acts on the first match and empties the filter";
    EXPECT_FALSE(s.fields().filterFocused);
    EXPECT_FALSE(filter->hasFocus());
    EXPECT_EQ(v->list()->lines().front().kind, SidebarLine::Kind::outOfRange) << "the spine is back";

    // Nothing found: the line says so, Return changes nothing.
    filter->setFocus();
    QTest::keyClicks(filter, QStringLiteral("zzz"));
    settle();
    ASSERT_EQ(v->list()->lines().size(), 1u);
    EXPECT_EQ(v->list()->lines()[0].title, "No matches for “zzz”.");
    QTest::keyClick(filter, Qt::Key_Return);
    settle();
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

TEST_F(SidebarTest, ThePickersKeysAndClicks) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setExpandedBandID("2m");
    auto v = view(s);
    SidebarRow* channels = row(*v, "sidebar.band.2m.channels");
    ASSERT_NE(channels, nullptr);
    QTest::mouseClick(channels, Qt::LeftButton, {}, QPoint(channels->width() - 5, channels->height() / 2));
    settle();
    ASSERT_TRUE(s.fields().pickerBand);
    EXPECT_EQ(s.fields().pickerBand->id(), "2m");
    PlanPickerView* picker = v->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    ASSERT_GE(picker->rows().size(), 2u);
    EXPECT_EQ(picker->rows()[0]->objectName(), "planpicker.row.aprs");
    QLineEdit* filter = picker->filter();
    QTest::keyClick(filter, Qt::Key_Down);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 1);
    QTest::keyClick(filter, Qt::Key_Down);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, static_cast<int>(std::min<size_t>(2, picker->rows().size() - 1)));
    QTest::keyClick(filter, Qt::Key_Up);
    QTest::keyClick(filter, Qt::Key_Up);
    QTest::keyClick(filter, Qt::Key_Up);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 0) << "no wrap";
    QTest::keyClick(filter, Qt::Key_Down, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 0) << "Shift passes on";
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
    picker = v->picker();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(logged("tune", "channel aprs of 2 m amateur at 144390000 Hz"));
    s.setPickerBand(*Bands::resolve("2m", Bands::builtIn()));
    settle();
    picker = v->picker();
    const size_t lines = h.log->linesOf("tune").size();
    QTest::keyClick(picker->filter(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s.fields().pickerBand);
    EXPECT_EQ(h.log->linesOf("tune").size(), lines);
}

TEST_F(SidebarTest, ABookmarkRowsMenuRenamesOnReturnOnly) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}, {"Repeater", 446'262'500}});
    auto v = view(s);
    const auto list = s.fields().bookmarks.list();
    SidebarRow* first = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(row(*v, "sidebar.bookmark.repeater-2"), nullptr) << "two rows of one name stay apart";
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(30, 5), first->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(first, &menuEvent);
    auto* menu = first->findChild<QMenu*>("sidebar.menu");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) {
        items << a->text();
    }
    EXPECT_EQ(items, (QStringList{"Tune", "Rename", "Replace with 446.0625 MHz", "Remove"}));
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(s.fields().editingBookmarkID, list[0].ID);
    first = row(*v, "sidebar.bookmark.repeater");
    ASSERT_NE(first->nameField(), nullptr);
    NameField* field = first->nameField();
    QApplication::processEvents();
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
    ASSERT_NE(row(*v, "sidebar.bookmark.tower-co"), nullptr);
    EXPECT_EQ(row(*v, "sidebar.bookmark.tower-co")->nameField(), nullptr);

    // Escape ends the rename without a commit.
    s.setEditingBookmarkID(list[1].ID);
    settle();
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
    EXPECT_EQ(h.log->linesOf("bookmark").size(), 1u);

    // A menu chosen after the bookmark went elsewhere acts on the store's copy: gone, nothing.
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(30, 5), second->mapToGlobal(QPoint(30, 5)));
    QApplication::sendEvent(second, &again);
    QMenu* stale = nullptr;
    for (QMenu* m : second->findChildren<QMenu*>("sidebar.menu")) {
        if (m->isVisible()) {
            stale = m;
        }
    }
    ASSERT_NE(stale, nullptr);
    BookmarkStore store = s.fields().bookmarks;
    store.remove(list[1].ID);
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    settle();
    stale->actions().back()->trigger();
    settle();
    EXPECT_EQ(h.log->linesOf("bookmark").size(), 1u) << "no remove of a bookmark already gone";
}

TEST_F(SidebarTest, ARenameOutlivesScrollingAndMinimising) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}});
    auto v = view(s);
    v->resize(236, 140);
    settle();
    const auto list = s.fields().bookmarks.list();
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
    ASSERT_GT(revealed, v->list()->viewport()->height()) << "the list must scroll the row away";
    bar->setValue(0);
    QApplication::processEvents();
    settle();
    ASSERT_EQ(r->nameField(), field);
    EXPECT_GT(r->geometry().top(), v->list()->viewport()->height()) << "outside the view";
    EXPECT_EQ(s.fields().editingBookmarkID, list[0].ID);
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
    ASSERT_TRUE(v->isWindow());
    s.setEditingBookmarkID(s.fields().bookmarks.list()[0].ID);
    settle();
    auto* field = v->findChild<NameField*>(QStringLiteral("NameField"));
    ASSERT_NE(field, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("Tower"));
    v.reset();
    settle();
    QApplication::processEvents();
    EXPECT_FALSE(s.fields().editingBookmarkID);
    EXPECT_TRUE(h.log->linesOf("bookmark").empty()) << "no rename without Return";
}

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
    EXPECT_EQ(a->role(), QAccessible::Button);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(s.fields().outOfRangeExpanded) << "one press, one toggle";
    SidebarRow* band = row(*v, "sidebar.band.2m");
    ASSERT_NE(band, nullptr);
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

} // namespace
} // namespace corvane::app
