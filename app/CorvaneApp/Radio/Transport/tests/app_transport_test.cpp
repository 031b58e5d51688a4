/*
 * Drives the real transport bar with synthetic mouse, key, focus and accessibility events, and
 * checks what the widgets show, what the session holds, what was written to the daemon's stream
 * and what was logged. Each test opens a session, feeds it a mirrored state with live(), builds a
 * Window over it and activates that before sending input. Later live(), mirrorChannel() and
 * meter() calls stand for news from the daemon, and settle() runs between an action and the checks
 * that depend on its delivery. State carries on within a test, so many expected values are reached
 * by adding up the steps before them.
 */
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "CorvaneClient/Readings/SquelchScale.hpp"
#include "Radio/Transport/FrequencyField.hpp"
#include "Radio/Transport/PlayButton.hpp"
#include "Radio/Transport/PopupButton.hpp"
#include "Radio/Transport/SquelchTrack.hpp"
#include "Radio/Transport/StepArrows.hpp"
#include "Radio/Transport/TransportPopups.hpp"
#include "Radio/Transport/VolumeControl.hpp"
#include "Radio/TransportBarView.hpp"
#include "Theme/Theme.hpp"
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>

namespace corvane::app {
namespace {

using testing::OpenSession;

// The bar in a window of its own, with stand-ins of the menu commands that share its keys.
struct Window {
    // Held by value and owner of everything below it: the bar, the button and the actions are its
    // children, so the raw pointers here are never deleted by hand and must not outlive the
    // Window.
    QWidget root;
    TransportBarView* bar;
    QPushButton* elsewhere;
    // The counters are written through pointers that the actions' handlers keep, so a Window has
    // to stay where it was built. They are never reset; a zero at the end of a test covers all the
    // keys sent before it.
    int mutes = 0;
    int tuneUps = 0;
    int fineUps = 0;

    Window(AppSession& s, int width = 1280) {
        auto* column = new QVBoxLayout(&root);
        // Without margins the bar is exactly as wide as the root, so the width given to the
        // constructor is the width the bar chooses its spacing by.
        column->setContentsMargins(0, 0, 0, 0);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &root);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        column->addWidget(elsewhere);
        bar = new TransportBarView(s, &root);
        bar->setFixedHeight(88);
        column->addWidget(bar);
        root.resize(width, 120);
        const struct {
            const char* name;
            QKeySequence key;
            int* count;
        } actions[] = {{"menu.mute", QKeySequence(Qt::Key_Space), &mutes},
                       {"menu.tuneUp", QKeySequence(Qt::Key_Right), &tuneUps},
                       {"menu.fineTuneUp", QKeySequence(Qt::SHIFT | Qt::Key_Right), &fineUps}};
        for (const auto& a : actions) {
            auto* action = new QAction(&root);
            action->setObjectName(QString::fromUtf8(a.name));
            action->setShortcut(a.key);
            // A window shortcut fires whichever child has the focus, unless that child claims the
            // key first. That makes these actions the probe for stolen keys: a count that rises
            // means the focused control let the key through.
            action->setShortcutContext(Qt::WindowShortcut);
            // The handler copies the pointer to the counter, not the table row: the table ends
            // with the constructor, while the counter lives as long as the Window.
            int* count = a.count;
            QObject::connect(action, &QAction::triggered, [count] { ++*count; });
            root.addAction(action);
        }
    }
    // Searches the whole tree under the root by object name and type, and gives null when either
    // does not match. Renaming a widget in the bar therefore shows up here as a null pointer,
    // which is why several tests assert on it first.
    template <class W> W* named(const char* name) { return root.findChild<W*>(QString::fromUtf8(name)); }
    FrequencyField* field() { return named<FrequencyField>("tuning.field"); }
};

struct TransportTest : testing::TransportFixture {
    std::vector<std::string> lines(const char* category) const { return h.log->linesOf(category); }
    // Matches a whole line anywhere in the category's log so far, so a line from an earlier step
    // satisfies it too. Where the number or order of lines matters, the tests take lines() and
    // count or index it instead.
    bool logged(const char* category, const std::string& line) const {
        const auto all = lines(category);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

// ---- Frequency field ----

TEST_F(TransportTest, FrequencyFieldTypesCommitsAndEnds) {
    OpenSession& s = open();
    // With a channel and a sink the radio is tuned and audible. live(s) alone means no channel,
    // and live(s, channel()) a channel without a sink, which the bar shows as muted.
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text().toStdString(), "446.0625");
    EXPECT_EQ(f->toolTip(), "446.0625 MHz");
    EXPECT_EQ(w.named<QWidget>("tuning.text")->accessibleName(), "446.0625");

    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    ASSERT_TRUE(f->editing());
    EXPECT_TRUE(s.fields().frequencyEntryShown);
    // The edit starts on the first megahertz digit although the click lands 20 pixels into the
    // field. The typing below relies on this, since each digit overwrites the one at the caret.
    EXPECT_EQ(f->digits().caret, 0u);
    EXPECT_FALSE(f->digits().inKhz);
    EXPECT_TRUE(logged("field", "editing"));
    // Traced from caret 0 over 446.0625: 4, 4 and 6 replace their likes, the point is stepped
    // over, and 1 replaces the 0 behind it, giving 446.1625. The three zeros that follow replace
    // 625.
    QTest::keyClicks(f, QStringLiteral("446.1"));
    EXPECT_EQ(f->text().toStdString(), "446.1625") << "the point leaves the fraction's digits as they were";
    QTest::keyClicks(f, QStringLiteral("000"));
    QTest::keyClick(f, Qt::Key_Return);
    settle();
    EXPECT_TRUE(logged("tune", "typed 446.1000 -> 446100000 Hz"));
    EXPECT_FALSE(f->editing());
    EXPECT_FALSE(s.fields().frequencyEntryShown);
    EXPECT_EQ(s.displayHz(), 446'100'000u) << "asked for until the daemon confirms";
    // The tuning goes out as an offset, not as an absolute frequency: 446'100'000 Hz less 100'000
    // leaves 446'000'000 Hz as the frequency it is counted from.
    EXPECT_TRUE(
        sent(v1::ParamWrite::kOffsetHz, [](const v1::ParamWrite& p) { return p.offset_hz() == 100'000; }));
    EXPECT_EQ(f->text().toStdString(), "446.1000") << "the field shows what displayHz now says";

    // Unchanged: kept, no write.
    const size_t writes = stream.writes().size();
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_TRUE(logged("tune", "kept 446100000 Hz, 446.1000 unchanged"));
    EXPECT_FALSE(f->editing());
    // The stream keeps every write it was given, so an equal count before and after proves that
    // Return on an unchanged number sent nothing.
    EXPECT_EQ(stream.writes().size(), writes);

    // Refused: the edit stays with the digits.
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    // The first three nines replace 446 and the fourth goes in before the point, so the field can
    // grow to four megahertz digits. The point is then stepped over and 9000 replaces 1000.
    QTest::keyClicks(f, QStringLiteral("9999.9000"));
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_TRUE(logged("field", "refused 9999.9000"));
    EXPECT_TRUE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "9999.9000");

    // Escape restores what is shown.
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_TRUE(logged("field", "escape restores"));
    EXPECT_FALSE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "446.1000");
}

TEST_F(TransportTest, AClickElsewhereEndsTheEditAndStillActs) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    int clicks = 0;
    // Counts the button's own clicks, to show that ending the edit does not swallow the click that
    // ended it.
    QObject::connect(w.elsewhere, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    QTest::keyClicks(f, QStringLiteral("1"));
    QTest::mouseClick(w.elsewhere, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the click reaches its target";
    EXPECT_FALSE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "446.0625") << "the typed digit is dropped";
    const auto field = lines("field");
    EXPECT_EQ(std::count(field.begin(), field.end(), "click ends the edit"), 1)
        << "once, not once per parent";

    // Through the window, as the platform delivers it: seen by the window before the focus moves,
    // then by each widget it travels through, and logged once.
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    // Sent to the native window, not to a widget, so Qt itself finds the target and moves the
    // focus. The button is a direct child of the root, so its geometry is already in window
    // coordinates.
    QTest::mouseClick(w.root.windowHandle(), Qt::LeftButton, {}, w.elsewhere->geometry().center());
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(f->editing());
    const auto twice = lines("field");
    // The log is cumulative: one line from the click sent to the button directly and one from the
    // click through the window. Three or more would mean that a click was logged again on its way
    // through the widgets.
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "click ends the edit"), 2);

    // A click on the field itself mid-edit ends and starts again from the display.
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    QTest::keyClicks(f, QStringLiteral("12"));
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    EXPECT_TRUE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "446.0625");
    EXPECT_EQ(f->digits().caret, 0u);
    const auto after = lines("field");
    // Guards the index below, which would wrap around on a log of fewer than two lines.
    ASSERT_GE(after.size(), 2u);
    // The order matters: the old edit must be closed before the new one opens. If the new one were
    // opened first, closing the old would end it as well.
    EXPECT_EQ(after[after.size() - 2], "click ends the edit");
    EXPECT_EQ(after.back(), "editing");
    // No edit: a click logs nothing.
    QTest::keyClick(f, Qt::Key_Escape);
    const size_t count = lines("field").size();
    QTest::mouseClick(w.elsewhere, Qt::LeftButton);
    EXPECT_EQ(lines("field").size(), count);
}

TEST_F(TransportTest, EditingKeysStayOutOfTheMenus) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    // Space, Right and Shift+Right are exactly the keys the window's three actions listen for.
    // Space leaves the caret alone, both Rights move it by one, and Left takes it back from 2 to
    // 1.
    QTest::keyClick(f, Qt::Key_Space);
    QTest::keyClick(f, Qt::Key_Right);
    QTest::keyClick(f, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(f, Qt::Key_Left);
    EXPECT_EQ(w.mutes, 0);
    EXPECT_EQ(w.tuneUps, 0);
    EXPECT_EQ(w.fineUps, 0);
    EXPECT_EQ(f->digits().caret, 1u) << "right, right, left";
    // A digit repeats as a press does.
    QTest::keyClick(f, Qt::Key_7, Qt::NoModifier, 0);
    QTest::sendKeyEvent(QTest::KeyAction::Press, f, Qt::Key_7, QStringLiteral("7"), Qt::NoModifier);
    EXPECT_EQ(f->text().toStdString(), "477.0625");
    QTest::keyClick(f, Qt::Key_Escape);
    // Not editing: the keys are the window's again.
    QTest::keyClick(&w.root, Qt::Key_Space);
    QTest::keyClick(&w.root, Qt::Key_Right);
    EXPECT_EQ(w.mutes, 1);
    EXPECT_EQ(w.tuneUps, 1);
}

// Reached by Tab the field is a text field: the arrows, Home, End and the delete keys begin the edit
// and move or erase in it, and none tunes; with no control focused the window's arrows tune.
TEST_F(TransportTest, TheFieldReachedByTabTakesTheCaretKeysOfAText) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    QWidget* digits = w.named<QWidget>("tuning.text");
    // Each row starts with no edit open, so its first key both begins the edit and acts. Left
    // stays at 0, and End lands at 8, the length of 446.0625. Backspace begins from the end and
    // leaves a 0 in place of the last decimal, so the fraction keeps its four digits. Delete
    // begins from the start and removes the first megahertz digit outright.
    const struct {
        const char* what;
        std::vector<Qt::Key> keys;
        int caret;
        const char* shows;
    } cases[] = {{"right", {Qt::Key_Right}, 1, "446.0625"},
                 {"left", {Qt::Key_Left}, 0, "446.0625"},
                 {"right, right, left", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, 1, "446.0625"},
                 {"end", {Qt::Key_End}, 8, "446.0625"},
                 {"end, home", {Qt::Key_End, Qt::Key_Home}, 0, "446.0625"},
                 {"backspace", {Qt::Key_Backspace}, 7, "446.0620"},
                 {"delete", {Qt::Key_Delete}, 0, "46.0625"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.elsewhere->setFocus(Qt::TabFocusReason);
        // Two Tabs are needed because the mute button comes before the digits. The second goes to
        // whatever widget has the focus by then, since the first has moved it.
        QTest::keyClick(w.elsewhere, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), digits);
        ASSERT_FALSE(f->editing());
        for (Qt::Key key : c.keys) {
            QTest::keyClick(digits, key);
        }
        EXPECT_TRUE(f->editing());
        EXPECT_EQ(f->caretOffset(), c.caret);
        EXPECT_EQ(f->text().toStdString(), c.shows);
        EXPECT_EQ(w.tuneUps, 0) << "no key tuned";
        EXPECT_EQ(s.displayHz(), 446'062'500u);
        // Escape puts the text back, so that the next row starts from 446.0625 with no edit open.
        QTest::keyClick(digits, Qt::Key_Escape);
        EXPECT_FALSE(f->editing());
        EXPECT_EQ(f->text().toStdString(), "446.0625");
    }
    w.root.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&w.root, Qt::Key_Right);
    EXPECT_EQ(w.tuneUps, 1) << "with no control focused the window's arrow tunes";
}

TEST_F(TransportTest, TheMenusAskOpensTheFieldOrIsDropped) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    s.setFrequencyEntryShown(true);
    settle();
    // The flag alone does not open the field within the same call; the event loop has to turn once
    // more after the session has settled.
    QApplication::processEvents();
    EXPECT_TRUE(w.field()->editing()) << "on the next turn";
    QTest::keyClick(w.field(), Qt::Key_Escape);
    EXPECT_FALSE(s.fields().frequencyEntryShown);

    // A field that is not on screen cannot take the ask: the flag goes back.
    w.bar->hide();
    s.setFrequencyEntryShown(true);
    settle();
    QApplication::processEvents();
    settle();
    EXPECT_FALSE(s.fields().frequencyEntryShown);
    EXPECT_FALSE(w.field()->editing());
}

// A menu, another window or a minimised window keeps the edit with what was typed; Tab or the
// field going away ends it.
TEST_F(TransportTest, FocusLeavingForAMenuAnotherWindowOrAMinimiseKeepsTheEdit) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    QTest::keyClicks(f, QStringLiteral("5"));
    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        // The event is sent by hand and the focus does not really move, so the reason it carries
        // is the only thing that tells the field whether to keep the edit.
        QApplication::sendEvent(f, &out);
        EXPECT_TRUE(f->editing()) << reason;
    }
    w.root.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(f->editing()) << "minimising is no disappearing";
    w.root.showNormal();
    activate(w.root);
    EXPECT_TRUE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "546.0625");
    // The same kind of event with the Tab reason gives the opposite result: the edit ends and the
    // typed 5 is dropped, which brings 546.0625 back to 446.0625.
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(f, &tab);
    EXPECT_FALSE(f->editing());
    EXPECT_EQ(f->text().toStdString(), "446.0625");

    QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2));
    QTest::keyClicks(f, QStringLiteral("5"));
    f->hide();
    EXPECT_FALSE(f->editing()) << "the field going away ends the edit";
    EXPECT_EQ(f->text().toStdString(), "446.0625");
}

// What the frequency field sends a screen reader: its text changes, and the words it tells.
struct HeardTyping {
    // Installing the handler diverts Qt's accessibility updates to record(). The list is emptied
    // first, because it is shared and may still hold words from an earlier test.
    HeardTyping() {
        said().clear();
        listening = testing::listenOffscreen(true);
        QAccessible::installUpdateHandler(&record);
    }
    // Undoes both global settings, so that later tests get neither the diverted updates nor the
    // forced listening. Only one HeardTyping may live at a time: a second would share the list,
    // and the first to go would cut the other off.
    ~HeardTyping() {
        testing::listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
        said().clear();
    }
    HeardTyping(const HeardTyping&) = delete;
    HeardTyping& operator=(const HeardTyping&) = delete;
    // Hands over what was heard and leaves the list empty, so that each call reports only the
    // events since the last one.
    std::vector<std::string> take() { return std::exchange(said(), {}); }
    // Tests assert this first. Without a listener no event would be recorded, and the steps that
    // expect silence would pass for the wrong reason.
    bool listening = false;

private:
    // Static because Qt takes the update handler as a plain function pointer, which has no object
    // to store into.
    static std::vector<std::string>& said() {
        static std::vector<std::string> all;
        return all;
    }
    static void record(QAccessibleEvent* e) {
        const auto at = [](int position) { return " at " + std::to_string(position); };
        switch (e->type()) {
        case QAccessible::TextInserted: {
            // The event's type fixes its class, which is what makes this cast and the one for
            // removed text valid.
            auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
            said().push_back("insert " + t->textInserted().toStdString() + at(t->changePosition()));
            break;
        }
        case QAccessible::TextRemoved: {
            auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
            said().push_back("remove " + t->textRemoved().toStdString() + at(t->changePosition()));
            break;
        }
        // No step expects this word. It is recorded so that an overwrite reported as one combined
        // update fails the comparison, where a removal followed by an insertion is wanted.
        case QAccessible::TextUpdated:
            said().push_back("update");
            break;
        case QAccessible::ObjectShow:
            // Other widgets may come into view during a step, so only the one that carries the
            // spoken outcome is recorded, by its accessible name.
            if (e->object()->objectName() == QStringLiteral("tuning.told")) {
                said().push_back("told " + testing::readingOf(e->object()).name.toStdString());
            }
            break;
        default:
            break;
        }
    }
};

// Reached by Tab, the field is a text one types into: a digit typed begins the edit, each
// character typed is heard where it goes in (an overwrite of the same digit too), and what Return
// or Escape leaves is told in words while the focus stays on the field.
TEST_F(TransportTest, TypingOnTheFocusedFieldIsHeardAndItsOutcomeTold) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    FrequencyField* f = w.field();
    QWidget* digits = w.named<QWidget>("tuning.text");
    // Declared after the window and so destroyed before it: the handler is gone by the time the
    // widgets are torn down.
    HeardTyping heard;
    ASSERT_TRUE(heard.listening);
    w.elsewhere->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.elsewhere, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), digits);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(digits);
    EXPECT_EQ(text->role(), QAccessible::EditableText) << "before any edit, as Tab meets it";
    EXPECT_TRUE(text->state().editable);
    EXPECT_EQ(text->text(QAccessible::Name), "446.0625 MHz");
    ASSERT_NE(text->textInterface(), nullptr);
    int start = -1;
    int end = -1;
    // Asked about position 3, the point, the interface has to answer with the bounds of the whole
    // number, 0 to 8. A run that broke there would have the number read out in pieces.
    text->textInterface()->attributes(3, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 8)) << "the digits as one run, read whole";
    // Throws away what moving the focus has caused, so that the first step is compared with its
    // own events only.
    heard.take();

    using Said = std::vector<std::string>;
    // The rows run in order and each starts from the text, caret and edit the last one left.
    // Return commits or refuses an open edit but opens one when none is open, which is why two
    // rows with the same key expect opposite results. In 9999 the last 9 is only inserted, as it
    // goes in before the point and replaces nothing.
    const struct {
        const char* keys;
        Said said;
        const char* shows;
        bool editing;
    } steps[] = {
        // Space begins the edit on the first megahertz digit; a digit typed over its like is heard.
        {" ", {}, "446.0625", true},
        {"4", {"remove 4 at 0", "insert 4 at 0"}, "446.0625", true},
        {"4", {"remove 4 at 1", "insert 4 at 1"}, "446.0625", true},
        {"6", {"remove 6 at 2", "insert 6 at 2"}, "446.0625", true},
        {".", {"remove . at 3", "insert . at 3"}, "446.0625", true},
        {"1", {"remove 0 at 4", "insert 1 at 4"}, "446.1625", true},
        {"\r", {"told 446.1625 MHz"}, "446.1625", false},
        // A digit begins the edit and goes in.
        {"5", {"remove 4 at 0", "insert 5 at 0"}, "546.1625", true},
        {"\x1b", {"told 446.1625 MHz"}, "446.1625", false},
        {"\r", {}, "446.1625", true},
        {"\r", {"told 446.1625 MHz"}, "446.1625", false},
        // Appended past four megahertz digits: nothing goes in, nothing is heard.
        {"9999",
         {"remove 4 at 0", "insert 9 at 0", "remove 4 at 1", "insert 9 at 1", "remove 6 at 2",
          "insert 9 at 2", "insert 9 at 3"},
         "9999.1625",
         true},
        {"9", {}, "9999.1625", true},
        {"\r", {"told 9999.1625 MHz can't be tuned"}, "9999.1625", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        // The keys are sent one character at a time; the carriage return and escape characters
        // stand for the Return and Escape keys, which have to be sent by key code.
        for (const char c : std::string(step.keys)) {
            if (c == '\r') {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            } else if (c == '\x1b') {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QTest::keyClick(QApplication::focusWidget(), c);
            }
        }
        settle();
        // The whole list is compared, so an extra event fails a step just as a missing one does.
        EXPECT_EQ(heard.take(), step.said);
        EXPECT_EQ(f->text().toStdString(), step.shows);
        EXPECT_EQ(f->editing(), step.editing);
        EXPECT_EQ(QApplication::focusWidget(), digits) << "the focus stays on the field";
        EXPECT_EQ(text->role(), QAccessible::EditableText);
    }
    EXPECT_TRUE(logged("tune", "typed 446.1625 -> 446162500 Hz"));
    // Still the frequency of the first Return: neither the 546 given up with Escape nor the
    // refused 9999 reached the tuner.
    EXPECT_EQ(s.displayHz(), 446'162'500u);

    // Focused by the window coming forward, a digit is no edit: the keys stay the window's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(f, &out);
    f->setFocus(Qt::ActiveWindowFocusReason);
    heard.take();
    QTest::keyClick(QApplication::focusWidget(), '7');
    EXPECT_FALSE(f->editing());
    EXPECT_EQ(heard.take(), Said{});
}

// ---- Step arrows ----

TEST_F(TransportTest, StepArrowsStepCoarseFineAndByAccessibility) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    auto* up = w.named<StepArrow>("tuning.up");
    auto* down = w.named<StepArrow>("tuning.down");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_EQ(up->toolTip(), "Tune up by the band's step; ⇧ for the fine step");
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    // 446'062'500 + 12'500 = 446'075'000. Each check below builds on the frequency the last one
    // left, so steps cannot be moved or taken out without working the numbers out again.
    EXPECT_EQ(s.displayHz(), 446'075'000u) << "the band's 12.5 kHz step";
    QTest::mouseClick(up, Qt::LeftButton, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(s.displayHz(), 446'076'250u) << "a tenth of it with Shift";
    QTest::mouseClick(down, Qt::LeftButton);
    settle();
    // 446'076'250 lies between two channels. It is first lowered to 446'075'000 and then stepped
    // by 12'500 to 446'062'500; a plain subtraction would have given 446'063'750, off the grid.
    EXPECT_EQ(s.displayHz(), 446'062'500u) << "snapped down to the grid first";

    // Accessibility: the press is one click, the named actions step finely.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(up);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QStringLiteral("Step up finely")));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(s.displayHz(), 446'075'000u) << "one step, as one click";
    a->actionInterface()->doAction(QStringLiteral("Step up finely"));
    settle();
    EXPECT_EQ(s.displayHz(), 446'076'250u);
    QAccessible::queryAccessibleInterface(down)->actionInterface()->doAction(
        QStringLiteral("Step down finely"));
    settle();
    // A fine step takes off its 1'250 Hz without snapping by a coarse step: 446'076'250 becomes
    // 446'075'000.
    EXPECT_EQ(s.displayHz(), 446'075'000u);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.field())->role(), QAccessible::Grouping);

    // Without a channel the arrows are off.
    live(s);
    EXPECT_FALSE(up->isEnabled());
}

// Each way of working an arrow tells the frequency it tuned, in the words the field reads, while the
// focus stays on the arrow; a step that tunes nothing tells no frequency.
TEST_F(TransportTest, AStepByTheArrowsTellsTheFrequencyItTuned) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    // The rows are one walk and not separate cases: from 446'062'500 up by 12'500 twice, down by
    // 12'500, then down by 1'250 to 446'073'750. Changing the order changes every expected number
    // after it.
    const struct {
        const char* what;
        const char* arrow;
        std::function<void(QWidget*)> work;
        uint64_t tuned;
    } cases[] = {
        {"Tune up clicked", "tuning.up", [](QWidget* a) { QTest::mouseClick(a, Qt::LeftButton); },
         446'075'000},
        {"Tune up by Space", "tuning.up", [](QWidget* a) { QTest::keyClick(a, Qt::Key_Space); }, 446'087'500},
        {"Tune down pressed by a screen reader", "tuning.down",
         [](QWidget* a) { testing::act(a, QAccessibleActionInterface::pressAction()); }, 446'075'000},
        {"Tune down finely", "tuning.down",
         [](QWidget* a) { testing::act(a, QStringLiteral("Step down finely")); }, 446'073'750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* arrow = w.named<StepArrow>(c.arrow);
        ASSERT_NE(arrow, nullptr);
        arrow->setFocus(Qt::TabFocusReason);
        // Cleared after the focus has moved and before the arrow is worked, so that only what the
        // step itself says is compared.
        heard.clear();
        c.work(arrow);
        settle();
        EXPECT_EQ(s.displayHz(), c.tuned);
        // Exactly one announcement is allowed. The expected words come from the shared formatter,
        // so the test checks which frequency is told and how often, not the wording.
        EXPECT_EQ(heard.told(), std::vector<std::string>{FrequencyEntry::exactWords(c.tuned)});
        EXPECT_EQ(QApplication::focusWidget(), arrow);
    }
    // Nothing tuned: nothing told of a frequency.
    live(s);
    heard.clear();
    testing::act(w.named<StepArrow>("tuning.up"), QAccessibleActionInterface::pressAction());
    settle();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(heard.told().empty()) << heard.told().front();
}

// ---- Pop-ups ----

TEST_F(TransportTest, PopupsShowTheChannelAndAPickUntilItChanges) {
    OpenSession& s = open();
    live(s);
    Window w(s);
    activate(w.root);
    auto* mode = w.named<PopupButton>("transport.mode");
    auto* width = w.named<PopupButton>("transport.width");
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(width, nullptr);
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(width->isEnabled());
    // Without a channel the pop-ups are off but not blank: they show a mode and a width all the
    // same.
    EXPECT_EQ(mode->shownText(), "NFM");
    EXPECT_EQ(width->shownText(), "12.5 kHz");

    live(s, channel(v1::NFM, 10'000), sink());
    EXPECT_TRUE(mode->isEnabled());
    QStringList items;
    for (QAction* a : width->menu()->actions()) {
        items << a->text();
    }
    EXPECT_EQ(items, (QStringList{"6.25 kHz", "10 kHz", "12.5 kHz", "25 kHz"}));
    EXPECT_EQ(width->shownText(), "10 kHz");

    QTest::mouseClick(mode, Qt::LeftButton);
    // A menu run in a loop of its own would hold the click until it was closed, and this line
    // would not be reached with the menu open.
    ASSERT_TRUE(mode->menu()->isVisible()) << "opened with popup(), no nested loop";
    QAction* usb = nullptr;
    for (QAction* a : mode->menu()->actions()) {
        if (a->text() == "USB") {
            usb = a;
        }
    }
    ASSERT_NE(usb, nullptr);
    // Triggering an action directly does not close its menu as a user's choice would, so the menu
    // is hidden by hand afterwards.
    usb->trigger();
    mode->menu()->hide();
    EXPECT_EQ(mode->shownText(), "USB") << "at once, before the daemon agrees";
    // Choosing a mode chooses a width with it: the channel had 10 kHz, and the log names 2800 Hz
    // for USB.
    EXPECT_TRUE(logged("tune", "mode USB chosen, width 2800 Hz"));
    settle();
    EXPECT_EQ(mode->shownText(), "USB") << "an unrelated change keeps the pick";

    // The mirror said NFM while the pick said USB. AM is neither, so showing it proves that any
    // change of the mirrored mode ends the pick, not just the daemon's agreement.
    mirrorChannel(s, channel(v1::AM, 10'000));
    EXPECT_EQ(mode->shownText(), "AM") << "the mirrored value wins once it changes";

    // A pick on a channel that then goes: the new channel's own mode shows.
    for (QAction* a : mode->menu()->actions()) {
        if (a->text() == "CW") {
            a->trigger();
        }
    }
    EXPECT_EQ(mode->shownText(), "CW");
    // The new channel has the same mode and width as the old one, so only its id differs. The
    // change of id alone must drop the CW pick.
    live(s, channel(v1::AM, 10'000, -60, "chan_2"));
    EXPECT_EQ(mode->shownText(), "AM");

    // Raw IQ: its word, and only its width.
    live(s, channel(v1::RAW_IQ, 48'000));
    EXPECT_EQ(mode->shownText(), "raw IQ");
    ASSERT_EQ(width->menu()->actions().size(), 1);
    EXPECT_EQ(width->menu()->actions()[0]->text(), "48 kHz");
}

// ---- Squelch track ----

TEST_F(TransportTest, SquelchPressDragAndReleaseWriteThroughTheCoalescer) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s, 1280);
    activate(w.root);
    auto* track = w.named<SquelchTrack>("transport.squelch");
    ASSERT_NE(track, nullptr);
    QWidget* bar = w.named<QWidget>("transport.squelch.track");
    auto* marker = w.named<QLabel>("transport.squelch.words.marker");
    EXPECT_EQ(marker->text(), "marker -60 dBFS");
    const double width = bar->width();
    const int y = bar->height() / 2;
    // The track is linear from -120 dB at the left edge to 0 at the right: half the width is -60,
    // a quarter -90, an eighth -105. The value is worked out from the same whole pixel the event
    // uses, since the width may not divide evenly.
    auto dbAt = [&](int x) { return x / width * 120 - 120; };

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, y));
    ASSERT_TRUE(track->dragDB());
    EXPECT_DOUBLE_EQ(*track->dragDB(), dbAt(bar->width() / 2));
    // A move has no button of its own; the left button in the held set is what makes it part of
    // the drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->width() / 4, y),
                     bar->mapToGlobal(QPointF(bar->width() / 4, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_DOUBLE_EQ(*track->dragDB(), dbAt(bar->width() / 4));
    EXPECT_EQ(marker->text().toStdString(), SquelchScale::markerWords(dbAt(bar->width() / 4)))
        << "the legend follows the pointer at once";
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 8, y));
    EXPECT_FALSE(track->dragDB());
    // The release lands at an eighth of the width though the last move was at a quarter, so the
    // written value has to come from the release itself and not from the last move.
    const double released = dbAt(bar->width() / 8);
    EXPECT_TRUE(sent(v1::ParamWrite::kSquelchDb, [&](const v1::ParamWrite& p) {
        return p.target_id() == "chan_1" && p.squelch_db() == released;
    }));
    EXPECT_EQ(marker->text(), "marker -60 dBFS") << "back on the mirror's value until the daemon applies it";

    // Beyond either edge.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() + 30, y));
    EXPECT_TRUE(
        sent(v1::ParamWrite::kSquelchDb, [](const v1::ParamWrite& p) { return p.squelch_db() == 0; }));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(0, y));
    EXPECT_TRUE(
        sent(v1::ParamWrite::kSquelchDb, [](const v1::ParamWrite& p) { return p.squelch_db() == -120; }));
}

TEST_F(TransportTest, ADragTheChannelEndsIsDroppedWithoutAWrite) {
    OpenSession& s = open();
    live(s, channel(), sink());
    Window w(s);
    activate(w.root);
    auto* track = w.named<SquelchTrack>("transport.squelch");
    QWidget* bar = w.named<QWidget>("transport.squelch.track");
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 9));
    ASSERT_TRUE(track->dragDB());
    // The press alone already writes. Waiting for that write here keeps it out of the count taken
    // next, which must not grow after the channel has gone.
    ASSERT_TRUE(sent(v1::ParamWrite::kSquelchDb, [](const v1::ParamWrite&) { return true; }));
    const size_t writes = stream.writes().size();
    live(s); // the channel goes
    EXPECT_FALSE(track->isEnabled());
    EXPECT_FALSE(track->dragDB());
    EXPECT_EQ(w.named<QLabel>("transport.squelch.words.marker")->text(), "squelch off");
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 9));
    // Gives a write that was still waiting the chance to go out, so that the count below would
    // catch it.
    settle();
    EXPECT_EQ(stream.writes().size(), writes);
}

TEST_F(TransportTest, SquelchCaptionsFollowTheMeterAndTheWidth) {
    OpenSession& s = open();
    live(s, channel(v1::NFM, 12'500, -60), sink());
    Window w(s, 1280);
    activate(w.root);
    auto* caption = w.named<QLabel>("transport.squelch.caption");
    auto* shortCaption = w.named<QLabel>("transport.squelch.caption.short");
    EXPECT_EQ(caption->text().toStdString(), "no signal measured yet");
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), Theme::inkMuted());
    meter(s, -48, true);
    // The margin is the level less the marker: -48 - (-60) = 12 dB.
    EXPECT_EQ(caption->text().toStdString(), "open · 12 dB above the marker");
    EXPECT_EQ(shortCaption->text(), "open · 12 dB");
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), Theme::good());
    EXPECT_TRUE(caption->isVisible());
    EXPECT_FALSE(shortCaption->isVisible());
    EXPECT_TRUE(w.named<QLabel>("transport.squelch.words.below")->isVisible());

    // Narrow: the short caption, then no legend, the row's height kept.
    auto* track = w.named<SquelchTrack>("transport.squelch");
    // Taken while the full legend shows. Hiding words in a narrow track must not change its
    // height, or the whole row would jump when the window is resized.
    const int legendHeight = track->height();
    track->setFixedWidth(150);
    QApplication::processEvents();
    EXPECT_FALSE(caption->isVisible());
    EXPECT_TRUE(shortCaption->isVisible());
    EXPECT_FALSE(w.named<QLabel>("transport.squelch.words.below")->isVisible());
    EXPECT_EQ(track->height(), legendHeight);
}

// ---- Volume and mute ----

TEST_F(TransportTest, VolumeFollowsTheSinkAndWritesItsVolume) {
    OpenSession& s = open();
    live(s, channel(), sink(0.3));
    Window w(s);
    activate(w.root);
    auto* slider = w.named<QSlider>("transport.volume");
    auto* caption = w.named<QLabel>("transport.volume.caption");
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isEnabled());
    // The slider runs from 0 to 1000 while the volume runs from 0 to 1, so 0.3 stands at 300 and
    // 500 writes 0.5.
    EXPECT_EQ(slider->value(), 300);
    EXPECT_EQ(caption->text().toStdString(), "playing 446.0625 MHz");
    EXPECT_EQ(caption->toolTip(),
              Qt::convertFromPlainText(QStringLiteral("Playing through the daemon's output")));

    // Marks the knob as held, as a mouse drag would. Until it is let go, the mirror's values must
    // not move the slider.
    slider->setSliderDown(true);
    slider->setValue(500);
    EXPECT_DOUBLE_EQ(s.fields().volume, 0.5);
    EXPECT_TRUE(sent(v1::ParamWrite::kSinkVolume, [](const v1::ParamWrite& p) {
        return p.target_id() == "snk_1" && p.sink_volume() == 0.5;
    }));
    live(s, channel(), sink(0.3));
    EXPECT_EQ(slider->value(), 500) << "never moved under the user's hand";
    slider->setSliderDown(false);
    // The daemon still says 0.3, so letting go brings the knob back from 500 to 300 and not to
    // where the hand left it.
    EXPECT_EQ(slider->value(), 300) << "settles on the mirror's value";

    // No sink: disabled at full, nothing written.
    live(s, channel());
    EXPECT_FALSE(slider->isEnabled());
    // Full is only how the slider looks with no sink. The caption still names the frequency while
    // a channel exists, and says "not playing" once that is gone too.
    EXPECT_EQ(slider->value(), 1000);
    EXPECT_EQ(caption->text().toStdString(), "muted · 446.0625 MHz");
    live(s);
    EXPECT_EQ(caption->text().toStdString(), "not playing");
}

TEST_F(TransportTest, MuteButtonStates) {
    OpenSession& s = open();
    live(s);
    Window w(s);
    activate(w.root);
    auto* mute = w.named<PlayButton>("transport.mute");
    ASSERT_NE(mute, nullptr);
    // A check box named "Mute" whatever its state, checked while muted: Orca speaks a state and its
    // change, never a Name changed on the fly.
    const auto reads = [&](bool muted) {
        const testing::Reading r = testing::readingOf(mute);
        EXPECT_EQ(r.role, QAccessible::CheckBox) << r;
        EXPECT_EQ(r.name, "Mute") << r;
        EXPECT_EQ(r.checked, muted) << r;
    };
    EXPECT_FALSE(mute->isEnabled()) << "no channel";
    EXPECT_TRUE(mute->showsMuted());
    reads(true);
    EXPECT_EQ(mute->toolTip(), "Unmute: the channel's audio is attached again");
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    live(s, channel(), sink());
    EXPECT_TRUE(mute->isEnabled());
    EXPECT_FALSE(mute->showsMuted());
    reads(false);
    EXPECT_EQ(mute->toolTip(), "Mute: the channel's audio is detached; the radio keeps running");
    const auto ofMute = [&] {
        std::vector<std::string> told;
        // Other controls change state in the same update, so only the events of the mute button
        // are kept, in the order they came.
        for (const std::string& w : heard.words()) {
            if (w.ends_with(" of transport.mute")) {
                told.push_back(w);
            }
        }
        return told;
    };
    // Here "checked" reports that the checked state changed, not that the box is now checked: it
    // has just gone from muted to playing. The box must be enabled before that change is told.
    EXPECT_THAT(ofMute(), ::testing::ElementsAre("enabled of transport.mute", "checked of transport.mute"));
    heard.clear();
    // Taking away the sink but not the channel is what muted means here: the box turns checked and
    // stays usable, so only one event is expected.
    live(s, channel());
    EXPECT_TRUE(mute->showsMuted());
    EXPECT_TRUE(mute->isEnabled());
    reads(true);
    EXPECT_THAT(ofMute(), ::testing::ElementsAre("checked of transport.mute"));
}

TEST_F(TransportTest, BarSpacingFollowsItsWidth) {
    const struct {
        int width;
        int spacing;
    } cases[] = {{0, 20}, {1, 12}, {959, 12}, {960, 20}, {1280, 20}};
    // The narrow spacing holds from 1 to 959 pixels. A width of 0 gets the wide one, so the narrow
    // one is not chosen before there is a width to judge by.
    for (const auto& c : cases) {
        EXPECT_EQ(TransportBarView::spacingFor(c.width), c.spacing) << c.width;
    }
    OpenSession& s = open();
    live(s);
    Window w(s, 900);
    activate(w.root);
    EXPECT_EQ(w.named<QWidget>("transport")->layout()->spacing(), 12);
    w.root.resize(1280, 120);
    // Lets the resize and the layout pass it causes run before the spacing is read again.
    QApplication::processEvents();
    EXPECT_EQ(w.named<QWidget>("transport")->layout()->spacing(), 20);
    EXPECT_EQ(w.named<QWidget>("VolumeControl")->width(), 142);
}

// ---- Accessibility ----

TEST_F(TransportTest, EveryControlReadsInWordsAndActsAsItsClick) {
    using testing::act;
    using testing::readingOf;
    OpenSession& s = open();
    live(s, channel(), sink(0.3));
    Window w(s);
    activate(w.root);
    const QString press = QAccessibleActionInterface::pressAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    const QString up = QAccessibleActionInterface::increaseAction();
    const QString down = QAccessibleActionInterface::decreaseAction();
    // One row per control, giving what a screen reader is told. The action lists are compared in
    // order, and an empty text means that nothing may be reported, not that the field is left
    // unchecked.
    const struct {
        const char* id;
        QAccessible::Role role;
        QString name;
        QString description;
        QStringList actions;
        QString value;
    } table[] = {
        {"transport", QAccessible::Grouping, "", "", {}, ""},
        {"transport.mute",
         QAccessible::CheckBox,
         "Mute",
         "Mute: the channel's audio is detached; the radio keeps running",
         {press, QAccessibleActionInterface::toggleAction()},
         ""},
        {"tuning.field", QAccessible::Grouping, "", "446.0625 MHz", {}, ""},
        {"tuning.text", QAccessible::EditableText, "446.0625 MHz", "", {press}, ""},
        {"tuning.up",
         QAccessible::Button,
         "Tune up by the band's step; ⇧ for the fine step",
         "Tune up by the band's step; ⇧ for the fine step",
         {press, "Step up finely"},
         ""},
        {"tuning.down",
         QAccessible::Button,
         "Tune down by the band's step; ⇧ for the fine step",
         "Tune down by the band's step; ⇧ for the fine step",
         {press, "Step down finely"},
         ""},
        {"transport.mode", QAccessible::Button, "Mode", "NFM", {press, menu}, ""},
        {"transport.width", QAccessible::Button, "Width", "12.5 kHz", {press, menu}, ""},
        {"transport.squelch", QAccessible::Grouping, "", "", {}, ""},
        {"transport.squelch.track", QAccessible::Grouping, "", "", {}, ""},
        // In per cent: Orca reads the number alone.
        {"transport.volume", QAccessible::Slider, "Volume", "30 %", {up, down}, "30"},
        {"transport.volume.caption",
         QAccessible::StaticText,
         "playing 446.0625 MHz",
         "Playing through the daemon's output",
         {},
         ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        auto* widget = w.named<QWidget>(row.id);
        ASSERT_NE(widget, nullptr);
        const testing::Reading r = readingOf(widget);
        EXPECT_EQ(r.role, row.role) << r;
        EXPECT_EQ(r.name, row.name) << r;
        EXPECT_EQ(r.description, row.description) << r;
        EXPECT_TRUE(r.enabled && r.showing) << r;
        EXPECT_EQ(r.actions, row.actions) << r;
        EXPECT_EQ(r.value, row.value) << r;
    }
    EXPECT_THAT(testing::accessibilityProblems(w.bar), ::testing::IsEmpty());

    // The digit row's press begins the edit as the click does; editing, it has a caret.
    FrequencyField* f = w.field();
    QWidget* digits = w.named<QWidget>("tuning.text");
    ASSERT_TRUE(act(digits, press));
    EXPECT_TRUE(f->editing());
    EXPECT_TRUE(s.fields().frequencyEntryShown);
    EXPECT_TRUE(f->hasFocus());
    EXPECT_EQ(f->digits().caret, 0u);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(digits);
    EXPECT_EQ(text->role(), QAccessible::EditableText);
    EXPECT_TRUE(text->state().editable);
    EXPECT_TRUE(text->state().focused);
    EXPECT_TRUE(readingOf(digits).actions.isEmpty()) << "no second press under an open edit";
    ASSERT_NE(text->textInterface(), nullptr);
    QTest::keyClicks(f, QStringLiteral("44"));
    // Typing 44 over 44 leaves the text as it was, so only the caret at 2 shows that both digits
    // went in.
    EXPECT_EQ(text->textInterface()->text(0, text->textInterface()->characterCount()), "446.0625");
    EXPECT_EQ(text->textInterface()->cursorPosition(), 2);
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_FALSE(f->editing());
    EXPECT_EQ(text->role(), QAccessible::EditableText) << "no role change under the focus";

    // A pop-up's press and its ShowMenu open its menu, as the click.
    auto* mode = w.named<PopupButton>("transport.mode");
    for (const QString& action : {press, menu}) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_TRUE(act(mode, action));
        EXPECT_TRUE(mode->menu()->isVisible());
        mode->menu()->hide();
    }
    // A pick changes the Description with the words on the button.
    for (QAction* a : mode->menu()->actions()) {
        if (a->text() == "AM") {
            a->trigger();
        }
    }
    EXPECT_EQ(readingOf(mode).description, "AM");

    // A click in the groove beside the knob moves it a hundredth, as it did before the steps above.
    {
        auto* volume = w.named<QSlider>("transport.volume");
        const int before = volume->value();
        // Two pixels from the right edge is well clear of the knob at 300, so the click lands in
        // the groove and moves the value by 1000 / 100 = 10.
        QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(volume->width() - 2, volume->height() / 2));
        EXPECT_EQ(volume->value(), before + volume->maximum() / 100);
        // Back to 300, because the Increase below counts from here: 300 + 1000 / 20 = 350, or
        // 0.35.
        volume->setValue(before);
    }
    // One Increase is a twentieth of the range, written as a drag there writes it.
    ASSERT_TRUE(act(w.named<QSlider>("transport.volume"), up));
    EXPECT_DOUBLE_EQ(s.fields().volume, 0.35);
    EXPECT_TRUE(sent(v1::ParamWrite::kSinkVolume, [](const v1::ParamWrite& p) {
        return p.target_id() == "snk_1" && p.sink_volume() == 0.35;
    }));

    // Without a channel: the arrows, pop-ups and the digit row report disabled and list nothing.
    live(s);
    for (const char* id :
         {"tuning.up", "tuning.down", "transport.mode", "transport.width", "transport.mute"}) {
        SCOPED_TRACE(id);
        const testing::Reading r = readingOf(w.named<QWidget>(id));
        EXPECT_FALSE(r.enabled) << r;
        EXPECT_TRUE(r.actions.isEmpty()) << r;
        // The action must also be refused when it is asked for by name, not just be missing from
        // the list, since a client may still hold a list it read earlier.
        EXPECT_FALSE(act(w.named<QWidget>(id), press));
    }
    EXPECT_EQ(readingOf(w.named<QWidget>("tuning.text")).name, "Frequency") << "no frequency on display";
    EXPECT_THAT(testing::accessibilityProblems(w.bar), ::testing::IsEmpty());
}

TEST_F(TransportTest, TabReachesTheControlsInTheirRowAndSpacePressesTheFocusedOne) {
    OpenSession& s = open();
    live(s, channel(), sink(0.3));
    Window w(s);
    activate(w.root);
    w.elsewhere->setFocus(Qt::TabFocusReason);
    QStringList order;
    // Seven controls and one more Tab, which leads back to the button it started from. The squelch
    // track is not among them.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order.join(" ").toStdString(),
              "transport.mute tuning.text tuning.up tuning.down transport.mode "
              "transport.width transport.volume elsewhere");

    // Space on the focused field begins its edit, not the window's mute.
    w.field()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.field(), Qt::Key_Space);
    EXPECT_TRUE(w.field()->editing());
    // Ends the edit, so that the Space sent to the arrow next is not met with a frequency entry
    // still open.
    QTest::keyClick(w.field(), Qt::Key_Escape);
    // On a focused arrow Space steps once; on the focused slider → raises the volume by one step.
    auto* upArrow = w.named<StepArrow>("tuning.up");
    upArrow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(upArrow, Qt::Key_Space);
    settle();
    EXPECT_EQ(s.displayHz(), 446'075'000u);
    auto* volume = w.named<QSlider>("transport.volume");
    volume->setFocus(Qt::TabFocusReason);
    QTest::keyClick(volume, Qt::Key_Right);
    // One key step is the same twentieth of the range as one Increase: 300 + 50 = 350.
    EXPECT_EQ(volume->value(), 350);
    QTest::keyClick(volume, Qt::Key_Space);
    // Counts every Space of this test, on the field, the arrow and the slider. The slider makes no
    // use of Space, yet the key must not fall through to the window and mute.
    EXPECT_EQ(w.mutes, 0) << "every key went to the focused control";
    EXPECT_EQ(w.tuneUps, 0);
}

} // namespace
} // namespace corvane::app
