// What the sidebar tells a screen reader as its controls act: a sweep's start, stop and end beside
// the Scan row, which keeps the focus, and the out-of-range fold's flip as a check box's state.
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "HeardFocus.hpp"
#include "HeardWords.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SidebarFixture.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <optional>

namespace corvane::app {
namespace {

using testing::OpenSession;

using SidebarToldTest = testing::SidebarFixture;

SweepHit hitAt(uint64_t hz, std::optional<std::string> name, double snr) {
    return testing::SidebarFixture::hit(hz, std::move(name), snr);
}

// Each phase of a sweep is told once, in the words the sidebar shows for it, while the Scan row keeps
// the focus and says its new words in one Name change; its progress tells nothing.
TEST_F(SidebarToldTest, ASweepsStartStopAndEndAreToldWhileItsRowKeepsTheFocus) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setExpandedBandID("2m");
    settle();
    auto v = view(s);
    SidebarRow* scan = row(*v, "sidebar.band.2m.scan");
    ASSERT_NE(scan, nullptr);
    scan->setFocus(Qt::TabFocusReason);
    settle();
    testing::HeardWords heard;
    ASSERT_TRUE(heard.listening);
    const auto running = [&](const char* progress) {
        sweep(s, {SweepOutcome::Running{SweepProgress(progress)}}, true);
    };
    const std::string stopped = "told Sweep of 2 m amateur stopped; listening comes back where it was";
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> heard;
    } steps[] = {
        {"started",
         [&] { running(""); },
         {"name of sidebar.band.2m.scan: Stop", "told Sweeping 2 m amateur…"}},
        {"its progress", [&] { running("sweeping 4 steps"); }, {}},
        {"found",
         [&] {
             sweep(s,
                   {SweepOutcome::Found{
                       SweepResult({hitAt(144'390'000, "aprs", 22.4), hitAt(145'500'000, {}, 11.6)},
                                   HzRange{144'000'000, 146'900'000})}},
                   false);
         },
         {"name of sidebar.band.2m.scan: Scan band",
          "told 2 m amateur: 2 found, aprs 22 dB, 145.500 MHz 12 dB. covered 144.000 MHz to 146.900 MHz of "
          "the 144.000 MHz to 148.000 MHz asked for"}},
        {"started again",
         [&] { running(""); },
         {"name of sidebar.band.2m.scan: Stop", "told Sweeping 2 m amateur…"}},
        {"stop asked: cancelled, listening not back yet",
         [&] { sweep(s, {SweepOutcome::Cancelled{}}, true); },
         {}},
        {"stopped, put away once listening is back",
         [&] { s.store(Field::sweep, s.f_.sweep, std::optional<SweepState>()); },
         {"name of sidebar.band.2m.scan: Scan band", stopped}},
        {"started a third time",
         [&] { running(""); },
         {"name of sidebar.band.2m.scan: Stop", "told Sweeping 2 m amateur…"}},
        {"nothing on the air",
         [&] { sweep(s, {SweepOutcome::Empty{SweepResult({}, std::nullopt)}}, false); },
         {"name of sidebar.band.2m.scan: Scan band",
          "told Nothing on the air right now; repeaters and towers key up briefly"}},
        {"started and failed",
         [&] {
             running("");
             settle();
             heard.clear();
             sweep(s, {SweepOutcome::Failed{"The radio went away mid-sweep"}}, false);
         },
         {"name of sidebar.band.2m.scan: Scan band", "told The radio went away mid-sweep"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        heard.clear();
        step.act();
        settle();
        QApplication::processEvents();
        EXPECT_EQ(heard.words(), step.heard);
        EXPECT_EQ(QApplication::focusWidget(), row(*v, "sidebar.band.2m.scan"))
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
    }
}

// Scan band pressed on the tuned band, open only as the tuned one, with a bookmark in it: the daemon
// takes the channel away before the sweep's state arrives, and the row keeps the focus through both,
// heard only as it becomes Stop and the sweep's start told.
TEST_F(SidebarToldTest, ScanBandPressedOnTheTunedBandKeepsTheFocusWhileTheChannelGoesForTheSweep) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"446.1625 MHz", 446'162'500}});
    settle();
    auto v = view(s);
    SidebarRow* scan = row(*v, "sidebar.band.70cm.scan");
    ASSERT_NE(scan, nullptr) << "the tuned band shows its Scan row";
    scan->setFocus(Qt::TabFocusReason);
    settle();
    testing::HeardWords heard;
    ASSERT_TRUE(heard.listening);
    QTest::keyClick(scan, Qt::Key_Space);
    settle();
    // What the daemon does for the sweep, in the order its mirror tells it.
    live(s, std::nullopt, sink());
    settle();
    SweepState state;
    state.jobID = "job_sweep";
    state.row = *Bands::resolve("70cm", Bands::builtIn());
    state.outcome = SweepOutcome{SweepOutcome::Running{SweepProgress("")}};
    s.store(Field::sweep, s.f_.sweep, std::optional(state));
    settle();
    QApplication::processEvents();
    EXPECT_EQ(heard.words(), (std::vector<std::string>{"name of sidebar.band.70cm.scan: Stop",
                                                       "told Sweeping 70 cm amateur…"}));
    QWidget* now = QApplication::focusWidget();
    EXPECT_EQ(now, row(*v, "sidebar.band.70cm.scan"))
        << "the focus is on " << (now != nullptr ? now->objectName().toStdString() : "nothing");
}

// A bookmark just added (Ctrl+D, or the sidebar's add) opens its name field from wherever the person
// was. Ended by Return with a name or by Escape, what became of the bookmark is told once, and the focus
// goes back to the control it was on, a row of the list too.
TEST_F(SidebarToldTest, ABookmarkJustAddedTellsHowItsNameEndedAndGivesTheFocusBack) {
    const struct {
        const char* what;
        const char* from;
        QString typed;
        Qt::Key key;
        std::string told;
    } cases[] = {
        {"named by Return", "sidebar.sort", QStringLiteral("Gate"), Qt::Key_Return,
         "told Bookmarked Gate, 446.0625 MHz"},
        {"left by Escape", "sidebar.band.2m.scan", QStringLiteral("Gate"), Qt::Key_Escape,
         "told Bookmark kept as 446.0625 MHz"},
        {"Return on the name it has", "sidebar.filter", QString(), Qt::Key_Return,
         "told Bookmark kept as 446.0625 MHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSession& s = openSidebar();
        live(s, channel(), sink());
        // Each case starts from no bookmarks: the last one's stays in the file.
        QFile::remove(dir.filePath(QStringLiteral("bookmarks.json")));
        bookmarks(s, {});
        s.setExpandedBandID("2m");
        settle();
        auto v = view(s);
        QWidget* from = v->findChild<QWidget*>(QString::fromUtf8(c.from));
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::TabFocusReason);
        settle();
        testing::HeardWords heard;
        ASSERT_TRUE(heard.listening);
        s.bookmarkCurrent();
        settle();
        // Checked just below, naming where the focus went instead.
        (void)QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; },
                              2000);
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr) << "the new bookmark's name field takes the focus, not "
                                  << (QApplication::focusWidget()
                                          ? QApplication::focusWidget()->objectName().toStdString()
                                          : "nothing");
        EXPECT_EQ(field->text(), "446.0625 MHz");
        if (!c.typed.isEmpty()) {
            field->selectAll();
            QTest::keyClicks(field, c.typed);
        }
        heard.clear();
        QTest::keyClick(field, c.key);
        settle();
        QApplication::processEvents();
        settle();
        EXPECT_FALSE(s.fields().editingBookmarkID);
        EXPECT_EQ(s.fields().bookmarks.list().size(), 1u) << "the bookmark is kept either way";
        EXPECT_EQ(heard.words(), std::vector<std::string>{c.told});
        QWidget* back = v->findChild<QWidget*>(QString::fromUtf8(c.from));
        EXPECT_TRUE(back != nullptr && QApplication::focusWidget() == back)
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
    }
}

// The fold of the bands a radio cannot reach is a check box named in its words, checked while they
// show; a press, a click or Space flips it and is told as its checked state, once, with the focus kept.
TEST_F(SidebarToldTest, TheOutOfRangeFoldIsACheckBoxWhoseFlipIsTold) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    narrowRadio(s);
    settle();
    auto v = view(s);
    SidebarRow* fold = row(*v, "sidebar.outofrange");
    ASSERT_NE(fold, nullptr);
    fold->setFocus(Qt::TabFocusReason);
    settle();
    testing::HeardWords heard;
    ASSERT_TRUE(heard.listening);
    const struct {
        const char* what;
        std::function<void(QWidget*)> work;
        bool expanded;
    } cases[] = {
        {"pressed by a screen reader",
         [](QWidget* w) { testing::act(w, QAccessibleActionInterface::pressAction()); }, true},
        {"toggled by a screen reader",
         [](QWidget* w) { testing::act(w, QAccessibleActionInterface::toggleAction()); }, false},
        {"clicked", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(30, w->height() / 2)); },
         true},
        {"Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* now = row(*v, "sidebar.outofrange");
        ASSERT_NE(now, nullptr);
        heard.clear();
        c.work(now);
        settle();
        EXPECT_EQ(s.fields().outOfRangeExpanded, c.expanded);
        const testing::Reading r = testing::readingOf(row(*v, "sidebar.outofrange"));
        EXPECT_EQ(r.role, QAccessible::CheckBox) << r;
        EXPECT_EQ(r.name.toStdString(), "16 bands out of range") << r;
        EXPECT_TRUE(r.checkable) << r;
        EXPECT_EQ(r.checked, c.expanded) << r;
        EXPECT_EQ(heard.words(), std::vector<std::string>{"checked of sidebar.outofrange"});
        EXPECT_EQ(QApplication::focusWidget(), row(*v, "sidebar.outofrange"));
    }
}

// A bookmark or a sweep's hit pressed, however, tells what it tunes in the words the sidebar shows,
// while the row keeps the focus.
TEST_F(SidebarToldTest, ARowThatTunesTellsWhatItTunes) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", 446'162'500}});
    sweep(s, {SweepOutcome::Found{SweepResult({hitAt(144'390'000, "aprs", 22.4)}, std::nullopt)}}, false);
    settle();
    auto v = view(s);
    testing::HeardWords heard;
    ASSERT_TRUE(heard.listening);
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* what;
        const char* row;
        std::function<void(QWidget*)> work;
        std::vector<std::string> heard;
    } cases[] = {
        // First: a tune elsewhere puts the sweep's hits away.
        {"a hit pressed",
         "sidebar.hit.aprs",
         [&](QWidget* w) { testing::act(w, press); },
         {"told Tuning aprs, 144.390 MHz"}},
        {"a bookmark pressed by a screen reader",
         "sidebar.bookmark.repeater",
         [&](QWidget* w) { testing::act(w, press); },
         {"told Tuning Repeater, 446.1625 MHz"}},
        {"a bookmark clicked",
         "sidebar.bookmark.repeater",
         [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(30, w->height() / 2)); },
         {"told Tuning Repeater, 446.1625 MHz"}},
        {"a bookmark by Return",
         "sidebar.bookmark.repeater",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); },
         {"told Tuning Repeater, 446.1625 MHz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* w = row(*v, c.row);
        ASSERT_NE(w, nullptr);
        w->setFocus(Qt::TabFocusReason);
        settle();
        heard.clear();
        c.work(w);
        settle();
        EXPECT_EQ(heard.words(), c.heard);
        EXPECT_EQ(QApplication::focusWidget(), row(*v, c.row));
    }
}

// The picker opened tells the bus its filter has the focus last, so a screen reader is in it rather
// than left on the window; each row its filter's arrows or letters bring under the highlight is told in
// the row's words, and a pick tells what it tunes.
TEST_F(SidebarToldTest, ThePickersOpeningHighlightAndPickAreTold) {
    OpenSession& s = openSidebar();
    live(s, channel(), sink());
    s.setExpandedBandID("2m");
    settle();
    auto v = view(s);
    auto focus = std::make_optional<testing::HeardFocus>();
    ASSERT_TRUE(focus->listening);
    SidebarRow* channels = row(*v, "sidebar.band.2m.channels");
    ASSERT_NE(channels, nullptr);
    channels->setFocus(Qt::TabFocusReason);
    QTest::keyClick(channels, Qt::Key_Return);
    settle();
    QApplication::processEvents();
    PlanPickerView* picker = v->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->filter()->hasFocus());
    ASSERT_FALSE(focus->heard().empty());
    EXPECT_EQ(focus->heard().back(), "planpicker.filter") << ::testing::PrintToString(focus->heard());
    focus.reset();

    testing::HeardWords heard;
    ASSERT_TRUE(heard.listening);
    const struct {
        const char* what;
        std::function<void()> work;
        std::vector<std::string> heard;
    } steps[] = {
        {"↓ in the filter",
         [&] { QTest::keyClick(picker->filter(), Qt::Key_Down); },
         {"told calling, 146.5200 MHz"}},
        {"↑ back", [&] { QTest::keyClick(picker->filter(), Qt::Key_Up); }, {"told aprs, 144.3900 MHz"}},
        {"↑ at the top moves nothing", [&] { QTest::keyClick(picker->filter(), Qt::Key_Up); }, {}},
        {"a letter that brings another row under the highlight",
         [&] { QTest::keyClicks(picker->filter(), QStringLiteral("c")); },
         {"told calling, 146.5200 MHz"}},
        {"Return picks it",
         [&] { QTest::keyClick(picker->filter(), Qt::Key_Return); },
         {"told Tuning calling, 146.5200 MHz"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        heard.clear();
        step.work();
        settle();
        QApplication::processEvents();
        EXPECT_EQ(heard.words(), step.heard);
    }
    EXPECT_FALSE(s.fields().pickerBand);
}

} // namespace
} // namespace corvane::app
