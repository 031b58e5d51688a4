// The sidebar as a keyboard and screen reader user meets it over time: where the focus goes when a
// rename ends, and what a filter typed at a person's pace sends to the bus.
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SidebarFixture.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/NameField.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <sstream>

namespace corvane::app {
namespace {

using testing::OpenSession;

using SidebarFocusTest = testing::SidebarFixture;

std::string sidebarFocusName() {
    QWidget* f = QApplication::focusWidget();
    return f == nullptr ? "(none)"
                        : f->objectName().toStdString() + " \"" + spokenName(f).toStdString() + "\"";
}

// Ended by Return or by Escape, a rename hands the focus back to the row it was opened on, renamed or
// not; nothing is left with the window.
struct RenameEnd {
    const char* what;
    Qt::Key key;
    const char* rowAfter;
};

struct RenameEndTest : SidebarFocusTest, ::testing::WithParamInterface<RenameEnd> {};

TEST_P(RenameEndTest, ReturnsTheFocusToItsRow) {
    {
        const RenameEnd& c = GetParam();
        SCOPED_TRACE(c.what);
        OpenSession& s = openSidebar();
        live(s, channel(), sink());
        bookmarks(s, {{"Repeater", 446'162'500}});
        auto v = view(s);
        SidebarRow* r = row(*v, "sidebar.bookmark.repeater");
        ASSERT_NE(r, nullptr);
        r->setFocus(Qt::TabFocusReason);
        s.setEditingBookmarkID(s.fields().bookmarks.list()[0].ID);
        settle();
        ASSERT_NE(r->nameField(), nullptr);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), r->nameField()) << sidebarFocusName();
        r->nameField()->selectAll();
        QTest::keyClicks(r->nameField(), QStringLiteral("Tower"));
        QTest::keyClick(r->nameField(), c.key);
        settle();
        QApplication::processEvents();
        settle();
        EXPECT_FALSE(s.fields().editingBookmarkID);
        SidebarRow* after = row(*v, c.rowAfter);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), after) << "the focus is on " << sidebarFocusName();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndedEitherWay, RenameEndTest,
    ::testing::Values(RenameEnd{"Return commits", Qt::Key_Return, "sidebar.bookmark.tower"},
                      RenameEnd{"Escape drops the edit", Qt::Key_Escape, "sidebar.bookmark.repeater"}),
    [](const auto& info) { return info.param.key == Qt::Key_Return ? "Return" : "Escape"; });

// A row's own button holding the focus (an open band's Close, reached by Tab) keeps it when the lines
// are made again for something else, here a bookmark added by another program; the row does not take
// it back.
TEST_F(SidebarFocusTest, ARowsOwnButtonKeepsTheFocusThroughARebuild) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    auto v = view(s);
    SidebarRow* band = row(*v, "sidebar.band.70cm");
    ASSERT_NE(band, nullptr);
    QAbstractButton* close = band->chevronButton();
    ASSERT_FALSE(close->isHidden()) << "the tuned band is open, with its Close";
    close->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), close) << sidebarFocusName();
    bookmarks(s, {{"Repeater", 446'162'500}});
    settle();
    QApplication::processEvents();
    ASSERT_NE(row(*v, "sidebar.bookmark.repeater"), nullptr) << "the lines were made again";
    EXPECT_EQ(QApplication::focusWidget(), close) << "the focus is on " << sidebarFocusName();
}

// Every event Qt hands the bridge while a key is typed, whoever it is about.
std::map<std::string, int> sidebarTally;

void hearSidebar(QAccessibleEvent* event) {
    std::string who = "?";
    if (QObject* o = event->object()) {
        who = o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName().toStdString();
    }
    ++sidebarTally[who + ", event " + std::to_string(int(event->type()))];
}

int sidebarTotal() {
    int n = 0;
    for (const auto& [who, count] : sidebarTally) {
        n += count;
    }
    return n;
}

std::string sidebarListed() {
    std::ostringstream out;
    for (const auto& [who, count] : sidebarTally) {
        out << "  " << count << "  " << who << "\n";
    }
    return out.str();
}

// A filter typed a key at a time, each key settled as 250 ms between keys lets it. The first key
// turns the plan into matches, and each row in view says other words once; each key after it that
// narrows the matches sends what its own echo and the rows whose words changed need, well under what
// a screen reader drops at. A row shown again with the words it had is neither renamed nor re-shown,
// and no row tells its own showing or hiding.
TEST_F(SidebarFocusTest, AFilterTypedAtAPersonsPaceTellsEachRowOnlyWhatChanged) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Marine calling", 156'800'000}, {"Repeater", 446'162'500}});
    ASSERT_FALSE(Bands::builtIn().empty()) << Bands::loadProblem().value_or("");
    auto v = view(s);
    testing::HeardEvents listening;
    ASSERT_TRUE(listening.listening());
    QLineEdit* filter = v->filter();
    filter->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_GT(v->list()->placedCount(), 10u) << "the rows in view of a full-height sidebar";
    QAccessible::installUpdateHandler(hearSidebar);
    const auto rowsTold = [] {
        std::map<std::string, int> byRow;
        for (const auto& [who, count] : sidebarTally) {
            if (who.rfind("sidebar.", 0) == 0 && who.rfind("sidebar.filter", 0) != 0) {
                byRow[who.substr(0, who.find(", event"))] += count;
            }
        }
        return byRow;
    };
    // While keys come at a person's pace the rows keep still: the bus hears the field's own echo of
    // each key and nothing that would drown it.
    for (const QChar key : QStringLiteral("mari")) {
        SCOPED_TRACE(QString(key).toStdString());
        sidebarTally.clear();
        QTest::keyClicks(filter, QString(key));
        settle();
        QApplication::processEvents();
        EXPECT_EQ(rowsTold(), (std::map<std::string, int>{})) << sidebarListed();
        EXPECT_LE(sidebarTotal(), 6) << sidebarListed();
    }
    // Once the typing pauses the rows change once for the word, each told at most once.
    sidebarTally.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.fields().filterQuery == "mari"; }, 5000));
    settle();
    QApplication::processEvents();
    for (const auto& [row, count] : rowsTold()) {
        EXPECT_EQ(count, 1) << row << " told more than once for the word\n" << sidebarListed();
    }
    // The rows in view are pooled: they show and hide as the lines change, which no one needs told
    // row by row; what each now says is.
    EXPECT_LE(sidebarTotal(), 25) << sidebarListed();
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_EQ(filter->text(), "mari");
    EXPECT_EQ(s.fields().filterQuery, "mari");
}

} // namespace
} // namespace corvane::app
