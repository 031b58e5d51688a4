/*
 * Shows the radio window's widgets on sessions from a harness and checks how they are laid out,
 * what they say to a screen reader and what a click does to the session. The session tests set a
 * field through a setter or store, settle, read the widgets, then click and read the session's
 * fields back. The settle step matters because the session gathers its changes and signals them
 * later from its queue, so a widget read straight after a setter may still show the old state.
 */
#include "AccessibilityAudit.hpp"
#include "Radio/BrandTitle.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "Radio/EngineUpdateStrip.hpp"
#include "Radio/InspectorToggle.hpp"
#include "Radio/NoticeStrip.hpp"
#include "Radio/PlaceSwitch.hpp"
#include "Radio/RadioBody.hpp"
#include "RadioFixtures.hpp"
#include "SessionHarness.hpp"
#include "Splash/WindowFrameProbe.hpp"
#include "Theme/DismissButton.hpp"
#include "Theme/EmptyWords.hpp"
#include "Theme/Theme.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace corvane::app {
namespace {

using testing::OpenSession;
using testing::SessionHarness;

// Expected sizes and positions are computed from these two numbers rather than written out as
// results such as 745 or 500.
constexpr int bodyWidth = 1360;
constexpr int bodyHeight = 780;

struct RadioViewsTest : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so no session state carries over from one
    // test to the next. As a member, the harness also outlives the widgets a test keeps in local
    // variables, which are built on its session.
    SessionHarness h;

    // Returns a body that is already on screen, since visibility and laid-out geometry can't be
    // relied on before the window is exposed. The check is an EXPECT because an ASSERT returns
    // without a value, which doesn't compile in a function that has one to return; a timeout is
    // reported and the test goes on.
    std::unique_ptr<RadioBody> body(OpenSession& s) {
        auto b = std::make_unique<RadioBody>(s);
        b->resize(bodyWidth, bodyHeight);
        b->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(b.get()));
        return b;
    }
    // Searches the whole tree below root by object name. No match gives nullptr, which is itself
    // the expected answer where a view should be gone.
    static QWidget* named(QWidget& root, const char* name) { return root.findChild<QWidget*>(QString::fromUtf8(name)); }
    // A live link with a radio and a held capture: the window shows the radio, no card.
    void live(OpenSession& s) {
        corvane::v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(2'400'000);
        h.holdLive(s, cap);
    }
};

// Measures the views after layout, then hides the inspector and measures again to see where its
// room goes.
TEST_F(RadioViewsTest, TheRadioPlaceHoldsItsViewsAtTheirSizes) {
    OpenSession& s = h.open();
    auto b = body(s);
    // Across, 1360 less the sidebar 236, a rule 1, the gutter column 65, a rule 1 and the
    // inspector 312 leaves 745. Down, 780 less 1, 88, 40, 1 and 150 leaves 500. As a cross-check,
    // rail 40, rule 1, spectrum 150 and waterfall 500 make 691, which is the sidebar's height of
    // 780 - 89.
    const int waterfallWidth = bodyWidth - 236 - 1 - 65 - 1 - 312;
    const int waterfallHeight = bodyHeight - 1 - 88 - 40 - 1 - 150;
    const struct {
        const char* name;
        int width;  // -1: not fixed here
        int height; // -1: not fixed here
    } views[] = {
        {"SidebarView", 236, bodyHeight - 89}, {"rail", -1, 40},     {"SpectrumView", waterfallWidth, 150},
        {"WaterfallView", waterfallWidth, waterfallHeight}, {"GutterColumn", 65, 150 + waterfallHeight},
        {"WaterfallGutter", 64, waterfallHeight}, {"inspector", 312, bodyHeight - 89},
        {"TransportBarView", bodyWidth, 88},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        QWidget* w = named(*b, v.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        if (v.width >= 0) {
            EXPECT_EQ(w->width(), v.width);
        }
        if (v.height >= 0) {
            EXPECT_EQ(w->height(), v.height);
        }
    }
    // The transport bar lies under the whole row, the sidebar included.
    EXPECT_EQ(named(*b, "TransportBarView")->geometry().top(), bodyHeight - 88);
    EXPECT_EQ(named(*b, "SidebarView")->geometry().left(), 0);

    // Hidden, the inspector and its rule give their room to the canvas.
    s.setInspectorShown(false);
    h.settle();
    QApplication::processEvents();
    // Called outside a running event loop, processEvents leaves deleteLater requests pending. They
    // are sent by hand here, or the search below could still find a widget that is only waiting to
    // be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(*b, "inspector"), nullptr);
    // The inspector's 312 and its rule's 1 make the 313, so the waterfall grows from 745 to 1058.
    EXPECT_EQ(named(*b, "WaterfallView")->width(), waterfallWidth + 313);
    QWidget* gutter = named(*b, "GutterColumn");
    // Pixel columns count from 0, so the gutter's last column is width() - 1 in its own
    // coordinates and has to land on 1359, the body's last one.
    EXPECT_EQ(gutter->mapTo(b.get(), QPoint(gutter->width() - 1, 0)).x(), bodyWidth - 1);
}

// Puts a session into each state without a radio to show and compares the card's words and button,
// then checks that a live radio takes the card away.
TEST_F(RadioViewsTest, TheEmptyCardFollowsTheSessionsWordsAndOffersOnlyARestart) {
    struct Case {
        const char* what;
        std::function<void(OpenSession&)> set;
        const char* headline;
        const char* button; // nullptr: none
    };
    // Declared before the table because the cases capture it by reference and run later, in the
    // loop.
    const CorvaneError refused("UNAVAILABLE", "connection refused");
    const Case cases[] = {
        {"connecting", [](OpenSession&) {}, "Connecting to corvaned", nullptr},
        {"no unit",
         [&](OpenSession& s) {
             // The three unavailable cases store the same connection and differ in the agent's
             // status alone: left as it was, enabled, or requiresApproval. That status therefore
             // decides both the headline and whether a button is offered.
             s.store(Field::connection, s.f_.connection, MirrorConnection::unavailable(refused, std::chrono::seconds(2)));
         },
         "The daemon is not running", nullptr},
        {"a unit that can restart",
         [&](OpenSession& s) {
             s.store(Field::connection, s.f_.connection, MirrorConnection::unavailable(refused, std::chrono::seconds(2)));
             s.store(Field::agentStatus, s.f_.agentStatus, std::optional(DaemonAgent::Status::enabled));
         },
         "The engine is not running", "Restart engine"},
        {"a masked unit",
         [&](OpenSession& s) {
             s.store(Field::connection, s.f_.connection, MirrorConnection::unavailable(refused, std::chrono::seconds(2)));
             s.store(Field::agentStatus, s.f_.agentStatus, std::optional(DaemonAgent::Status::requiresApproval));
         },
         "The engine's user unit is masked", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own harness. The restart case leaves engineRestarted and lastError
        // set, and the connection stored by one case would otherwise still be there for the next.
        SessionHarness local;
        OpenSession& s = local.open();
        c.set(s);
        local.settle();
        RadioBody b(s);
        b.resize(bodyWidth, bodyHeight);
        b.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
        EmptyWords* card = b.emptyWords();
        ASSERT_TRUE(card->isVisible());
        EXPECT_EQ(card->headline().toStdString(), c.headline);
        // The headline is checked against the table's literal, the detail against the session's
        // own words, so a change to the detail text needs no change here. The dereference relies
        // on the session having words in each of these states.
        EXPECT_EQ(card->detail().toStdString(), s.emptyWords()->second);
        // The canvas's rect() starts at 0 while the card's geometry() is relative to its parent,
        // so the two centres compare directly when the canvas is that parent.
        const QRect canvas = named(b, "RadioCanvas")->rect();
        EXPECT_EQ(card->geometry().center().x(), canvas.center().x()) << "centred over the canvas";
        if (c.button == nullptr) {
            EXPECT_EQ(card->button(), nullptr);
            continue;
        }
        ASSERT_NE(card->button(), nullptr);
        EXPECT_EQ(card->button()->text().toStdString(), c.button);
        QTest::mouseClick(card->button(), Qt::LeftButton);
        // The restart attempt ends in an error under the harness, and that error's arrival is the
        // sign that it has finished. The flag checked next has to stay set even though the attempt
        // failed.
        ASSERT_TRUE(local.queue->runUntil([&] { return s.fields().lastError.has_value(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(s.fields().engineRestarted);
    }
    // The radio shown: no card.
    OpenSession& s = h.open();
    live(s);
    RadioBody b(s);
    // The body is shown before the card is read, because isVisible() is false for any child of a
    // hidden parent and the check would then pass whatever the card does.
    b.show();
    EXPECT_FALSE(b.emptyWords()->isVisible());
}

// Follows one strip through its states: empty, a notice, an error covering a newer notice, that
// notice uncovered, and empty again.
TEST_F(RadioViewsTest, TheErrorWinsOverTheNoticeAndDismissingUncoversIt) {
    OpenSession& s = h.open();
    live(s);
    auto b = body(s);
    NoticeStrip* strip = b->noticeStrip();
    EXPECT_FALSE(strip->isVisible()) << "empty: takes no room";
    // Heard as it shows: a notification named by its words, shown anew for new words, as Orca speaks
    // a notification when it shows.
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    // Counts the shows heard since the last clear(), so each step that expects exactly one has to
    // clear the list first.
    const auto stripShows = [&] {
        const std::vector<std::string> told = heard.words();
        return std::count(told.begin(), told.end(), "show of NoticeStrip");
    };
    s.setNotice(std::string("GMRS 462 MHz: NFM at 20 kHz"));
    h.settle();
    EXPECT_EQ(stripShows(), 1);
    EXPECT_EQ(testing::readingOf(strip).role, QAccessible::Notification);
    EXPECT_EQ(testing::readingOf(strip).name, "GMRS 462 MHz: NFM at 20 kHz");
    heard.clear();
    // Both are set before the queue runs, so the session signals them together. The strip is
    // expected to show once, already with the error's words, and the notice's words are not
    // announced in between.
    s.setNotice(std::string("Imported 12 bookmarks"));
    s.setLastError(CorvaneError("CHIRP_UNREADABLE", ""));
    h.settle();
    EXPECT_EQ(stripShows(), 1);
    EXPECT_EQ(testing::readingOf(strip).name, "CHIRP_UNREADABLE");
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->text(), "CHIRP_UNREADABLE") << "an empty message shows the code";
    EXPECT_EQ(strip->colour(), Theme::recording());
    // QRect::bottom() is top plus height minus 1, the last row inside the rectangle, so it is
    // compared with the canvas's height less 1.
    EXPECT_EQ(strip->geometry().bottom(), named(*b, "RadioCanvas")->height() - 1) << "along the canvas's bottom";
    // The first dismissal clears the error alone and the notice kept underneath comes back in its
    // own colour. The second one clears the notice and hides the strip.
    QTest::mouseClick(strip->dismissButton(), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().lastError, std::nullopt);
    EXPECT_EQ(strip->text(), "Imported 12 bookmarks");
    EXPECT_EQ(strip->colour(), Theme::inkTertiary());
    QTest::mouseClick(strip->dismissButton(), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().notice, std::nullopt);
    EXPECT_FALSE(strip->isVisible());

    // A long notice is cut to two lines.
    std::string longWords;
    // 60 repeats of 42 characters make 2520, far more than two lines can hold at this width.
    for (int i = 0; i < 60; ++i) {
        longWords += "Imported bookmarks from a long file name. ";
    }
    s.setNotice(longWords);
    h.settle();
    const int line = QFontMetrics(Theme::Font::label()).lineSpacing();
    auto* text = strip->findChild<QWidget*>("NoticeStrip.text");
    ASSERT_NE(text, nullptr);
    // Taller than one line proves that the text wraps; no taller than two proves that the rest is
    // cut.
    EXPECT_GT(text->height(), line);
    EXPECT_LE(text->height(), 2 * line);
}

// Tries both ways out of the strip, restart and dismiss, on a strip that stands alone without the
// body around it.
TEST_F(RadioViewsTest, TheUpdateStripRestartsOrGoes) {
    OpenSession& s = h.open();
    s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
    h.settle();
    EngineUpdateStrip strip(s);
    strip.show();
    auto* restart = strip.findChild<QPushButton*>("EngineUpdateStrip.restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->text(), "Restart");
    EXPECT_EQ(restart->toolTip(), "Restarts the engine onto this build; running recordings and decoders stop");
    auto* words = strip.findChild<QLabel*>("EngineUpdateStrip.text");
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->text(), "Corvane was updated; restart the engine to finish");
    EXPECT_FALSE(words->wordWrap()) << "one line";
    QTest::mouseClick(restart, Qt::LeftButton);
    // Both flags are read with no settle in between, so the click itself has to set them. The
    // failure comes later through the queue, which is why the error is waited for.
    EXPECT_TRUE(s.fields().engineRestarted);
    EXPECT_FALSE(s.fields().engineUpdatePending);
    ASSERT_TRUE(h.queue->runUntil([&] { return s.fields().lastError.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(s.fields().lastError->code(), "RESTART_FAILED");

    // The restart cleared the pending flag, so it is raised again to give the dismiss button
    // something to clear.
    s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
    h.settle();
    QTest::mouseClick(strip.findChild<DismissButton*>("EngineUpdateStrip.dismiss"), Qt::LeftButton);
    EXPECT_FALSE(s.fields().engineUpdatePending);
}

// Clicks through the segments and checks three things together: the session's place, the pressed
// segment and the other one.
TEST_F(RadioViewsTest, ThePlaceSwitchSetsThePlace) {
    OpenSession& s = h.open();
    PlaceSwitch place(s);
    place.show();
    QAbstractButton* radio = place.findChild<QAbstractButton*>("toolbar.place.radio");
    QAbstractButton* library = place.findChild<QAbstractButton*>("toolbar.place.library");
    ASSERT_NE(radio, nullptr);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(radio->toolTip(), "Radio (Ctrl+1)");
    EXPECT_EQ(library->toolTip(), "Library (Ctrl+2)");
    EXPECT_TRUE(radio->isChecked());
    QTest::mouseClick(library, Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    EXPECT_TRUE(library->isChecked());
    EXPECT_FALSE(radio->isChecked());
    // The current segment again: the same place, still checked.
    QTest::mouseClick(library, Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    EXPECT_TRUE(library->isChecked());
    // Hidden under the splash, it takes no click: one sent to the window where it lies.
    place.setShown(false);
    // The switch is its own window here, so mapping to it gives window coordinates. Sending the
    // click to the window lets Qt pick the widget under the point, whereas a click addressed to
    // the button would be delivered to it directly. The radio segment is the target because the
    // library is current: a click that got through would change the place.
    QTest::mouseClick(place.windowHandle(), Qt::LeftButton, {}, radio->mapTo(&place, radio->rect().center()));
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::library);
}

// Toggles a segment through the accessibility interface for all four pairs of current and pressed
// place. Toggling a segment that is already current must neither uncheck it nor count as a switch.
TEST_F(RadioViewsTest, ThePlaceFollowsASegmentToggledByAnAccessibilityClient) {
    OpenSession& s = h.open();
    PlaceSwitch place(s);
    place.show();
    // The session logs a "place: " line only when the place really changes, so the number of these
    // lines is the number of switches.
    const auto switches = [&] {
        const auto lines = h.log->linesOf("session");
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("place: "); }));
    };
    const struct {
        WindowPlace from;
        WindowPlace pressed;
    } cases[] = {{WindowPlace::radio, WindowPlace::library},
                 {WindowPlace::library, WindowPlace::radio},
                 {WindowPlace::radio, WindowPlace::radio},
                 {WindowPlace::library, WindowPlace::library}};
    for (const auto& c : cases) {
        const std::string what = std::string(rawValue(c.from)) + " then " + std::string(rawValue(c.pressed));
        s.setPlace(c.from);
        h.settle();
        // Taken after setPlace(c.from) has settled, because that call may log a switch of its own.
        // Radio then library has to add 1 from here, library then library 0.
        const size_t before = switches();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(place.segment(c.pressed));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            << what;
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        h.settle();
        EXPECT_EQ(s.fields().place, c.pressed) << what;
        EXPECT_EQ(switches() - before, c.from == c.pressed ? 0u : 1u) << what;
        // The current segment alone is checked, the pressed one still when it was already current.
        EXPECT_TRUE(place.segment(c.pressed)->isChecked()) << what;
        const WindowPlace other = c.pressed == WindowPlace::radio ? WindowPlace::library : WindowPlace::radio;
        EXPECT_FALSE(place.segment(other)->isChecked()) << what;
    }
    // A click still switches once.
    s.setPlace(WindowPlace::radio);
    h.settle();
    const size_t before = switches();
    QTest::mouseClick(place.segment(WindowPlace::library), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(s.fields().place, WindowPlace::library);
    EXPECT_EQ(switches() - before, 1u);
}

// The toolbar's items as a screen reader meets them: buttons named in words with their help as the
// Description, reached by Tab, whose press (or toggle) does what their click does, once; hidden under
// the splash, none is there or acts.
TEST_F(RadioViewsTest, TheToolbarsItemsAreButtonsAScreenReaderWorks) {
    OpenSession& s = h.open();
    corvane::v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_device_id("dev_1");
    cap.set_center_hz(446'000'000);
    cap.set_sample_rate(2'400'000);
    h.holdLive(s, testing::tunerRadio(), cap);
    QWidget bar;
    // The bar is the parent of the layout and the items and deletes them when the test ends, while
    // the session in the fixture is still alive.
    auto* row = new QHBoxLayout(&bar);
    auto* chip = new DeviceChip(s, &bar);
    auto* place = new PlaceSwitch(s, &bar);
    auto* inspector = new InspectorToggle(s, &bar);
    for (QWidget* item : std::initializer_list<QWidget*>{chip, place, inspector}) {
        row->addWidget(item);
    }
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    h.settle();
    using testing::Reading;
    const QStringList press{QAccessibleActionInterface::pressAction()};
    const QStringList pressToggle{QAccessibleActionInterface::pressAction(),
                                  QAccessibleActionInterface::toggleAction()};
    // Sets checked and selected from the same flag, which is right for the radio segments, since
    // they report both for the current place.
    const auto reading = [](QAccessible::Role role, const char* name, const char* description,
                            QStringList actions, bool checkable = false, bool on = false) {
        Reading r;
        r.role = role;
        r.name = QString::fromUtf8(name);
        r.description = QString::fromUtf8(description);
        r.checkable = checkable;
        r.checked = on;
        r.selected = on;
        r.actions = std::move(actions);
        return r;
    };
    // A row without an effect is checked for its reading only: the radio is already the current
    // place, so acting on its segment would change nothing to measure. The inspector's expected
    // words are taken from the session when the table is built, so the table has to come before
    // any row acts.
    const struct {
        const char* id;
        Reading expected;
        QString action;
        std::function<int()> effect; // what the action and the click both change
        std::function<void()> undo;
    } rows[] = {
        {"toolbar.device", reading(QAccessible::Button, "R820T", "R820T", press), press[0],
         [&] { return int(s.fields().deviceMenuShown); }, [&] { s.setDeviceMenuShown(false); }},
        {"toolbar.place.radio",
         reading(QAccessible::RadioButton, "Radio", "Radio (Ctrl+1)", pressToggle, true, true),
         {},
         {},
         {}},
        {"toolbar.place.library",
         reading(QAccessible::RadioButton, "Library", "Library (Ctrl+2)", pressToggle, true),
         QAccessibleActionInterface::toggleAction(), [&] { return int(s.fields().place); },
         [&] { s.setPlace(WindowPlace::radio); }},
        // A check box checked while the inspector shows: its state is what it shows.
        {"toolbar.inspector",
         [&] {
             Reading r = reading(QAccessible::CheckBox, "Inspector",
                                 s.fields().inspectorShown ? "Hide Inspector (Ctrl+Alt+I)"
                                                           : "Show Inspector (Ctrl+Alt+I)",
                                 pressToggle, true, s.fields().inspectorShown);
             // A check box reports checked but not selected, so the flag the helper set along with
             // it is taken back.
             r.selected = false;
             return r;
         }(),
         press[0], [&] { return int(s.fields().inspectorShown); }, [&] { s.toggleInspector(); }},
    };
    for (const auto& r : rows) {
        QWidget* w = bar.findChild<QWidget*>(QString::fromUtf8(r.id));
        ASSERT_NE(w, nullptr) << r.id;
        const Reading got = testing::readingOf(w);
        // Comparing the printed forms covers the printed fields in one check, and a mismatch shows
        // both readings whole.
        EXPECT_EQ(::testing::PrintToString(got), ::testing::PrintToString(r.expected)) << r.id;
        EXPECT_TRUE(got.focusable) << r.id << ": Tab reaches it";
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << r.id;
        if (!r.effect) {
            continue;
        }
        // The action changes what the click changes, once.
        const int before = r.effect();
        ASSERT_TRUE(testing::act(w, r.action)) << r.id;
        h.settle();
        const int acted = r.effect();
        EXPECT_NE(acted, before) << r.id << ": " << r.action.toStdString();
        r.undo();
        h.settle();
        // Stops the test here if undo didn't restore the start, since the click would then be
        // measured from the wrong state.
        ASSERT_EQ(r.effect(), before) << r.id;
        QTest::mouseClick(w, Qt::LeftButton);
        h.settle();
        EXPECT_EQ(r.effect(), acted) << r.id << ": the click does the same";
        r.undo();
        h.settle();
    }
    // The checked and selected states follow the place, on the current segment alone, and each
    // segment's change reaches the bus.
    {
        // The last undo left the place at the radio, so going to the library changes both
        // segments, one on and one off. The listener is confined to this block and hears this
        // change only, and the order of the two events is left open.
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        s.setPlace(WindowPlace::library);
        h.settle();
        EXPECT_THAT(heard.words(), ::testing::UnorderedElementsAre("checked of toolbar.place.radio",
                                                                   "checked of toolbar.place.library"));
    }
    for (const auto& [where, current] :
         {std::pair{WindowPlace::library, true}, std::pair{WindowPlace::radio, false}}) {
        const testing::Reading r = testing::readingOf(place->segment(where));
        EXPECT_EQ(r.selected, current) << r;
        EXPECT_EQ(r.checked, current) << r;
    }
    // Space on the focused chip opens its menu, as a click does.
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Space);
    h.settle();
    EXPECT_TRUE(s.fields().deviceMenuShown);
    ASSERT_NE(chip->menu(), nullptr);
    s.setDeviceMenuShown(false);
    h.settle();
    EXPECT_THAT(testing::accessibilityProblems(&bar), ::testing::IsEmpty());

    // Hidden under the splash: not showing, no action, no focus, and an ask does nothing.
    for (FadingItem* item : std::initializer_list<FadingItem*>{chip, place, inspector}) {
        item->setShown(false);
    }
    // The rows are reused for their ids alone, as the same expectations hold for all the items
    // while hidden. The first loop has already asserted that each id finds a widget.
    for (const auto& r : rows) {
        QWidget* w = bar.findChild<QWidget*>(QString::fromUtf8(r.id));
        const Reading got = testing::readingOf(w);
        EXPECT_FALSE(got.showing) << r.id;
        EXPECT_TRUE(got.actions.isEmpty()) << r.id;
        EXPECT_FALSE(got.focusable) << r.id;
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << r.id;
        // Asked for an action the item no longer offers, act has to answer false.
        EXPECT_FALSE(testing::act(w, QAccessibleActionInterface::pressAction())) << r.id;
    }
    // Shown again, each takes the focus again.
    for (FadingItem* item : std::initializer_list<FadingItem*>{chip, place, inspector}) {
        item->setShown(true);
    }
    for (const auto& r : rows) {
        EXPECT_TRUE(testing::readingOf(bar.findChild<QWidget*>(QString::fromUtf8(r.id))).focusable) << r.id;
    }
}

// Checks that the frame reported through the shared anchor follows the title's position in its
// window.
TEST_F(RadioViewsTest, TheTitlesMarkReportsWhereItIs) {
    auto anchor = std::make_shared<WindowFrameAnchor>();
    QWidget window;
    window.resize(300, 60);
    // Declared after its parent so that it is destroyed first. A QWidget deletes the children it
    // still has, which must not happen to an object on the stack.
    BrandTitle title(anchor, &window);
    title.move(100, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto frame = anchor->frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 13);
    // The mark begins at the title's left edge, so its frame starts at 100, the title's x in the
    // window, and not at 0 as in the title's own coordinates.
    EXPECT_EQ(frame->left(), 100);
}

} // namespace
} // namespace corvane::app
