/*
 * Drives a real MainWindow over a session from SessionHarness and checks both directions: clicks
 * and keys must change the session's fields, and values stored in the session must change the
 * window. A test opens a session, builds a window on it, acts, then calls settle() so that the
 * change has gone through before the result is read. The flag for a pending splash is static to
 * MainWindow, so tests in one process share it, and its value when a window is constructed decides
 * whether that window plays a splash. Splash tests then fix the phase with forceSplash instead of
 * racing the clock, except the one that waits in real time.
 */
#include "Assistant/AssistantColumn.hpp"
#include "Radio/BrandTitle.hpp"
#include "Radio/EngineUpdateStrip.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/FadingItem.hpp"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace corvane::app {
namespace {

using testing::OpenSession;
using testing::SessionHarness;

struct MainWindowTest : ::testing::Test {
    // A fixture member, so it outlives the windows the test bodies hold in local pointers; each
    // window refers to a session opened from it.
    SessionHarness h;

    // window() may clear the flag and a window with a splash uses it up, so it is set again for
    // whatever test runs next.
    void TearDown() override { MainWindow::setSplashPending(true); }

    // A window past its splash unless asked otherwise, shown at its default size.
    std::unique_ptr<MainWindow> window(OpenSession& s, bool splash = false) {
        // Must come before the constructor: a window built while the flag is false starts at
        // SplashPhase::done and has no SplashView.
        MainWindow::setSplashPending(splash);
        auto w = std::make_unique<MainWindow>(s);
        // With motion reduced splashFlight() is empty, so the flight test needs this off.
        w->setReduceMotion(false);
        w->show();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // Searches the whole tree under root. Null when nothing there has that name or what has it is
    // not a T, so a misspelt name shows up as a null pointer at the caller.
    template <class T = QWidget> static T* named(QWidget& root, const char* name) {
        return root.findChild<T*>(QString::fromUtf8(name));
    }
    static void addKey(OpenSession& s) {
        // Changes a copy and passes it to store() with the field's tag, so the window hears of the
        // change as it would of any other. One credential is enough for the assistant's toggle to
        // work.
        MirrorState m = s.fields().state;
        m.ai.add_credentials()->set_provider("anthropic");
        s.store(Field::state, s.f_.state, m);
    }
    // The assistant set up and shown, and an engine update waiting: every part of the window shows.
    static void showEveryPart(OpenSession& s) {
        addKey(s);
        s.setAssistantShown(true);
        s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
    }
    QMessageBox* retuneBox(MainWindow& w) { return named<QMessageBox>(w, "RetuneQuestion"); }
};

TEST_F(MainWindowTest, OpensAtItsDefaultSizeWithTheRadioAndAPlainToolbar) {
    OpenSession& s = h.open();
    auto w = window(s);
    EXPECT_EQ(w->size(), QSize(1360, 820));
    EXPECT_EQ(w->minimumSize(), QSize(900, 560));
    EXPECT_EQ(w->windowTitle(), "Corvane");
    auto* toolbar = named<QToolBar>(*w, "toolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isMovable());
    // QMainWindow's context menu offers each toolbar's toggle action; with the action invisible, a
    // person cannot hide the toolbar from there.
    EXPECT_FALSE(toolbar->toggleViewAction()->isVisible());
    for (const char* id : {"toolbar.place.radio", "toolbar.place.library", "toolbar.device", "toolbar.inspector",
                           "toolbar.assistant"}) {
        EXPECT_NE(named(*w, id), nullptr) << id;
    }
    EXPECT_TRUE(named(*w, "RadioBody")->isVisible());
    EXPECT_FALSE(named(*w, "LibraryBody")->isVisible());
    EXPECT_FALSE(named(*w, "EngineUpdateStrip")->isVisible());
    // The closed assistant column stays in the window at zero width, unlike the inspector, which
    // is deleted when hidden.
    EXPECT_EQ(named(*w, "AssistantColumn")->width(), 0);
}

TEST_F(MainWindowTest, ThePlaceSwitchAndTheTogglesDriveTheSession) {
    OpenSession& s = h.open();
    auto w = window(s);
    QTest::mouseClick(named(*w, "toolbar.place.library"), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    EXPECT_TRUE(named(*w, "LibraryBody")->isVisible());
    EXPECT_FALSE(named(*w, "RadioBody")->isVisible());
    QTest::mouseClick(named(*w, "toolbar.place.radio"), Qt::LeftButton);
    QTest::mouseClick(named(*w, "toolbar.inspector"), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::radio);
    EXPECT_FALSE(s.fields().inspectorShown);
    // The hidden column is gone, not kept behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // findChild still finds a widget that is waiting for its deferred deletion, so this check
    // depends on the DeferredDelete events sent just before it.
    EXPECT_EQ(named(*w, "inspector"), nullptr);
    // The assistant toggle draws nothing and does nothing until a provider is set up.
    QTest::mouseClick(named(*w, "toolbar.assistant"), Qt::LeftButton);
    EXPECT_FALSE(s.fields().assistantShown);
    addKey(s);
    h.settle();
    QTest::mouseClick(named(*w, "toolbar.assistant"), Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(s.fields().assistantShown);
    EXPECT_EQ(named(*w, "AssistantColumn")->width(), AssistantColumn::panelWidth + 1);
    // Opening the column raises the minimum width by 321, from 900 to 1221, and leaves the height
    // alone. The number is written out, while the width check above follows panelWidth.
    EXPECT_EQ(w->minimumSize(), QSize(1221, 560));
    s.toggleAssistant();
    h.settle();
    EXPECT_EQ(w->minimumSize(), QSize(900, 560));
}

TEST_F(MainWindowTest, TheUpdateStripSpansTheWholeWidthOverBothColumns) {
    OpenSession& s = h.open();
    // Stored before the window exists, so this also checks that a new window shows what the
    // session already holds.
    showEveryPart(s);
    h.settle();
    auto w = window(s);
    QWidget* strip = named(*w, "EngineUpdateStrip");
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->width(), w->centralWidget()->width());
    // geometry() is relative to the parent, so this comparison relies on both widgets sharing one.
    // bottom() is the last row inside the strip: a strip 40 high at the top ends at 39, and a
    // column starting at 40 passes.
    EXPECT_LT(strip->geometry().bottom(), named(*w, "AssistantColumn")->geometry().top());
    QTest::mouseClick(named(*w, "EngineUpdateStrip.dismiss"), Qt::LeftButton);
    h.settle();
    EXPECT_FALSE(s.fields().engineUpdatePending);
    // The dismissed strip is hidden and not deleted, so the pointer taken earlier is still good
    // here.
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(MainWindowTest, TheRetuneQuestionEndsOnlyByAnAnswer) {
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        bool moveAnyway;
    };
    // Escape and closing the box count as a refusal; of the four ways out, just the proceed button
    // moves the radio.
    const Case cases[] = {
        {"Cancel", [](QMessageBox& b) { QTest::mouseClick(b.findChild<QPushButton*>("RetuneQuestion.cancel"), Qt::LeftButton); }, false},
        {"proceed", [](QMessageBox& b) { QTest::mouseClick(b.findChild<QPushButton*>("RetuneQuestion.proceed"), Qt::LeftButton); }, true},
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
        {"closing it", [](QMessageBox& b) { b.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session and window for each case, so no answer or leftover box carries over. The
        // harness is declared before the window and so is destroyed after it.
        SessionHarness local;
        OpenSession& s = local.open();
        auto w = std::make_unique<MainWindow>(s);
        w->show();
        std::vector<std::string> ran;
        RetuneQuestion q;
        q.id = "q1";
        q.words = "Moving the radio stops the recording on 446.00625 MHz.";
        q.proceedLabel = "Move anyway";
        q.proceed = [&] { ran.push_back("proceed"); };
        q.cancel = [&] { ran.push_back("cancel"); };
        // The test never opens the box itself: storing the question in the session is what makes
        // the window show it.
        s.store(Field::retuneQuestion, s.f_.retuneQuestion, std::optional(q));
        local.settle();
        QMessageBox* box = retuneBox(*w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Move the radio?");
        EXPECT_EQ(box->informativeText().toStdString(), q.words);
        EXPECT_EQ(box->findChild<QPushButton*>("RetuneQuestion.proceed")->text(), "Move anyway");
        c.act(*box);
        QApplication::processEvents();
        local.settle();
        // Compares the whole list, so a second callback fails too: proceeding and then running
        // cancel as the box closes would give two entries.
        EXPECT_EQ(ran, std::vector<std::string>{c.moveAnyway ? "proceed" : "cancel"});
        EXPECT_FALSE(s.fields().retuneQuestion);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(retuneBox(*w), nullptr);
    }
}

TEST_F(MainWindowTest, HiddenToolbarItemsTakeNoClickDuringTheSplash) {
    OpenSession& s = h.open();
    auto w = window(s, true);
    ASSERT_NE(w->splashPhase(), SplashPhase::done) << "the splash plays in the first window";
    w->forceSplash(SplashPhase::shown);
    // Clicks sent to the window where the items lie, as a user's would be.
    const auto click = [&](const char* id) {
        QWidget* item = named(*w, id);
        // Sent to the native window and not to the item, so Qt picks the widget under the point
        // and anything lying over the item counts. The item's centre is therefore mapped to window
        // coordinates first.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, item->mapTo(w.get(), item->rect().center()));
    };
    for (const char* id : {"toolbar.place.library", "toolbar.inspector"}) {
        click(id);
    }
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::radio);
    EXPECT_TRUE(s.fields().inspectorShown);
    auto* title = named<BrandTitle>(*w, "BrandTitle");
    EXPECT_EQ(title->markOpacity(), 0);
    EXPECT_EQ(title->wordOpacity(), 0);
    // Leaving, the items take clicks while they fade in.
    w->forceSplash(SplashPhase::leaving, 0.5);
    EXPECT_GT(named<FadingItem>(*w, "toolbar.inspector")->opacity(), 0);
    click("toolbar.inspector");
    h.settle();
    EXPECT_FALSE(s.fields().inspectorShown);
    w->forceSplash(SplashPhase::done);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(*w, "SplashView"), nullptr) << "gone for the window's life";
    EXPECT_EQ(title->markOpacity(), 1);
}

TEST_F(MainWindowTest, TheSplashFliesToTheToolbarsMarkAndPlaysOncePerProcess) {
    OpenSession& s = h.open();
    auto w = window(s, true);
    w->forceSplash(SplashPhase::leaving, 0);
    const auto flight = w->splashFlight();
    ASSERT_TRUE(flight) << "both marks are in the window";
    EXPECT_DOUBLE_EQ(flight->scale, 0.5);
    // Qt's y axis grows downwards, so an offset negative on both axes points up and to the left.
    EXPECT_LT(flight->offset.x(), 0) << "the toolbar's mark lies left of the middle";
    EXPECT_LT(flight->offset.y(), 0) << "and above it";
    // With a flight the toolbar's own mark waits for the end; without one it fades in with the rest.
    EXPECT_EQ(named<BrandTitle>(*w, "BrandTitle")->markOpacity(), 0);
    // The first window has used the flag up even though its splash is still leaving.
    EXPECT_FALSE(MainWindow::splashPending());
    w->forceSplash(SplashPhase::done);
    // Built directly because window() would set the flag itself and hide what is being checked.
    auto second = std::make_unique<MainWindow>(s);
    EXPECT_EQ(second->splashPhase(), SplashPhase::done);
    EXPECT_EQ(named(*second, "SplashView"), nullptr);

    // Set again so that the third window has a splash whose motion can be reduced.
    MainWindow::setSplashPending(true);
    auto reduced = std::make_unique<MainWindow>(s);
    reduced->setReduceMotion(true);
    reduced->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reduced.get()));
    reduced->forceSplash(SplashPhase::leaving, 1);
    EXPECT_EQ(reduced->splashFlight(), std::nullopt) << "nothing flies";
    // At the end of leaving the mark is already fully drawn, since without a flight it does not
    // wait for the done phase.
    EXPECT_EQ(named<BrandTitle>(*reduced, "BrandTitle")->markOpacity(), 1);
}

TEST_F(MainWindowTest, TheSplashLeavesOnItsOwnWhenTheMirrorNeverGoesLive) {
    OpenSession& s = h.open();
    auto w = window(s, true);
    // Real time: the hold and the 2 s limit run on the steady clock; the wait ends by the phase, not a margin.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->splashPhase() == SplashPhase::done; }, 60'000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(*w, "SplashView"), nullptr);
}

// Tab goes through the window's parts as they read: the toolbar, the update strip, the place's columns
// left to right and its bottom bar, then the assistant, whatever order they were made in (the
// toolbar's items and the radio's inspector are made after the places); Shift+Tab goes back the same
// way, and both wrap round.
TEST_F(MainWindowTest, TabTakesThePartsInReadingOrder) {
    OpenSession& s = h.open();
    showEveryPart(s);
    h.settle();
    auto w = window(s);
    w->activateWindow();
    // QApplication::focusWidget() is null while no window of the app is active, so the Tab walk
    // below cannot start before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The inspector made again after everything else, as a click on its toggle does.
    s.toggleInspector();
    h.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old inspector is deleted by now, so the lookup by name below finds the new one.
    s.toggleInspector();
    h.settle();
    // A control made after everything in each part, last part first, as rows made from data are.
    for (const char* part : {"player", "library.page", "library.sidebar", "TransportBarView", "inspector",
                             "SidebarView", "toolbar"}) {
        QWidget* in = named(*w, part);
        ASSERT_NE(in, nullptr) << part;
        // Qt puts a new widget at the end of its window's focus chain. Making these from the last
        // part to the first leaves them in the reverse of reading order, so the test passes only
        // if the window reorders them.
        auto* made = new QPushButton(QString::fromLatin1(part), in);
        made->setObjectName(QStringLiteral("made in ") + QString::fromLatin1(part));
        made->setFocusPolicy(Qt::StrongFocus);
        // A child added to a parent already shown stays hidden until told otherwise. For the place
        // not on screen this takes effect when that place is shown.
        made->show();
    }
    for (const WindowPlace place : {WindowPlace::radio, WindowPlace::library}) {
        SCOPED_TRACE(place == WindowPlace::radio ? "radio" : "library");
        s.setPlace(place);
        h.settle();
        // In reading order, so an index here is a part's rank. Both places share the list; the
        // hidden place's parts hold no Tab stops.
        const std::vector<std::pair<const char*, QWidget*>> parts = {
            {"toolbar", named(*w, "toolbar")},
            {"update", named(*w, "EngineUpdateStrip")},
            {"sidebar", named(*w, "SidebarView")},
            {"rail", named(*w, "rail")},
            {"canvas", named(*w, "RadioCanvas")},
            {"inspector", named(*w, "inspector")},
            {"transport", named(*w, "TransportBarView")},
            {"library sidebar", named(*w, "library.sidebar")},
            {"library page", named(*w, "library.page")},
            {"library inspector", named(*w, "library.inspector")},
            {"player", named(*w, "player")},
            {"assistant", named(*w, "AssistantColumn")},
        };
        const auto partOf = [&](QWidget* f) -> int {
            for (size_t i = 0; i < parts.size(); ++i) {
                // A part the window does not have at the moment is null and is skipped. The part
                // itself matches as well as anything inside it.
                if (parts[i].second != nullptr &&
                    (parts[i].second == f || parts[i].second->isAncestorOf(f))) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        if (QWidget* f = QApplication::focusWidget()) {
            // With nothing focused, the first Tab goes to the window, so each place's walk begins
            // at the start of the chain.
            f->clearFocus();
        }
        std::vector<QWidget*> stops;
        // The walk ends when focus returns to the first stop. The bound is for a chain that never
        // does, such as A, B, C, B, C, which would otherwise loop for ever.
        for (int i = 0; i < 400; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            ASSERT_NE(f, nullptr);
            if (!stops.empty() && f == stops.front()) {
                break;
            }
            stops.push_back(f);
        }
        ASSERT_FALSE(stops.empty());
        std::vector<std::string> reached;
        int last = 0;
        for (QWidget* f : stops) {
            const int part = partOf(f);
            ASSERT_GE(part, 0) << f->objectName().toStdString() << " is in none of the parts";
            // Ranks may repeat or skip but not fall: 0, 0, 1, 4 passes, while 5 followed by 4
            // means focus jumped back to an earlier part.
            EXPECT_GE(part, last) << f->objectName().toStdString() << " comes after " << parts[last].first;
            // Neighbouring stops in one part collapse to a single name, so the list compared below
            // does not depend on how many controls a part has.
            if (reached.empty() || reached.back() != parts[part].first) {
                reached.push_back(parts[part].first);
            }
            last = part;
        }
        // The rail and the library inspector are in the list of parts but not here: no Tab stop is
        // expected in either.
        const std::vector<std::string> expected =
            place == WindowPlace::radio
                ? std::vector<std::string>{"toolbar",   "update",    "sidebar",  "canvas",
                                           "inspector", "transport", "assistant"}
                : std::vector<std::string>{"toolbar",      "update", "library sidebar",
                                           "library page", "player", "assistant"};
        EXPECT_EQ(reached, expected);
        // Every control that takes Tab is reached, once.
        std::set<QWidget*> takesTab;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            // Focus policies are bit flags, and StrongFocus contains TabFocus. A widget with a
            // focus proxy hands its focus on, so it is no stop itself; the window() test leaves
            // out children that are windows of their own.
            if ((c->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && c->focusProxy() == nullptr &&
                c->isEnabled() && c->isVisibleTo(w.get()) && c->window() == w.get()) {
                takesTab.insert(c);
            }
        }
        EXPECT_EQ(std::set<QWidget*>(stops.begin(), stops.end()), takesTab);
        // The set hides repeats, so the count is checked too: stops A, B, B make the set {A, B}
        // but a length of 3.
        EXPECT_EQ(stops.size(), takesTab.size());
        // Back the same way round.
        QTest::keyClick(stops.front(), Qt::Key_Backtab);
        // The forward walk stopped with focus back on the first stop, so one step back must wrap
        // to the last.
        EXPECT_EQ(QApplication::focusWidget(), stops.back());
        // Ends at 1 because each step compares with the stop before it: three stops check 2 to 1,
        // then 1 to 0.
        for (size_t i = stops.size() - 1; i > 0; --i) {
            QTest::keyClick(stops[i], Qt::Key_Backtab);
            ASSERT_EQ(QApplication::focusWidget(), stops[i - 1]) << i;
        }
    }
}

} // namespace
} // namespace corvane::app
