/*
 * Drives real windows of the app with synthetic keys and clicks, then checks where the keyboard
 * focus lands and which accessibility events were sent. The radio tests run start(), which opens a
 * session with a live channel, and show(), which builds the window and waits until it is active;
 * they then change the session or press a key and settle before reading
 * QApplication::focusWidget(). Listening routes accessibility events into the one process-wide
 * list behind heard(), so what a test reads is what came since that list was last cleared.
 * KeyWindow takes the main window's place where a shortcut is weighed against a single Qt control,
 * and the library tests build on LibraryFixture instead.
 */
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "Library/IdentifiedList.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "Library/tests/LibraryFixture.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "Radio/SidebarView.hpp"
#include "Radio/Transport/FrequencyField.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/SettingsWindow.hpp"
#include "Shell/TabStops.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/TabPart.hpp"
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <map>

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using testing::OpenSession;

// What would reach the accessibility bus: each event's kind, its object and the Name of what it is
// about, read when it was sent.
struct Heard {
    QAccessible::Event type;
    // A QPointer, so it turns null when the object is deleted. A record may outlive its object,
    // and comparing a null with a live widget simply fails instead of reading freed memory.
    QPointer<QObject> object;
    // Copied when the event is sent: an object can be renamed later, as the item a list reuses for
    // another row is, and the tests need the name it had then.
    QString objectName;
    QString name;
    // NoRole when the event had no valid interface to ask.
    QAccessible::Role role;
};

// The update handler is a plain function pointer with nowhere to carry a context, so the list has
// to be reachable without one. It is returned by reference so that tests can clear it between
// steps.
std::vector<Heard>& heard() {
    static std::vector<Heard> events;
    return events;
}

void hear(QAccessibleEvent* e) {
    QAccessibleInterface* iface = e->accessibleInterface();
    // The interface's own object comes first because an event about a child, such as an item in a
    // list, can be sent in the parent's name. The event's object is the fallback for an interface
    // that has none.
    QObject* object = iface != nullptr && iface->object() != nullptr ? iface->object() : e->object();
    heard().push_back({e->type(), object, object != nullptr ? object->objectName() : QString(),
                       iface != nullptr && iface->isValid() ? iface->text(QAccessible::Name) : QString(),
                       iface != nullptr && iface->isValid() ? iface->role() : QAccessible::NoRole});
}

// Hears for as long as it is in scope. Keep one alive at a time: they share the list, a second one
// empties it when made, and the first to be destroyed removes the handler for both.
struct Listening {
    Listening() {
        // Emptied before the handler goes in, so nothing left by an earlier scope is taken for an
        // event of this one.
        heard().clear();
        QAccessible::installUpdateHandler(hear);
        testing::listenOffscreen(true);
        // A test that expects silence would pass for the wrong reason if accessibility were off,
        // so this is checked whenever listening starts.
        EXPECT_TRUE(QAccessible::isActive()) << "nothing would be heard";
    }
    ~Listening() {
        testing::listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    // Keeps the order of sending, so front() is the first focus told and back() the last. The
    // result is a copy and stays good after heard() is cleared.
    std::vector<Heard> focused() const {
        std::vector<Heard> out;
        std::copy_if(heard().begin(), heard().end(), std::back_inserter(out),
                     [](const Heard& h) { return h.type == QAccessible::Focus; });
        return out;
    }
};

// A window shown and given the keyboard, as a person opening it has it.
void showActive(QWidget& window) {
    window.show();
    // A failed ASSERT returns from this function alone, not from the test, which is why the
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Searches the whole tree under root and gives null when no object has both that name and type W,
// so a caller checks the result before using it.
template <class W = QWidget> W* named(QObject& root, const QString& name) {
    return root.findChild<W*>(name);
}

// Words for failure messages. "(none)" means that nothing has the focus, while an empty result
// means a focused widget without an object name.
QString focusName() {
    QWidget* f = QApplication::focusWidget();
    return f == nullptr ? QStringLiteral("(none)") : f->objectName();
}

// The radio place with a tuned channel, its sink, and the band plan in the sidebar.
struct WindowFocusTest : testing::TransportFixture {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    // The window holds on to the session it was made with, so it is destroyed here while the
    // fixture still stands. The splash flag is static and would otherwise carry the value set by
    // show() into the next test.
    void TearDown() override {
        window.reset();
        MainWindow::setSplashPending(true);
    }
    OpenSession& start() {
        OpenSession& s = open();
        // The bands and the sidebar rows come from the same built-in plan, so the two agree. They
        // are in place before show() makes the window, which is therefore built from them.
        s.f_.bands = Bands::builtIn();
        s.f_.sidebarRows = Bands::sidebar(Bands::builtIn());
        live(s, channel(), sink());
        return s;
    }
    MainWindow& show(OpenSession& s) {
        // Set before the window is constructed, so that the window starts with no splash pending.
        MainWindow::setSplashPending(false);
        window = std::make_unique<MainWindow>(s);
        window->show();
        // EXPECT and not ASSERT, since this function returns a value and a fatal assertion needs a
        // void one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        return *window;
    }
    // Adds a narrow-band FM bookmark at hz, given in hertz: 446'162'500 is 446.1625 MHz, and the
    // 12'500 below is 12.5 kHz. It needs the QTemporaryDir to exist, as the store's path lies in
    // it.
    void bookmark(OpenSession& s, const std::string& name, uint64_t hz) {
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        store.add(name, hz, v1::NFM, 12'500);
        // Goes through store() with its field tag and not straight into f_, because the callers
        // have the window up by now and it has to follow the change.
        s.store(Field::bookmarks, s.f_.bookmarks, store);
        settle();
    }
    // Counts the toolbar itself as well as what lies in it, which isAncestorOf() alone would not.
    // Null gives false, so callers that need a focus somewhere test for null themselves. The
    // window must exist.
    bool onToolbar(QWidget* w) const {
        QWidget* toolbar = named(*window, QStringLiteral("toolbar"));
        return w != nullptr && toolbar != nullptr && (toolbar == w || toolbar->isAncestorOf(w));
    }
    void finish() {
        settle();
        // Objects given to deleteLater() go when their DeferredDelete event is delivered, which
        // pumping events by hand does not ensure. Sending those events here makes the deletions
        // happen now, and the settle() after it lets the focus react to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
};

TEST_F(WindowFocusTest, AtStartNothingIsAnnouncedFocusedThatIsNot) {
    OpenSession& s = start();
    // Made before the window, so the events sent while it is built and shown are heard too.
    Listening bus;
    show(s);
    QWidget* filter = named(*window, QStringLiteral("sidebar.filter"));
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->hasFocus());
    EXPECT_FALSE(s.fields().filterFocused);
    for (const Heard& h : bus.focused()) {
        EXPECT_NE(h.object.data(), filter) << "a focus event for the filter, which never keeps the focus";
    }
    // Whatever was announced holds the focus now.
    const auto focused = bus.focused();
    // Silence is allowed at the start. If something was told, the last of it must be the focus
    // widget, or the window itself when Qt reports no focus widget.
    if (!focused.empty()) {
        QWidget* f = QApplication::focusWidget();
        EXPECT_EQ(focused.back().object.data(), f != nullptr ? static_cast<QObject*>(f) : window.get());
    }
}

// The filter reached by Shift+Tab or by the ask ctrl+g makes: its focus is the first thing told of it
// (a selection told before it makes Orca take the focus as already known and say nothing), and the
// text it holds is selected all the same once the focus is told.
TEST_F(WindowFocusTest, TheFilterIsToldFocusedBeforeItsSelection) {
    // Both ways in are tried with and without text in the filter, since selecting the text is what
    // could send an event ahead of the focus.
    const struct {
        const char* way;
        const char* query;
    } cases[] = {{"Shift+Tab", ""}, {"Shift+Tab", "GMRS"}, {"ctrl+g", ""}, {"ctrl+g", "GMRS"}};
    OpenSession& s = start();
    show(s);
    auto* filter = named<QLineEdit>(*window, QStringLiteral("sidebar.filter"));
    QWidget* sort = named(*window, QStringLiteral("sidebar.sort"));
    ASSERT_TRUE(filter != nullptr && sort != nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " with '" + c.query + "'");
        // The query is set, and settled below, before listening starts, so the change of text is
        // not mistaken for the first thing told on focusing.
        s.setFilterQuery(c.query);
        // The sort control is the starting point because the filter is the stop before it, one
        // Shift+Tab back.
        sort->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(sort->hasFocus()) << focusName().toStdString();
        ASSERT_EQ(filter->text(), QString::fromLatin1(c.query));
        Listening bus;
        if (std::string(c.way) == "ctrl+g") {
            // Raises the request in the session directly instead of pressing the shortcut; the
            // window has to turn that field into real focus.
            s.setFilterFocused(true);
        } else {
            QTest::keyClick(sort, Qt::Key_Tab, Qt::ShiftModifier);
        }
        settle();
        ASSERT_TRUE(filter->hasFocus()) << focusName().toStdString();
        // The kinds of event sent about the filter, in order. Events of other widgets are left
        // out, so that front() speaks of the filter alone.
        std::vector<QAccessible::Event> told;
        for (const Heard& h : heard()) {
            if (h.object.data() == filter) {
                told.push_back(h.type);
            }
        }
        ASSERT_FALSE(told.empty()) << "the filter's focus is not told";
        EXPECT_EQ(told.front(), QAccessible::Focus)
            << "first told of the filter: event 0x" << std::hex << told.front();
        EXPECT_EQ(filter->selectedText(), QString::fromLatin1(c.query));
    }
}

// A rebuild of the sidebar's rows with nothing changed in them tells the bus nothing: a tune rebuilds
// every row, and a Name told again for each floods Orca until it drops the notice of the tune.
TEST_F(WindowFocusTest, TheSidebarRebuiltUnchangedTellsNoNames) {
    OpenSession& s = start();
    show(s);
    auto* sidebar = named<SidebarView>(*window, QStringLiteral("SidebarView"));
    ASSERT_NE(sidebar, nullptr);
    // Starts after the first build has settled, so the names the rows are given at the start do
    // not count.
    Listening bus;
    sidebar->rebuild();
    settle();
    for (const Heard& h : heard()) {
        // dynamic_cast of a null pointer gives null, so an event without a live object is simply
        // not a row.
        const bool row = dynamic_cast<SidebarRow*>(h.object.data()) != nullptr;
        EXPECT_FALSE(row && (h.type == QAccessible::NameChanged || h.type == QAccessible::DescriptionChanged))
            << h.objectName.toStdString() << " told again: event 0x" << std::hex << h.type;
    }
}

// The focused control hides or is disabled: the focus stays in its part of the window.
TEST_F(WindowFocusTest, AControlThatGoesHandsTheFocusToItsNeighbourNeverToTheToolbar) {
    // One way for a focused control to go. focus puts the focus on the control and returns it, or
    // null if it was not found; go then makes it vanish or disables it; part names the ancestor
    // that must contain the focus afterwards.
    struct Case {
        const char* name;
        const char* part; // where the focus must stay
        // Focuses the control; then makes it go, as a person's key or click does.
        std::function<QWidget*(OpenSession&)> focus;
        std::function<void(OpenSession&, QWidget*)> go;
    };
    // The last shown control under root whose identifier ends so, of that type.
    const auto shown = []<class W = QWidget>(QWidget * root, const QString& ending, W* = nullptr)->W* {
        W* found = nullptr;
        for (W* w : root->findChildren<W*>()) {
            // A later match replaces an earlier one, so the last survives. isVisible() also
            // demands that the ancestors be shown, which passes over controls in hidden parts. A
            // default QString() as the ending matches any name.
            found = w->isVisible() && w->objectName().endsWith(ending) ? w : found;
        }
        if (found != nullptr) {
            found->setFocus(Qt::TabFocusReason);
        }
        return found;
    };
    // Types a new name and commits with Return, after which the field being typed in is expected
    // to go.
    const auto typeAndCommit = [](OpenSession&, QWidget* field) {
        QTest::keyClicks(field, QStringLiteral("Tower"));
        QTest::keyClick(field, Qt::Key_Return);
    };
    const std::vector<Case> cases = {
        {"sidebar rename committed", "SidebarView",
         [&](OpenSession& s) -> QWidget* {
             bookmark(s, "Repeater", 446'162'500);
             // The ID is read back from the session, so the bookmark has to be stored first.
             // Setting it as the one being edited puts a rename field in the sidebar's list.
             s.setEditingBookmarkID(s.fields().bookmarks.list()[0].ID);
             settle();
             // The null pointer passed last does nothing at run time: its type makes the lambda
             // look for QLineEdit, since without it W would be QWidget.
             return shown(named(*window, QStringLiteral("sidebar.list")), QString(),
                          static_cast<QLineEdit*>(nullptr));
         },
         typeAndCommit},
        {"inspector rename committed", "inspector",
         [&](OpenSession& s) -> QWidget* {
             // 446'062'500 Hz is the frequency the tuning field reads after start(), 446.0625 MHz,
             // so this bookmark belongs to what is tuned and the inspector offers its rename and
             // remove buttons.
             bookmark(s, "Repeater", 446'062'500);
             QWidget* inspector = named(*window, QStringLiteral("inspector"));
             QWidget* rename = shown(inspector, QStringLiteral(".rename"));
             // The lambda returns a value and cannot ASSERT. It hands null back, and the loop
             // below fails the case on it.
             if (rename == nullptr) {
                 return nullptr;
             }
             // The button is not the control under test: pressing it opens the line edit, which
             // the second search finds and focuses.
             QTest::mouseClick(rename, Qt::LeftButton);
             settle();
             return shown(inspector, QString(), static_cast<QLineEdit*>(nullptr));
         },
         typeAndCommit},
        {"Remove pressed", "inspector",
         [&](OpenSession& s) -> QWidget* {
             bookmark(s, "Repeater", 446'062'500);
             return shown(named(*window, QStringLiteral("inspector")), QStringLiteral(".remove"));
         },
         [](OpenSession&, QWidget* remove) { QTest::keyClick(remove, Qt::Key_Space); }},
        {"Volume disabled by a mouse Mute", "TransportBarView",
         [this](OpenSession&) -> QWidget* {
             QWidget* volume = named(*window, QStringLiteral("transport.volume"));
             volume->setFocus(Qt::TabFocusReason);
             return volume;
         },
         [this](OpenSession& s, QWidget*) {
             QTest::mouseClick(named(*window, QStringLiteral("transport.mute")), Qt::LeftButton);
             // The daemon takes the window's sink away, as a mute does.
             MirrorState m = s.fields().state;
             // The state is copied, changed and stored whole, so the window sees a single change
             // and no half-edited state.
             m.sinks = {};
             s.store(Field::state, s.f_.state, m);
             // The held sink is a field apart from the mirrored state, so emptying m.sinks does
             // not clear it; both have to go for the window to have no sink.
             s.store(Field::heldSink, s.f_.heldSink, HeldObject<v1::Sink>());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session and window per case, so that a bookmark or a lost sink does not leak
        // into the next.
        OpenSession& s = start();
        show(s);
        QWidget* control = c.focus(s);
        ASSERT_NE(control, nullptr);
        settle();
        ASSERT_TRUE(control->hasFocus()) << focusName().toStdString();
        c.go(s, control);
        // finish() and not settle(): some of these controls are deleted later, and the focus may
        // move once more when that happens.
        finish();
        QWidget* f = QApplication::focusWidget();
        EXPECT_FALSE(onToolbar(f)) << "the focus went to the toolbar's " << focusName().toStdString();
        QWidget* part = named(*window, QString::fromLatin1(c.part));
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(f != nullptr && part->isAncestorOf(f)) << "focus on " << focusName().toStdString();
        // The window goes before the next turn's start() opens another session.
        window.reset();
        h.settle();
    }
}

// Differs from a control hidden or disabled, which passes the focus to a neighbour: one destroyed
// outright while focused leaves it with the window itself, even though the sidebar it sat in has
// other stops.
TEST_F(WindowFocusTest, AFocusedControlDeletedLeavesTheFocusWithTheWindow) {
    OpenSession& s = start();
    show(s);
    auto* made = new QPushButton(QStringLiteral("Made"), named(*window, QStringLiteral("SidebarView")));
    made->show();
    made->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(made->hasFocus());
    delete made;
    settle();
    EXPECT_EQ(QApplication::focusWidget(), window.get()) << focusName().toStdString();
}

// With the window holding the focus, Space and the arrows are the window's: what they changed is told
// in the words the screen shows, once the session shows it, and the focus stays with the window.
TEST_F(WindowFocusTest, AWindowKeyActingWithNothingFocusedIsToldInTheWordsOnTheScreen) {
    OpenSession& s = start();
    show(s);
    // Takes the window by reference, so it can be made only once show() has built one.
    new MenuState(s, *window, {});
    settle();
    ASSERT_EQ(QApplication::focusWidget(), window.get()) << focusName().toStdString();
    // Reads the line as it stands at the time of the call. A missing line gives an empty string,
    // which then fails against the expected words.
    const auto told = [this] {
        auto* line = window->findChild<QWidget*>(QStringLiteral("window.keyWords"));
        return line != nullptr ? testing::readingOf(line).name : QString();
    };
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // What the session shows once the daemon has done it, where that is not at once.
        std::function<void()> done;
        // A function and not a string, because the words for a tune depend on the frequency the
        // session shows after the key.
        std::function<QString()> words;
    };
    const std::vector<Case> cases = {
        {"→ tunes up", Qt::Key_Right, Qt::NoModifier, nullptr,
         [&s] { return QString::fromStdString(FrequencyEntry::exactWords(*s.displayHz())); }},
        {"shift+← tunes down finely", Qt::Key_Left, Qt::ShiftModifier, nullptr,
         [&s] { return QString::fromStdString(FrequencyEntry::exactWords(*s.displayHz())); }},
        {"Space mutes, told once the window's sink has gone", Qt::Key_Space, Qt::NoModifier,
         [this, &s] { live(s, channel(), std::nullopt); },
         [] { return QStringLiteral("Muted: the channel's audio is detached; the radio keeps running"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the key, to compare with afterwards. For the two tuning keys a change here
        // is the proof that the key did anything.
        const auto hz = s.displayHz();
        testing::HeardEvents bus;
        ASSERT_TRUE(bus.listening());
        QTest::keyClick(window.get(), c.key, c.modifiers);
        settle();
        // Two kinds of case. With done, as for Space, nothing may be told until the session shows
        // the sink gone, so silence is checked before done runs. Without it, as for the arrows,
        // the frequency must already differ after the settle.
        if (c.done) {
            EXPECT_TRUE(bus.words().empty()) << "told before the session shows it";
            c.done();
        } else {
            EXPECT_NE(s.displayHz(), hz) << "the key did nothing";
        }
        EXPECT_THAT(bus.words(), ::testing::Contains("show of window.keyWords"));
        EXPECT_EQ(told(), c.words());
        // Telling goes through a line that is shown, and showing it must not take the focus, or
        // the next Space or arrow would no longer be the window's.
        EXPECT_EQ(QApplication::focusWidget(), window.get()) << focusName().toStdString();
    }
}

TEST_F(WindowFocusTest, SwitchingPlaceMovesTheFocusIntoThePlaceNowShownAndBack) {
    OpenSession& s = start();
    show(s);
    QWidget* volume = named(*window, QStringLiteral("transport.volume"));
    QWidget* library = named(*window, QStringLiteral("LibraryBody"));
    // From a control in the place the focus moves into the place shown, heard, and comes back.
    volume->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), volume);
    {
        // A scope of its own, so that listening stops before the way back to the radio is tried.
        Listening bus;
        s.setPlace(WindowPlace::library);
        finish();
        QWidget* f = QApplication::focusWidget();
        EXPECT_FALSE(onToolbar(f)) << focusName().toStdString();
        EXPECT_TRUE(f != nullptr && library->isAncestorOf(f)) << focusName().toStdString();
        const auto focused = bus.focused();
        ASSERT_FALSE(focused.empty()) << "the place shown is not heard";
        // The event may name the focus widget or something inside it, as when a list tells of its
        // current item; both count as the place being heard. Null, for an object already gone,
        // counts as neither.
        const QObject* told = focused.back().object.data();
        EXPECT_TRUE(told == f ||
                    (told != nullptr && f != nullptr && f->isAncestorOf(qobject_cast<const QWidget*>(told))))
            << focusName().toStdString();
    }
    s.setPlace(WindowPlace::radio);
    finish();
    EXPECT_EQ(QApplication::focusWidget(), volume) << focusName().toStdString();
    // The window holding the focus itself (after Space muted, say) keeps it, so Space and the
    // arrows keep their window meaning in the place shown.
    window->setFocus(Qt::TabFocusReason);
    // Qt accepts the focus on the window itself here, which the rest of the test rests on;
    // otherwise it would measure some control's move again.
    ASSERT_EQ(QApplication::focusWidget(), window.get());
    s.setPlace(WindowPlace::library);
    finish();
    EXPECT_EQ(QApplication::focusWidget(), window.get()) << focusName().toStdString();
}

// What the window tells of itself: a line of its own shows with these words, read as it was sent.
struct WindowTold {
    // Making one of these empties the list of heard events, so it is created after the set-up
    // steps whose events should not count. It must not overlap another Listening.
    Listening bus;
    MainWindow& window;
    explicit WindowTold(MainWindow& w) : window(w) {}
    // The words of each showing of the window's line `name`, in order.
    std::vector<std::string> of(const char* name) const {
        std::vector<std::string> out;
        for (const Heard& h : heard()) {
            // Checking the parent keeps out an object of the same name deeper in the window. A
            // line deleted since has a null object and is not counted.
            if (h.type == QAccessible::ObjectShow && h.object != nullptr &&
                h.objectName == QString::fromLatin1(name) && h.object->parent() == &window) {
                // Repeats are kept, which is how a test can tell words told once from words told
                // twice.
                out.push_back(h.name.toStdString());
            }
        }
        return out;
    }
};

// A result told as a notice reaches the person wherever they are: out of the radio place (whose
// strip draws and speaks it) the window speaks the strip's very words, once.
TEST_F(WindowFocusTest, ANoticeIsToldOnceWhereverThePersonIs) {
    // notices are set one after another and told is what the window's own line must say. In the
    // library three notices give two tellings, since the third repeats the second word for word;
    // in the radio place the expected list is empty.
    struct Case {
        const char* what;
        WindowPlace place;
        std::vector<std::string> notices;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"the library: each new notice in its words",
         WindowPlace::library,
         {"Deleted 446.1625, Yesterday, 12:02:00.", "Could not show the file: it is gone",
          "Could not show the file: it is gone"},
         {"Deleted 446.1625, Yesterday, 12:02:00.", "Could not show the file: it is gone"}},
        {"the radio place: its strip alone", WindowPlace::radio, {"GMRS 462 MHz: NFM at 12.5 kHz"}, {}},
    };
    OpenSession& s = start();
    show(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.setPlace(c.place);
        finish();
        // Made after the place switch has finished, so that what the switch itself told is already
        // dropped.
        WindowTold told(*window);
        for (const std::string& words : c.notices) {
            s.setNotice(words);
            // Settled after each notice, so that one has its chance to be told before the next
            // replaces it.
            settle();
        }
        EXPECT_EQ(told.of("window.notice"), c.told);
        // The notice seen in one place is not told again on going to the other.
        s.setPlace(c.place == WindowPlace::radio ? WindowPlace::library : WindowPlace::radio);
        finish();
        // Compared with the same list as before the switch: told has been hearing all along, so a
        // notice repeated on arrival would show up as an extra entry.
        EXPECT_EQ(told.of("window.notice"), c.told);
    }
}

// A place switch is told however it was made: when the focus moves into the place shown, that is
// what is heard; when the window holds the focus, the place's name.
TEST_F(WindowFocusTest, APlaceSwitchTheFocusDoesNotFollowIsToldByName) {
    OpenSession& s = start();
    show(s);
    QWidget* volume = named(*window, QStringLiteral("transport.volume"));
    struct Case {
        const char* what;
        QWidget* focus; // null: the window
        WindowPlace to;
        std::vector<std::string> told;
    };
    // The order matters, as the cases share one window: the first leaves it in the library, the
    // second brings it back to the radio, and the third needs the radio place shown for the volume
    // control to take the focus.
    const std::vector<Case> cases = {
        {"window to the library", nullptr, WindowPlace::library, {"Library"}},
        {"window back to the radio", nullptr, WindowPlace::radio, {"Radio"}},
        {"a control: the focus moves and is heard instead", volume, WindowPlace::library, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.focus != nullptr) {
            c.focus->setFocus(Qt::TabFocusReason);
        } else {
            window->setFocus(Qt::TabFocusReason);
        }
        settle();
        // Starts once the focus has settled, so that the switch alone is heard.
        WindowTold told(*window);
        s.setPlace(c.to);
        finish();
        EXPECT_EQ(told.of("window.place"), c.told);
    }
}

// Ctrl+Shift+A: showing the assistant takes the focus to its field; hiding it says so and gives the
// focus back to where it was.
TEST_F(WindowFocusTest, TheAssistantShownTakesTheFocusAndHiddenGivesItBack) {
    OpenSession& s = start();
    MirrorState m = s.fields().state;
    // A stored credential is part of the set-up for the assistant's input field, which the test
    // expects to take the focus. It is in the state before the window is built.
    m.ai.add_credentials()->set_provider("anthropic");
    s.store(Field::state, s.f_.state, m);
    show(s);
    new MenuState(s, *window, {});
    settle();
    QWidget* volume = named(*window, QStringLiteral("transport.volume"));
    // Tried from a control and from the window itself, since giving the focus back has to work for
    // both. The cast gives the two entries of the list one type.
    for (QWidget* from : {volume, static_cast<QWidget*>(window.get())}) {
        SCOPED_TRACE(from->objectName().toStdString());
        from->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_FALSE(s.fields().assistantShown);
        WindowTold told(*window);
        // Sent to whatever has the focus, so the first press starts from the control or the
        // window, and the second from the assistant's own field, where the shortcut must work as
        // well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        finish();
        ASSERT_TRUE(s.fields().assistantShown);
        EXPECT_EQ(focusName().toStdString(), "assistant.input");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        finish();
        ASSERT_FALSE(s.fields().assistantShown);
        // told spans both presses, so this also shows that opening the assistant said nothing
        // through this line: there the move of the focus is what is heard.
        EXPECT_EQ(told.of("window.assistant"), std::vector<std::string>{"Assistant hidden"});
        EXPECT_EQ(QApplication::focusWidget(), from) << focusName().toStdString();
    }
}

// A view made late declares where it reads: Tab takes it in that part's place, not after everything
// as Qt's order of making would; and a stop of it that goes hands the focus to its neighbour in it.
TEST_F(WindowFocusTest, APartDeclaredByItsViewTakesItsPlaceInTheTabRing) {
    OpenSession& s = start();
    show(s);
    auto* toggle = named(*window, QStringLiteral("toolbar.assistant"));
    QWidget* content = named(*window, QStringLiteral("MainContent"));
    ASSERT_TRUE(toggle != nullptr && content != nullptr);
    // Made after every other part, inside none of them.
    auto* late = new QWidget(content);
    late->setObjectName(QStringLiteral("late"));
    auto* first = new QPushButton(QStringLiteral("First"), late);
    first->setObjectName(QStringLiteral("late.first"));
    auto* second = new QPushButton(QStringLiteral("Second"), late);
    second->setObjectName(QStringLiteral("late.second"));
    // late has no layout, so the places are set by hand: the first button covers x from 0 up to
    // 100 and the second the 100 after it, which puts them in reading order without overlap.
    late->setGeometry(0, 0, 200, 40);
    first->setGeometry(0, 0, 100, 40);
    second->setGeometry(100, 0, 100, 40);
    late->show();
    // Declared once the buttons are inside. The part named is the one of the toolbar's assistant
    // toggle, so Tab from that toggle must reach late.first next.
    declareTabPart(late, TabPart::assistantToggle);
    settle();
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focusName().toStdString(), "late.first");
    QTest::keyClick(first, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focusName().toStdString(), "late.second");
    // The focused stop is disabled while its neighbour is still usable, so the focus goes back to
    // late.first. Hiding that one too leaves the part without a stop, and the window takes the
    // focus.
    second->setEnabled(false);
    settle();
    EXPECT_EQ(focusName().toStdString(), "late.first");
    first->hide();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), window.get()) << focusName().toStdString();
}

TEST_F(WindowFocusTest, TheDeviceMenuOpensHeardOnItsCurrentControl) {
    OpenSession& s = start();
    show(s);
    Listening bus;
    QWidget* chip = named(*window, QStringLiteral("toolbar.device"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    settle();
    ASSERT_TRUE(s.fields().deviceMenuShown);
    // The menu is a popup, so Qt can name it without a lookup by object name.
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QWidget* f = QApplication::focusWidget();
    ASSERT_TRUE(f != nullptr && menu->isAncestorOf(f)) << focusName().toStdString();
    const auto focused = bus.focused();
    ASSERT_FALSE(focused.empty());
    // The last event is compared, as others may come first while the menu opens; a screen reader
    // ends up on the last one.
    EXPECT_EQ(focused.back().object.data(), f);
    EXPECT_FALSE(focused.back().name.isEmpty());
    // The checked segment of a choice is the current one.
    if (auto* b = qobject_cast<QAbstractButton*>(f); b != nullptr && b->isCheckable()) {
        EXPECT_TRUE(b->isChecked()) << focusName().toStdString();
    }
    menu->close();
    settle();
}

TEST_F(WindowFocusTest, ThePlanPickersRowsTakeTheFocusWhichFollowsTheHighlight) {
    OpenSession& s = start();
    // Set before the window is made, so the band is already open and its channels row exists to be
    // found.
    s.setExpandedBandID("2m");
    show(s);
    auto* row = static_cast<SidebarRow*>(named(*window, QStringLiteral("sidebar.band.2m.channels")));
    ASSERT_NE(row, nullptr);
    // Clicks near the right end of the row, half way down: on a row 200 wide and 24 high that is
    // the point 195, 12. The picker opens from there.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    settle();
    PlanPickerView* picker =
        static_cast<SidebarView*>(named(*window, QStringLiteral("SidebarView")))->picker();
    ASSERT_NE(picker, nullptr);
    // Two rows are needed, because the test goes on to read rows()[0] and rows()[1].
    ASSERT_GE(picker->rows().size(), 2u);
    EXPECT_TRUE(picker->filter()->hasFocus()) << "typing filters at once";
    QTest::keyClick(picker->filter(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), picker->rows()[0]) << focusName().toStdString();
    // The highlight is an index kept in the session and the focus belongs to Qt. Both are checked
    // after each key, since one could move without the other: Tab gives 0 and the first row, Down
    // gives 1 and the second.
    EXPECT_EQ(s.fields().pickerHighlight, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(s.fields().pickerHighlight, 1);
    EXPECT_EQ(QApplication::focusWidget(), picker->rows()[1]) << focusName().toStdString();
    picker->close();
    settle();
}

TEST_F(WindowFocusTest, TheFrequencyFieldIsFocusedUnderItsWordsHeardAsTypedAndKeepsTheFocus) {
    OpenSession& s = start();
    show(s);
    auto* field = static_cast<FrequencyField*>(named(*window, QStringLiteral("tuning.field")));
    ASSERT_NE(field, nullptr);
    Listening bus;
    field->setFocus(Qt::TabFocusReason);
    settle();
    auto focused = bus.focused();
    ASSERT_FALSE(focused.empty());
    // The role was read as the event was sent, so it is what a screen reader would have been told
    // at that moment.
    EXPECT_NE(focused.back().role, QAccessible::Grouping) << "a nameless group";
    EXPECT_EQ(focused.back().name, "446.0625 MHz");
    // Space turns the reading into an editor. From here keys go to whatever has the focus, so the
    // test need not know which widget inside the field takes the typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(field->editing());
    // Drops the events of focusing and of opening the editor, so a text change found below comes
    // from the digit.
    heard().clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
    // Either kind will do: a digit typed into free space inserts text, and one typed over a
    // selection replaces it.
    const bool typedHeard = std::any_of(heard().begin(), heard().end(), [](const Heard& h) {
        return h.type == QAccessible::TextInserted || h.type == QAccessible::TextUpdated;
    });
    EXPECT_TRUE(typedHeard) << "a typed digit sends no text change";
    for (const Qt::Key end : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(end == Qt::Key_Return ? "commit" : "escape");
        // The first turn finds the editor still open from the digit above. The second follows a
        // Return that closed it, so Space has to open it again.
        if (!field->editing()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
        ASSERT_TRUE(field->editing());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("446062500"));
        QTest::keyClick(QApplication::focusWidget(), end);
        settle();
        EXPECT_FALSE(field->editing());
        // Ending the edit closes the editor, yet the field as a whole must still hold the focus,
        // whether the entry was committed or abandoned.
        EXPECT_TRUE(field->hasFocus()) << focusName().toStdString();
    }
}

TEST_F(WindowFocusTest, SettingsTakesTabInReadingOrderWithNoNamelessStopAndEscapeClosesIt) {
    OpenSession& s = start();
    MirrorState m = s.fields().state;
    m.ai.add_credentials()->set_provider("anthropic");
    s.store(Field::state, s.f_.state, m);
    settle();
    SettingsWindow settings(s);
    ASSERT_NO_FATAL_FAILURE(showActive(settings));
    settle();
    // The rows made anew, as a key added or removed makes them, after the rest.
    m.ai.add_credentials()->set_provider("openai");
    // m still carries the first credential, so the state stored now has two.
    s.store(Field::state, s.f_.state, m);
    settle();
    // Clearing the focus lets the walk begin from the window, so the first Tab finds the first
    // stop and not the one after whatever had the focus.
    if (QWidget* f = QApplication::focusWidget()) {
        f->clearFocus();
    }
    std::vector<QWidget*> stops;
    // Walks the ring until it returns to its first stop. The bound of 200 ends the loop if the
    // ring never comes round to that stop.
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &settings,
                        Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        if (!stops.empty() && f == stops.front()) {
            break;
        }
        stops.push_back(f);
    }
    ASSERT_GT(stops.size(), 2u);
    // The lowest top edge so far; -1 lets the first stop pass. Stops side by side may differ a
    // little in height: after a top of 40, one with top 36 and height 20 has its bottom at 55 and
    // passes, while one ending at 39 lies wholly above and fails.
    int top = -1;
    for (QWidget* f : stops) {
        SCOPED_TRACE(f->objectName().toStdString());
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(f), nullptr) << "a scroll area is a stop";
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << "a nameless stop";
        // Orca reads a layered pane above the focus aloud, where it passes over a nameless group.
        for (QAccessibleInterface* up = iface->parent(); up != nullptr && up->object() != &settings;
             up = up->parent()) {
            EXPECT_NE(up->role(), QAccessible::LayeredPane)
                << "read before the stop: " << up->object()->objectName().toStdString();
        }
        // In the coordinates of the settings window, since the stops sit in different parents and
        // their own positions cannot be compared.
        const QRect r(f->mapTo(&settings, QPoint(0, 0)), f->size());
        EXPECT_GE(r.bottom(), top) << "above the stop before it";
        top = std::max(top, r.top());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible());
}

// Orca takes a field's first caret move as its focus, silently, and then hears nothing for the focus
// itself: an empty text field of the add-key form tabbed to tells its focus before anything else.
TEST_F(WindowFocusTest, AnEmptyTextFieldTabbedToTellsItsFocusFirst) {
    OpenSession& s = start();
    SettingsWindow settings(s);
    ASSERT_NO_FATAL_FAILURE(showActive(settings));
    settle();
    // Each is the stop just before an empty text field, so a single Tab from it lands on the field
    // being tested.
    for (const char* before : {"settings.ai.add.provider", "settings.ai.add.label"}) {
        SCOPED_TRACE(before);
        QWidget* from = named(settings, QString::fromLatin1(before));
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::OtherFocusReason);
        // Made after the starting control has the focus, so that control's own events are left
        // out.
        Listening listening;
        QTest::keyClick(from, Qt::Key_Tab);
        // Null if Tab landed on anything but a text field, which fails the case with the name of
        // where it went.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr) << focusName().toStdString();
        const auto first = std::find_if(heard().begin(), heard().end(),
                                        [field](const Heard& h) { return h.object == field; });
        ASSERT_NE(first, heard().end()) << "nothing told of " << field->objectName().toStdString();
        EXPECT_EQ(first->type, QAccessible::Focus)
            << field->objectName().toStdString() << " first told 0x" << std::hex << first->type;
    }
}

// Next part at the last part disables the focused button: the focus stays in the player.
struct LibraryWindowFocusTest : ::testing::Test, testing::LibraryFixture {
    // The test turns the static splash flag off, so it is put back for those that follow.
    void TearDown() override { MainWindow::setSplashPending(true); }
};

TEST_F(LibraryWindowFocusTest, NextPartAtTheLastPartLeavesTheFocusInThePlayer) {
    const auto t = now() - 2h;
    // Three parts, with addresses counted from 1. The test begins on /2, so one press of Next
    // reaches /3, the last, and that is when the button disables itself while holding the focus.
    add({testing::fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}, {40, 5}})});
    s->setSelectedRecordingChannel("446162500");
    s->setSelectedPartURI("corv://recordings/job_a/2");
    MainWindow::setSplashPending(false);
    MainWindow window(*s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    auto* next = window.findChild<QWidget*>(QStringLiteral("player.next"));
    ASSERT_NE(next, nullptr);
    // Checked before the press: a button disabled from the start could not take the focus, and the
    // test would show nothing.
    ASSERT_TRUE(next->isEnabled());
    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next, Qt::Key_Space);
    settle();
    ASSERT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/3");
    // The point of the test is that the focused button has just been disabled. Without this check
    // a button that stayed enabled would pass while keeping the focus.
    ASSERT_FALSE(next->isEnabled());
    QWidget* f = QApplication::focusWidget();
    QWidget* player = window.findChild<QWidget*>(QStringLiteral("player"));
    EXPECT_TRUE(f != nullptr && player->isAncestorOf(f)) << focusName().toStdString();
    s->stop();
}

// A window of its own with stand-ins of the window's bare-key shortcuts.
struct KeyWindow {
    QWidget root;
    // Reading a key that never ran through [] gives 0, so a test can compare without looking the
    // key up first.
    std::map<int, int> shortcuts; // key → times the window's shortcut ran
    explicit KeyWindow(std::initializer_list<Qt::Key> keys) {
        root.resize(400, 300);
        for (const Qt::Key k : keys) {
            auto* action = new QAction(&root);
            action->setShortcut(QKeySequence(k));
            // The shortcut works while the focus is anywhere in this window. Qt first offers the
            // key to the focused control, and a control that claims it gets the key press instead;
            // the counts show which of the two happened.
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, [this, k] { ++shortcuts[k]; });
            // A QAction's shortcut has no effect until the action is added to a widget; being a
            // child of root is not enough.
            root.addAction(action);
        }
    }
    // The focus is set last, once the window is active, because hasFocus() is true only in an
    // active window.
    void show(QWidget* focus) {
        root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
        root.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&root));
        focus->setFocus(Qt::TabFocusReason);
    }
};

// Each key goes to the control that uses it, and only there.
TEST_F(WindowFocusTest, EachKeyGoesWhereItIsUsed) {
    // run holds a whole scenario. Being a void function it may use ASSERT, which ends that
    // scenario alone, and the loop goes on to the next.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"↑ and ↓ stay in the sidebar's rename field",
         [this] {
             OpenSession& s = start();
             show(s);
             bookmark(s, "Repeater", 446'162'500);
             s.setEditingBookmarkID(s.fields().bookmarks.list()[0].ID);
             settle();
             auto* field = named(*window, QStringLiteral("sidebar.list"))->findChild<QLineEdit*>();
             ASSERT_NE(field, nullptr);
             field->setFocus(Qt::TabFocusReason);
             // Selected so that the typing replaces the old name; the text must then read "Tower"
             // and not both names together.
             field->selectAll();
             QTest::keyClicks(field, QStringLiteral("Tower"));
             // Down, then Up, each to whatever has the focus at that time. An arrow that left the
             // field would end the rename or move the focus, and the three checks below look for
             // either.
             for (const Qt::Key k : {Qt::Key_Down, Qt::Key_Up}) {
                 QTest::keyClick(QApplication::focusWidget(), k);
                 settle();
             }
             EXPECT_EQ(QApplication::focusWidget(), field) << focusName().toStdString();
             EXPECT_EQ(field->text(), "Tower");
             EXPECT_TRUE(s.fields().editingBookmarkID.has_value());
             window.reset();
         }},
        {"Shift+F10 opens a sidebar row's menu as the Menu key does",
         [this] {
             OpenSession& s = start();
             show(s);
             bookmark(s, "Repeater", 446'162'500);
             QWidget* row = named(*window, QStringLiteral("sidebar.bookmark.repeater"));
             ASSERT_NE(row, nullptr);
             row->setFocus(Qt::TabFocusReason);
             QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
             settle();
             QMenu* menu = nullptr;
             // More than one menu may carry this name under the window, so the visible one is
             // picked.
             for (QMenu* m : window->findChildren<QMenu*>(QStringLiteral("sidebar.menu"))) {
                 menu = m->isVisible() ? m : menu;
             }
             ASSERT_NE(menu, nullptr) << "no menu opened";
             menu->close();
             window.reset();
         }},
        {"Return in a dialog presses its default button, not the focused tool button",
         [] {
             QDialog dialog;
             auto* tool = new QToolButton(&dialog);
             tool->setText(QStringLiteral("Detail View"));
             auto* ok = new QPushButton(QStringLiteral("Open"), &dialog);
             // There is no layout, so the button is moved down to keep it clear of the tool
             // button.
             ok->move(0, 40);
             ok->setDefault(true);
             // Both outcomes are recorded: Return must leave the tool button unclicked and also
             // reach the default button, which accepts the dialog.
             int tools = 0;
             bool accepted = false;
             QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });
             QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
             QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
             dialog.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
             dialog.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
             tool->setFocus(Qt::TabFocusReason);
             QTest::keyClick(tool, Qt::Key_Return);
             EXPECT_EQ(tools, 0);
             EXPECT_TRUE(accepted);
         }},
        {"← and → on a list that moves by ↑ and ↓ are the window's",
         [] {
             // Down is registered as well, so that if the list failed to claim it the count would
             // show it.
             KeyWindow w({Qt::Key_Left, Qt::Key_Right, Qt::Key_Down});
             QStandardItemModel model;
             for (const char* t : {"one", "two", "three"}) {
                 model.appendRow(new QStandardItem(QString::fromLatin1(t)));
             }
             auto* list = new QListView(&w.root);
             list->setModel(&model);
             list->setCurrentIndex(model.index(0, 0));
             w.show(list);
             QTest::keyClick(list, Qt::Key_Right);
             QTest::keyClick(list, Qt::Key_Left);
             QTest::keyClick(list, Qt::Key_Down);
             EXPECT_EQ(w.shortcuts[Qt::Key_Right], 1);
             EXPECT_EQ(w.shortcuts[Qt::Key_Left], 1);
             EXPECT_EQ(w.shortcuts[Qt::Key_Down], 0) << "↓ is the list's";
             // One Down from row 0. Together with the zero count above, this shows that the key
             // reached the list and was not merely lost.
             EXPECT_EQ(list->currentIndex().row(), 1);
         }},
        {"← and → on a tree stay the tree's",
         [] {
             KeyWindow w({Qt::Key_Left, Qt::Key_Right});
             QStandardItemModel model;
             auto* branch = new QStandardItem(QStringLiteral("branch"));
             // The branch needs a child, as Right has nothing to open on an item without one.
             branch->appendRow(new QStandardItem(QStringLiteral("leaf")));
             model.appendRow(branch);
             auto* tree = new QTreeView(&w.root);
             tree->setModel(&model);
             tree->setCurrentIndex(model.index(0, 0));
             w.show(tree);
             QTest::keyClick(tree, Qt::Key_Right);
             EXPECT_TRUE(tree->isExpanded(model.index(0, 0)));
             EXPECT_EQ(w.shortcuts[Qt::Key_Right], 0);
         }},
        {"Space on a focused control drawn disabled does nothing, and is not the window's",
         [] {
             KeyWindow w({Qt::Key_Space, Qt::Key_Return});
             auto* row = new QWidget(&w.root);
             // A plain QWidget takes no focus by default, so the policy has to be set for the row
             // to be reachable.
             row->setFocusPolicy(Qt::TabFocus);
             row->setAccessibleName(QStringLiteral("Out of range"));
             int pressed = 0;
             pressableGroup(row, QStringLiteral("row"), [&pressed] { ++pressed; });
             // Reports the row as disabled without calling setEnabled(false), since a widget Qt
             // itself has disabled cannot hold the focus and the keys would never reach it.
             accessibleEnabled(row, [] { return false; });
             w.show(row);
             ASSERT_TRUE(row->hasFocus());
             QTest::keyClick(row, Qt::Key_Space);
             QTest::keyClick(row, Qt::Key_Return);
             // Two things must not happen: the row must not act, and the key must not fall through
             // to the window's shortcut, which would act on something the person did not aim at.
             EXPECT_EQ(pressed, 0);
             EXPECT_EQ(w.shortcuts[Qt::Key_Space], 0) << "Space muted";
             EXPECT_EQ(w.shortcuts[Qt::Key_Return], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        h.settle();
    }
}

struct PageListFocusTest : ::testing::Test, testing::LibraryFixture {
    // Adds one recording of three parts that began two hours ago, and selects its channel. The
    // channel's key is the frequency in hertz as plain digits: 446'162'500 becomes "446162500".
    void twoDays() {
        const auto t = now() - 2h;
        add({testing::fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}, {40, 5}})});
        s->setSelectedRecordingChannel("446162500");
    }
    IdentifiedList* list() { return body->page()->list(); }
    void showActive() {
        // show() comes first, as there is no shown body to activate before it.
        show();
        body->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(body.get()));
    }
    // Nothing to hear on it: no words, no button, no menu.
    bool silent(const QModelIndex& index) {
        // Something counts as heard if it has any one of these, so a row without a name but with a
        // button is not silent.
        const IdentifiedList::Reading r = list()->readingOf(index);
        return !r.button && !r.menu && r.name.isEmpty() && r.inside.empty();
    }
    // The ID of the current row as the list knows it. It can change when rows are added above, so
    // it names the item at one moment; currentKey() is what stays the same.
    QString currentID() { return list()->currentIndex().data(IdentifiedList::IdRole).toString(); }
    void currentOnPart(const std::string& uri) {
        const QModelIndex part = list()->model()->index(body->page()->model().rowOfPart(uri), 0);
        // An unknown part would give an invalid index, and setting that would clear the current
        // item without a word.
        ASSERT_TRUE(part.isValid()) << uri;
        list()->setCurrentIndex(part);
    }
    // Identifies the item across changes of rows, unlike currentID(). Empty when nothing is
    // current.
    std::string currentKey() {
        const QModelIndex at = list()->currentIndex();
        return at.isValid() ? body->page()->model().item(at.row()).key : std::string();
    }
};

TEST_F(PageListFocusTest, TabIntoThePageIsToldOnceOnAPartRowAfterTheNamedListAndEachArrowIsHeard) {
    twoDays();
    showActive();
    IdentifiedList* page = list();
    ASSERT_FALSE(page->currentIndex().isValid());
    EXPECT_FALSE(page->accessibleName().isEmpty()) << "heard as a list with no name";
    // Needs a valid current row, so it is called only after Tab has chosen one.
    const auto kind = [this, page] { return body->page()->model().item(page->currentIndex().row()).kind; };
    Listening bus;
    page->setFocus(Qt::TabFocusReason);
    settle();
    std::vector<Heard> focused = bus.focused();
    // A screen reader takes the last focus of a burst and drops an item told twice: the list's own
    // focus first, then its current item once.
    ASSERT_GE(focused.size(), 2U);
    EXPECT_EQ(focused.front().object.data(), page);
    // Counts the focus events about anything but the list itself. With the list first in the
    // burst, exactly one other means that the item was told once and after it.
    const auto items = std::count_if(focused.begin(), focused.end(),
                                     [page](const Heard& h) { return h.object.data() != page; });
    EXPECT_EQ(items, 1) << "the item told more than once, or before the list";
    EXPECT_NE(focused.back().object.data(), page);
    EXPECT_EQ(focused.back().objectName, currentID());
    EXPECT_FALSE(focused.back().name.isEmpty());
    EXPECT_EQ(kind(), PageItem::Kind::partRow) << "lands on " << currentID().toStdString();
    // ↓ goes along the rows, each told by its own words.
    for (int step = 0; step < 2; ++step) {
        // Cleared before each arrow, so that the single event expected below belongs to that step.
        heard().clear();
        QTest::keyClick(page, Qt::Key_Down);
        focused = bus.focused();
        ASSERT_EQ(focused.size(), 1U) << step;
        EXPECT_EQ(focused.back().objectName, currentID()) << step;
        EXPECT_FALSE(focused.back().name.isEmpty()) << step;
    }
    s->stop();
}

TEST_F(PageListFocusTest, TabIntoThePageIsHeardOnItsCurrentItemWhichOutlivesAChangeOfRows) {
    twoDays();
    showActive();
    IdentifiedList* page = list();
    // The current item is chosen before the list has the focus, so Tab has to keep it and not pick
    // one of its own.
    currentOnPart("corv://recordings/job_a/2");
    const QString id = currentID();
    const std::string key = currentKey();
    {
        Listening bus;
        page->setFocus(Qt::TabFocusReason);
        settle();
        const auto focused = bus.focused();
        ASSERT_FALSE(focused.empty());
        EXPECT_NE(focused.back().object.data(), page) << "heard on the nameless list";
        EXPECT_EQ(focused.back().objectName, id);
        EXPECT_FALSE(focused.back().name.isEmpty());
    }
    // Rows come and go above it (a recording of an hour later): the same item stays current.
    const int before = page->model()->rowCount();
    // A second recording on the same channel, later than the first, so its rows join the same
    // page.
    add({testing::fixtureRecording("job_b", 446'162'500, now() - 1h, {{0, 4}, {10, 4}})});
    settle();
    ASSERT_NE(page->model()->rowCount(), before) << "the rows must change";
    EXPECT_EQ(currentKey(), key);
    // End lands on the last item heard, never the blank end, and ↓ does not go past it.
    page->setCurrentIndex(
        page->model()->index(body->page()->model().rowOfPart("corv://recordings/job_a/2"), 0));
    ASSERT_TRUE(page->hasFocus());
    for (const Qt::Key k : {Qt::Key_End, Qt::Key_Down}) {
        QTest::keyClick(page, k);
        EXPECT_TRUE(page->currentIndex().isValid());
        EXPECT_FALSE(silent(page->currentIndex())) << currentID().toStdString();
        // The model ends in a blank row, at rowCount() - 1. With 12 rows, row 11 must never become
        // current.
        EXPECT_NE(page->currentIndex().row(), page->model()->rowCount() - 1) << "the blank end";
    }
    s->stop();
}

// A screen reader works through its queue a second or two behind the app, and holds the focused item
// by its object: rows that come while it catches up (a recording growing part by part) must leave
// that object standing for the same item, and where the item goes the focus is told again on the one
// that took its row.
TEST_F(PageListFocusTest, TheFocusedItemAScreenReaderHoldsOutlivesRowsThatComeAndIsToldAgainIfItGoes) {
    twoDays();
    showActive();
    IdentifiedList* page = list();
    // The last of the three parts, so that it can be taken away later while the other two remain.
    currentOnPart("corv://recordings/job_a/3");
    const QString id = currentID();
    const std::string key = currentKey();
    Listening bus;
    page->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_FALSE(bus.focused().empty());
    // A QPointer stands in for the screen reader's hold on the object: if the object is deleted it
    // turns null, which the test can see.
    const QPointer<QObject> held = bus.focused().back().object;
    ASSERT_NE(held.data(), page);
    ASSERT_EQ(held->objectName(), id);
    const auto readHeld = [&held] {
        // Pending deletions are carried out first, or an object already marked for deletion would
        // still look alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return held ? testing::readingOf(held.data()) : testing::Reading();
    };

    heard().clear();
    add({testing::fixtureRecording("job_b", 446'162'500, now() - 1h, {{0, 4}, {10, 4}})});
    settle();
    ASSERT_EQ(currentKey(), key);
    // The key is the same and the ID is not: the item kept its identity but moved to another row,
    // which is the case this test needs.
    ASSERT_NE(currentID(), id) << "the rows must come above it";
    const testing::Reading after = readHeld();
    ASSERT_NE(held.data(), nullptr) << "the object the screen reader holds as its focus was deleted";
    // The object must have followed the item: it began under the old ID and now answers to the new
    // one.
    EXPECT_EQ(held->objectName(), currentID());
    EXPECT_FALSE(after.name.isEmpty());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(held.data());
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->isValid());
    EXPECT_TRUE(iface->state().focused) << "it no longer stands for the current item";
    // The focus never left the item, so telling it again would make a screen reader repeat it.
    EXPECT_TRUE(bus.focused().empty()) << "told again while it stayed";

    // Its part goes: the focus is told on the item that took its row, by its own words.
    heard().clear();
    std::vector<RecordingSummary> listed = s->fields().recordings;
    auto manifests = s->fields().manifests;
    // The same job with its third part gone, which is the part that has the focus.
    const auto shorter = testing::fixtureRecording("job_a", 446'162'500, now() - 2h, {{0, 10}, {20, 8}});
    for (RecordingSummary& r : listed) {
        if (r.jobID == "job_a") {
            r = shorter.summary;
        }
    }
    // The summary and the manifest both describe the job's parts, so both are replaced before the
    // page settles.
    manifests["job_a"] = shorter.manifest;
    s->setRecordings(listed);
    s->setManifests(manifests);
    settle();
    ASSERT_NE(currentKey(), key) << "the part must be gone";
    const std::vector<Heard> focused = bus.focused();
    ASSERT_FALSE(focused.empty()) << "the screen reader is left on an item that is gone";
    // The old item no longer exists, so the last focus told has to name the row that is current
    // now.
    EXPECT_EQ(focused.back().objectName, currentID());
    EXPECT_FALSE(focused.back().name.isEmpty());
    s->stop();
}

} // namespace
} // namespace corvane::app
