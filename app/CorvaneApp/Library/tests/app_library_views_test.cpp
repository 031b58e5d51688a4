/*
 * Drives the library window's widgets over a fixture session and checks what they show, what a
 * click, a key or an accessibility press does, and what a screen reader reads. A test fills the
 * session `s` through its setters or store(), calls show() and settle(), then reads the widgets
 * under `body` or the session's fields(). Tests that play, record or delete put a TuneFake's
 * socket behind the session, wait with h.runQueuedUntil() for the request to arrive, and call
 * s->stop() before the fake goes out of scope. Where the daemon has to report something back, the
 * test stores a changed MirrorState itself. The last test leaves the library window out and puts a
 * PlayerBar alone over TransportFixture.
 */
#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Library/ChannelList.hpp"
#include "Library/LibraryGeometry.hpp"
#include "Library/LibraryInspector.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/LibraryWords.hpp"
#include "Library/ListElements.hpp"
#include "Library/PageDelegate.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "Library/RecordingsPageHeader.hpp"
#include "Library/SpeechActions.hpp"
#include "Library/SpeechDialogs.hpp"
#include "Library/StoreFooter.hpp"
#include "Library/TickLabel.hpp"
#include "LibraryFixture.hpp"
#include "Radio/Transport/VolumeControl.hpp"
#include "SliderDrag.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/Theme.hpp"
#include "TransportFixture.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::FixturePart;
using testing::fixtureRecording;
using testing::LibraryFixture;

// Two channels: 446.1625 MHz with a recording today, 145.5 MHz with one today and one 40 days ago.
struct LibraryViewsTest : ::testing::Test, LibraryFixture {
    // With no scroll time a jump to a target has ended once settle() returns, so a test can read
    // rectangles and the scroll bar straight after it.
    void SetUp() override { PageView::scrollMilliseconds() = 0; }
    // Call it before or after show(); the tests do both, with a settle() after it when the window
    // is already up. All times hang on now(), so job_a is 2 hours old, job_b 3 hours and job_c 40
    // days older than job_a.
    void twoChannels() {
        const auto t = now() - 2h;
        // URIs count a recording's parts from 1, row identifiers count the page's parts from 0 and
        // run on across days. So library.part.1 is job_a/2, the part with the gap, on the 446.1625
        // page, but job_c/1 on the 145.5 page, where it shows only once its day is open.
        add({fixtureRecording("job_a", 446'162'500, t,
                              {{0, 10}, FixturePart(20, 8).clippedWithGap(120), {40, 5}}),
             fixtureRecording("job_b", 145'500'000, t - 1h, {{0, 12}}),
             fixtureRecording("job_c", 145'500'000, t - 24h * 40, {{0, 6}, {10, 6}})});
    }
    // A tooltip's words as a person reads them.
    static QString plain(const QString& tip) {
        // Going through a document fragment turns escaped characters back into typed ones and
        // drops the tags. The non-breaking spaces become plain ones so that the expected strings
        // can be written with the space bar.
        return QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
    }
    // The tooltip a hover there shows, empty when it shows none. A tip shown before is let go first:
    // a hidden tip keeps its words while it fades, so a hover that hides it reads as one that kept it.
    QString tipAt(QWidget* view, QPoint at) {
        // hideText() only starts the hiding, so the wait below it is needed before the next hover.
        // If the old tip never went away, the check fails here and not in a caller that compares
        // words.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        // The event carries the point twice, in the widget's coordinates and in the screen's.
        // sendEvent() delivers it before it returns, so the tip's visibility can be read on the
        // next line.
        QHelpEvent e(QEvent::ToolTip, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &e);
        return QToolTip::isVisible() ? plain(QToolTip::text()) : QString();
    }
    // The accessible names of the page's day strips, in order.
    static std::vector<QString> stripNames(IdentifiedList* list) {
        // Reads the strips as an assistive technology does, through the table interface's cells,
        // and uses the model only to learn which rows are strips. A row without a cell gives an
        // empty name and so still shows up in the caller's comparison.
        std::vector<QString> out;
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
        // The function returns a value, so a fatal ASSERT cannot be used in it. The failure is
        // recorded and the empty list returned.
        if (view == nullptr || view->tableInterface() == nullptr) {
            ADD_FAILURE() << "the list has no accessible table";
            return out;
        }
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(PageModel::KindRole).toInt() == int(PageItem::Kind::strip)) {
                QAccessibleInterface* cell = view->tableInterface()->cellAt(row, 0);
                out.push_back(cell != nullptr ? cell->text(QAccessible::Name) : QString());
            }
        }
        return out;
    }
    // What an assistive technology finds under that identifier, walking the tree down from the body.
    QAccessibleInterface* accessible(const QString& id) const {
        // A depth-first walk with its own stack instead of recursion. The first element in tree
        // order whose object has that name is returned, or null when there is none, which tests
        // also use to show that an element is absent.
        std::vector<QAccessibleInterface*> open{QAccessible::queryAccessibleInterface(body.get())};
        while (!open.empty()) {
            QAccessibleInterface* at = open.back();
            open.pop_back();
            // An accessible interface need not stand for a QObject, so the object is checked
            // before its name is read. List rows do have one, named with the row's identifier,
            // which is why rows are found here as well as widgets.
            if (at->object() != nullptr && at->object()->objectName() == id) {
                return at;
            }
            // Pushed last to first, so that the first child lies on top of the stack and is
            // visited next.
            for (int i = at->childCount() - 1; i >= 0; --i) {
                if (QAccessibleInterface* child = at->child(i)) {
                    open.push_back(child);
                }
            }
        }
        return nullptr;
    }
    // Looks at the direct children only, in their order. A row without texts or buttons of its own
    // gives an empty list.
    static std::vector<QString> insideNames(QAccessibleInterface* a) {
        std::vector<QString> out;
        for (int i = 0; i < a->childCount(); ++i) {
            out.push_back(a->child(i)->text(QAccessible::Name));
        }
        return out;
    }
    // A press as a screen reader gives it: the button found under its identifier, its default action.
    void pressAccessible(const QString& id) {
        // The assertions end this helper, not the calling test, which goes on to its own checks
        // after a press that did not happen.
        QAccessibleInterface* a = accessible(id);
        ASSERT_NE(a, nullptr) << id.toStdString();
        // A row is an item of its list, a button inside a row a button.
        ASSERT_TRUE(a->role() == QAccessible::ListItem || a->role() == QAccessible::Button)
            << id.toStdString();
        ASSERT_NE(a->actionInterface(), nullptr);
        // The list must hold the press action and nothing else. An element that offers a second
        // action, such as a part row with a menu, does not pass here; tests drive such elements
        // through testing::act().
        ASSERT_EQ(a->actionInterface()->actionNames(),
                  QStringList{QAccessibleActionInterface::pressAction()});
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // One row of a view's accessibility table: what a screen reader reads of one element.
    struct Expected {
        // Shown as the trace of a failing row, so that a mismatch in a long table names the
        // element it belongs to.
        const char* what;
        // A function and not a pointer: the element is looked up when its row is checked, so
        // building the table needs no element to exist yet.
        std::function<QObject*()> element;
        QAccessible::Role role;
        QString name;
        QString description;
        QStringList actions;
        // The tables in these tests leave it true, so even rows that offer no action, such as a
        // day's strip, are expected to take the list's focus.
        bool focusable = true;
    };
    // An element that is not found ends the whole table, since ASSERT returns from this function;
    // a wrong reading is only recorded and the next row is still checked. Each check prints the
    // full reading, so one failure shows the other properties too.
    static void expectReadings(const std::vector<Expected>& rows) {
        for (const Expected& row : rows) {
            SCOPED_TRACE(row.what);
            QObject* o = row.element();
            ASSERT_NE(o, nullptr);
            const testing::Reading r = testing::readingOf(o);
            EXPECT_TRUE(r.showing) << r;
            EXPECT_EQ(r.role, row.role) << r;
            EXPECT_EQ(r.name, row.name) << r;
            EXPECT_EQ(r.description, row.description) << r;
            EXPECT_EQ(r.actions, row.actions) << r;
            EXPECT_EQ(r.focusable, row.focusable) << r;
        }
    }
    // The element of the page's nth item of that kind.
    QObject* pageItem(PageItem::Kind kind, int nth = 0) const {
        // The count goes down only at rows of the wanted kind, because && skips nth-- for the
        // others. With nth = 1 the first match compares 1 with 0 and leaves 0, and the second
        // match is returned. Null when the page has too few.
        const PageModel& model = body->page()->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.item(row).kind == kind && nth-- == 0) {
                return body->page()->list()->elements().element(row);
            }
        }
        return nullptr;
    }
    QObject* pageItem(const QString& id) const {
        // An identifier the page does not hold gives a negative row and so null, which
        // expectReadings() reports as a failure.
        const int row = body->page()->model().indexOf(id);
        return row < 0 ? nullptr : body->page()->list()->elements().element(row);
    }
    // Moves the focused list's current item to the item of that row, as the arrows do.
    static void focusItem(IdentifiedList* list, int row) {
        // The focus is given first. A Qt item view without a current item may choose one when the
        // focus comes in, and the row set afterwards replaces that choice.
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->model()->index(row, 0));
    }
    // The two channels over a fake daemon, that one chosen, the page shown.
    void showOver(tools::testing::TuneFake& fake, const char* channel) {
        // The connection is put in place before the view is shown, so whatever the window asks for
        // on showing goes to the fake. The fake belongs to the caller and has to live until the
        // session is stopped.
        s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        twoChannels();
        s->setSelectedRecordingChannel(channel);
        show();
    }
    QString earlierDayID() const {
        // Takes the page's last day, so it names an earlier day only while the page shows a
        // channel with an old recording. The page must have at least one day, since back() on an
        // empty list is not defined.
        return QStringLiteral("library.day.") +
               QString::fromStdString(ViewIdentifier::slug(body->page()->model().days().back().title));
    }
    void clickItem(IdentifiedList* list, const QString& id) {
        // The rectangle is empty for an item that is not on the page, for example a part of a
        // closed day. Nothing here scrolls, so the item must already be in view for the click to
        // reach it.
        const QRect r = list->rectOf(id);
        ASSERT_FALSE(r.isEmpty()) << id.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The identifiers are the channels' frequencies in hertz, in the order the sidebar shows them
    // and after the search has filtered them.
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> out;
        for (const auto& c : body->sidebar()->shownChannels()) {
            out.push_back(c.id());
        }
        return out;
    }
    // The daemon lists the window's playback, paused or running, that many frames in.
    void listPlayback(bool paused, uint64_t position = 0) {
        // Only a playback the session already knows can be listed, so call it after
        // awaitPlaybackAfter() or an equal wait. At 48,000 samples a second the 480,000 samples
        // make 10 seconds, and a position of 24,000 is half a second in.
        ASSERT_TRUE(s->fields().partPlayback.playbackID.has_value());
        MirrorState m = s->fields().state;
        v1::Playback p;
        p.set_playback_id(*s->fields().partPlayback.playbackID);
        p.set_sample_rate(48'000);
        p.set_samples(480'000);
        p.set_position(position);
        p.set_paused(paused);
        // The list is replaced and not added to, so a second call changes the one playback's state
        // or position and does not list the same identifier twice.
        m.playbacks = {};
        m.playbacks.push_back(p);
        s->store(Field::state, s->f_.state, m);
        settle();
    }
    // Waits until the window's playback is a new one, started after `before`.
    void awaitPlaybackAfter(const std::optional<std::string>& before) {
        ASSERT_TRUE(h.runQueuedUntil([&] {
            // Both conditions are needed: an empty optional also differs from a `before` that
            // holds an identifier, and would end the wait between two playbacks. With `before`
            // empty, the first identifier to come counts.
            return s->fields().partPlayback.playbackID.has_value() &&
                   s->fields().partPlayback.playbackID != before;
        }));
    }
    // How many times the player's notification showed while `heard` listened.
    static std::size_t toldCount(const testing::HeardEvents& heard) {
        // The count runs from the moment `heard` was made and never goes back, so tests expect 1,
        // 2, 3 and so on after successive actions.
        return heard.told(QStringLiteral("player.told")).size();
    }
    // What the player last told a screen reader, as the notification it showed reads.
    std::string toldByPlayer() const {
        // The notification may not have been made yet, and then the empty string stands for
        // nothing told. Its role is checked on each read, as the role is what makes a screen
        // reader speak it unasked.
        auto* told = body->player()->findChild<QWidget*>(QStringLiteral("player.told"));
        if (told == nullptr) {
            return {};
        }
        EXPECT_EQ(testing::readingOf(told).role, QAccessible::Notification);
        return testing::readingOf(told).name.toStdString();
    }
    // The player bar's two lines as they show now, after what it tells first, to be heard in one go.
    std::string playerShows(const QString& first) const {
        // `first` is joined on with no separator, so callers pass its trailing space or comma with
        // it. A title "A · B" and a time line "C" after "Playing " give "Playing A, B, C", because
        // each middle dot becomes a comma.
        return QString(first + body->player()->title()->text() + QStringLiteral(", ") +
                       body->player()->time()->text())
            .replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "))
            .toStdString();
    }
    SpeechLine line(const std::string& job, int64_t part, int64_t over, std::string text) {
        return testing::speechLine(job, part, over, std::move(text));
    }
};

// Walks one sidebar through its three states in turn: nothing recorded, channels listed, and a
// search that nothing passes. The order matters, since each step starts from what the last one
// left in the session and in the search field.
TEST_F(LibraryViewsTest, TheSidebarShowsTheEmptyWordsTheNoticeOrTheChannels) {
    // No channel at all: only the empty words, no search.
    show();
    EXPECT_FALSE(named("library.search")->isVisible());
    // The words are looked for among all of the sidebar's labels and count only when visible,
    // because a label can exist while it is hidden.
    bool sawEmpty = false;
    for (QLabel* l : body->sidebar()->findChildren<QLabel*>()) {
        sawEmpty |= l->isVisible() && l->text().startsWith(QStringLiteral("Nothing kept yet."));
    }
    EXPECT_TRUE(sawEmpty);
    EXPECT_TRUE(named("library.store")->isVisible()) << "the footer shows while live";

    twoChannels();
    settle();
    EXPECT_TRUE(named("library.search")->isVisible());
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"446162500", "145500000"}));
    // A query nothing matches keeps the field and names the query as typed, blanks and all.
    QTest::keyClicks(named<QLineEdit>("library.search"), QStringLiteral(" zz "));
    settle();
    // The query is kept with its blanks. The notice below repeats it between curly quotes exactly
    // as it was typed.
    EXPECT_EQ(s->fields().recordingsQuery, " zz ");
    EXPECT_TRUE(shownIDs().empty());
    bool notice = false;
    for (QLabel* l : body->sidebar()->findChildren<QLabel*>()) {
        notice |= l->isVisible() && l->text() == QStringLiteral("No channel matches \u201C zz \u201D.");
    }
    EXPECT_TRUE(notice);
    // Return with nothing passing changes nothing.
    s->setSelectedRecordingChannel(std::nullopt);
    // The selection was cleared just before, so a Return that picked some channel in spite of the
    // empty list would show in the next check.
    QTest::keyClick(named<QLineEdit>("library.search"), Qt::Key_Return);
    settle();
    EXPECT_FALSE(s->fields().selectedRecordingChannel);
    // An outside change shows in the field; typing then Return picks the first passing channel.
    s->setRecordingsQuery("");
    settle();
    // The field follows the session as well as leading it. Were the old words still in it, the
    // keys below would add to them and the query would not be "145".
    EXPECT_EQ(named<QLineEdit>("library.search")->text(), QString());
    QTest::keyClicks(named<QLineEdit>("library.search"), QStringLiteral("145"));
    // There is no settle() between the typing and Return, so Return has to work on the words just
    // typed and not on an older filter result.
    QTest::keyClick(named<QLineEdit>("library.search"), Qt::Key_Return);
    settle();
    EXPECT_EQ(s->fields().selectedRecordingChannel, "145500000");
}

// The footer needs a live link to show at all, and a reported cap to have something to fill. The
// two are checked one after the other on the same window.
TEST_F(LibraryViewsTest, TheFooterFollowsTheConnectionAndTheCap) {
    twoChannels();
    show();
    // The live case stands last on purpose: it leaves the footer visible for the cap checks that
    // follow the loop.
    const struct {
        MirrorConnection connection;
        bool shown;
    } cases[] = {{MirrorConnection::connecting(), false},
                 {MirrorConnection::idle(), false},
                 {MirrorConnection::unavailable(CorvaneError("UNAVAILABLE", "x"), 1s), false},
                 {MirrorConnection::live(), true}};
    for (const auto& c : cases) {
        // store() takes the field's name, its place in f_ and the new value; settle() then lets
        // the window take the change in before anything is read. Tests use this pair wherever the
        // session has no setter for what the daemon reports.
        s->store(Field::connection, s->f_.connection, c.connection);
        settle();
        EXPECT_EQ(named("library.store")->isVisible(), c.shown) << int(c.connection.status);
    }
    auto* footer = named<StoreFooter>("library.store");
    // fraction() is an optional. Without a cap it is empty, which is not the same as a gauge at 0.
    EXPECT_FALSE(footer->fraction()) << "no cap, no fill";
    EXPECT_EQ(footer->toolTip(), QStringLiteral("This daemon does not report its recordings cap"));
    // Used above the cap fills the gauge: read the fill's right edge from a rendering.
    MirrorState m = s->fields().state;
    m.daemon.set_recordings_cap_bytes(1000);
    s->store(Field::state, s->f_.state, m);
    settle();
    // The fixture's recordings use more than the 1000 bytes of the cap, so the plain ratio would
    // be above 1. It is held at exactly 1.0, and the fill does not run past the gauge.
    EXPECT_EQ(*footer->fraction(), 1.0);
    // A check on fraction() alone would not show that the painting follows it, so one pixel near
    // the right end of the gauge is read from a rendering, 15 in from the footer's width and 11
    // down.
    QImage img(footer->size(), QImage::Format_ARGB32);
    footer->render(&img);
    EXPECT_EQ(img.pixelColor(footer->width() - 15, 11), Theme::inkTertiary()) << "filled to the gauge's end";
    EXPECT_TRUE(footer->toolTip().startsWith(QStringLiteral("The daemon's recordings cap is ")));
}

// A screen reader sets the search words through the field's text interface, not by keys: the list
// filters as it does for typing, and clearing the words the same way shows every channel again.
TEST_F(LibraryViewsTest, SearchWordsSetThroughTheBusFilterTheList) {
    // Here the words come in through the two routes an accessibility client has, setText() and
    // replaceText(), and no key event is sent. A filter hung on key presses alone would pass the
    // typing tests and fail this one.
    twoChannels();
    show();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(named("library.search"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->editableTextInterface(), nullptr);
    // The bridge sets the whole text as a value, or replaces what the field holds.
    const struct {
        QString words;
        bool replace;
        std::vector<std::string> shown;
    } cases[] = {{QStringLiteral("145"), false, {"145500000"}},
                 {QStringLiteral("zz"), true, {}},
                 {QString(), false, {"446162500", "145500000"}}};
    // The cases build on each other: "145" is set as a value, "zz" replaces it, and the empty
    // value clears that again. Running them in another order would change what replaceText() finds
    // in the field.
    for (const auto& [words, replace, shown] : cases) {
        SCOPED_TRACE(words.toStdString());
        if (replace) {
            // The end of the range is the length of the text now held, 3 for "145", so that the
            // replacement takes the whole text. With a shorter range old characters would stay in
            // the query.
            const int held = static_cast<int>(named<QLineEdit>("library.search")->text().size());
            field->editableTextInterface()->replaceText(0, held, words);
        } else {
            field->setText(QAccessible::Value, words);
        }
        settle();
        EXPECT_EQ(s->fields().recordingsQuery, words.toStdString());
        EXPECT_EQ(shownIDs(), shown);
    }
}

// The footer's words are painted: its Name says them, and follows them when asked.
TEST_F(LibraryViewsTest, TheFooterIsNamedByItsWords) {
    twoChannels();
    show();
    auto* footer = named<StoreFooter>("library.store");
    // Guards the comparison below: two empty strings would be equal, and a footer with no words
    // would pass as well named.
    ASSERT_FALSE(footer->words().isEmpty());
    testing::Reading r = testing::readingOf(footer);
    EXPECT_EQ(r.role, QAccessible::StaticText) << r;
    EXPECT_EQ(r.name, footer->words()) << r;
    EXPECT_EQ(r.description, QStringLiteral("This daemon does not report its recordings cap")) << r;
    MirrorState m = s->fields().state;
    m.daemon.set_recordings_cap_bytes(1000);
    s->store(Field::state, s->f_.state, m);
    settle();
    // A Reading is a snapshot, so it has to be taken again after the cap is stored. The name is
    // compared with words() at that moment and with no string kept from before.
    r = testing::readingOf(footer);
    EXPECT_EQ(r.name, footer->words()) << r;
    // With a cap the words say how much of it is used, so "of" now stands between two sizes.
    EXPECT_TRUE(r.name.contains(QStringLiteral("of"))) << r;
}

// The query matches no frequency or title, only a line of job_b. The row therefore has a hit
// behind it, and a click on it has to set three fields: the channel, the part's URI and the over.
TEST_F(LibraryViewsTest, ATranscriptHitKeepsItsChannelAndAClickGoesToTheHit) {
    twoChannels();
    s->setSpeechLines({{"job_b", {line("job_b", 1, 2, "meet at the bridge")}}});
    show();
    QTest::keyClicks(named<QLineEdit>("library.search"), QStringLiteral("bridge"));
    settle();
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"145500000"})) << "listed by its transcript alone";
    clickItem(body->sidebar()->list(), QStringLiteral("library.channel.145500000"));
    settle();
    EXPECT_EQ(s->fields().selectedRecordingChannel, "145500000");
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_b/1");
    EXPECT_EQ(s->fields().selectedOver, 2);
    // Without a hit a click only selects the channel.
    s->setRecordingsQuery("");
    settle();
    clickItem(body->sidebar()->list(), QStringLiteral("library.channel.446162500"));
    settle();
    // The click chooses the channel and leaves no part chosen, although a part of the other
    // channel was chosen before it.
    EXPECT_EQ(s->fields().selectedRecordingChannel, "446162500");
    EXPECT_FALSE(s->fields().selectedPartURI);
}

// The window is 1360 wide in these tests. The page's right edge is checked against the window and
// not its width alone, so a page that kept its width but moved would also be noticed.
TEST_F(LibraryViewsTest, TheInspectorColumnComesAndGoesAndThePageTakesItsRoom) {
    twoChannels();
    show();
    QWidget* page = named("library.page");
    EXPECT_TRUE(named("library.inspector")->isVisible());
    EXPECT_EQ(named("library.inspector")->width(), 312);
    EXPECT_EQ(named("library.sidebar")->width(), 236);
    EXPECT_EQ(named("player")->height(), 88);
    // With the inspector shown the page ends at 1360 - 313 = 1047: the inspector's 312 and one
    // more for the line between them. Once it is hidden that line goes too, and the edge lies at
    // 1360.
    EXPECT_EQ(page->mapTo(body.get(), QPoint(page->width(), 0)).x(), 1360 - 313);
    s->setInspectorShown(false);
    settle();
    EXPECT_FALSE(named("library.inspector")->isVisible());
    EXPECT_EQ(page->mapTo(body.get(), QPoint(page->width(), 0)).x(), 1360)
        << "the page reaches the right edge";
}

TEST_F(LibraryViewsTest, TheHeaderSaysTuningAndSizeAndItsSwitchFollowsTheLink) {
    // The first half needs no window: it builds a channel with one recording by hand and compares
    // the words alone. The channel's mode and the recording's mode are set together so that both
    // agree.
    RecordingChannel c;
    c.frequencyHz = 145'500'000;
    const struct {
        const char* what;
        v1::DemodMode mode;
        uint32_t width;
        std::string words;
    } cases[] = {
        {"no mode", v1::DEMOD_MODE_UNSPECIFIED, 12'500, "145.500 MHz"},
        {"a width", v1::NFM, 12'500, "145.500 MHz \u00B7 NFM 12.5 kHz"},
        {"no width known", v1::AM, 0, "145.500 MHz \u00B7 AM"},
        {"a mode the schema lacks", v1::DemodMode(42), 0, "145.500 MHz \u00B7 unspecified"},
    };
    // A width is named only along with a mode, so the first case drops its 12,500 Hz. A width of 0
    // counts as not known and is left out. A mode number outside the schema is named
    // "unspecified", while the schema's own unspecified value is not named at all.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.mode = k.mode;
        RecordingSummary r = testing::recording("job_x", c.frequencyHz);
        r.mode = k.mode;
        r.bandwidthHz = k.width;
        c.recordings = {r};
        // The words are made from the recordings' groups as well as from the channel, so the
        // groups are computed again for each case, after the mode and the width were changed.
        const auto groups = Recordings::groups(c.recordings, {}, {});
        EXPECT_EQ(LibraryWords::tuningWords(c, groups), k.words);
    }

    twoChannels();
    s->setSelectedRecordingChannel("145500000");
    show();
    auto* header = body->page()->header();
    // The title has four decimals and no unit, while the subtitle below starts with three decimals
    // and MHz. The two come from different formatters and are not meant to be equal.
    EXPECT_EQ(header->title()->text(), QStringLiteral("145.5000")) << "the major digits, not the words";
    EXPECT_TRUE(header->subtitle()->text().startsWith(
        QStringLiteral("145.500 MHz \u00B7 NFM 12.5 kHz \u00B7 2 recordings")))
        << header->subtitle()->text().toStdString();
    // Recording needs the daemon, so the switch is enabled on a live link only. Tune just goes
    // back to the radio and stays enabled in every state. The live state comes last so that the
    // checks below run with an enabled switch.
    for (const auto& [connection, enabled] :
         std::vector<std::pair<MirrorConnection, bool>>{{MirrorConnection::connecting(), false},
                                                        {MirrorConnection::idle(), false},
                                                        {MirrorConnection::live(), true}}) {
        s->store(Field::connection, s->f_.connection, connection);
        settle();
        EXPECT_EQ(header->recordSwitch()->isEnabled(), enabled);
        EXPECT_FALSE(header->recordSwitch()->isChecked());
        EXPECT_TRUE(header->tune()->isEnabled());
    }
    // A running record job of the channel turns the switch on and names the job.
    recordRunning("job_b", 145'500'000);
    settle();
    // Nobody clicked the switch: its position comes from the running jobs the daemon lists. A job
    // started by some other means therefore turns it on as well.
    EXPECT_TRUE(header->recordSwitch()->isChecked());
    // Read through plain(), since a tooltip may hold markup or non-breaking spaces around the
    // job's name.
    EXPECT_EQ(plain(header->recordSwitch()->toolTip()),
              QStringLiteral("Stop recording job_b; its parts stay on disk"));
    // Tune goes back to the radio.
    QTest::mouseClick(header->tune(), Qt::LeftButton);
    settle();
    EXPECT_EQ(s->fields().place, WindowPlace::radio);
}

// Two ways of having nothing to list are told apart. A chosen channel that no longer has
// recordings gets a notice, because the choice still stands; with no choice at all the page stays
// bare.
TEST_F(LibraryViewsTest, APickedChannelThatIsGoneShowsItsNotice) {
    twoChannels();
    s->setSelectedRecordingChannel("145500000");
    show();
    EXPECT_TRUE(body->page()->list()->isVisible());
    EXPECT_FALSE(body->page()->notice()->isVisible());
    // Keeping only the first recording takes both of the 145.5 MHz ones away, while the session
    // goes on holding that channel as the chosen one.
    s->setRecordings({s->fields().recordings.front()});
    settle();
    EXPECT_FALSE(body->page()->list()->isVisible());
    EXPECT_FALSE(body->page()->header()->isVisible());
    EXPECT_TRUE(body->page()->notice()->isVisible());
    // Nothing picked: the ground alone.
    s->setSelectedRecordingChannel(std::nullopt);
    settle();
    EXPECT_FALSE(body->page()->notice()->isVisible());
    EXPECT_FALSE(body->page()->list()->isVisible());
}

// An earlier day is closed until it is clicked, and its parts then have no rows at all. Tests tell
// open from closed by whether rectOf() gives an empty rectangle.
TEST_F(LibraryViewsTest, DaysListTheirPartsAndAnEarlierDayOpensOnAClick) {
    twoChannels();
    s->setSelectedRecordingChannel("145500000");
    show();
    auto* list = body->page()->list();
    const PageModel& model = body->page()->model();
    // One recent day, then "Earlier" with the day 40 days ago, closed.
    const QString earlierID = QStringLiteral("library.day.") +
                              QString::fromStdString(ViewIdentifier::slug(model.days().back().title));
    EXPECT_FALSE(list->rectOf(QStringLiteral("library.day.today")).isEmpty());
    EXPECT_FALSE(list->rectOf(QStringLiteral("library.day.today.play")).isEmpty());
    EXPECT_FALSE(list->rectOf(QStringLiteral("library.part.0")).isEmpty());
    EXPECT_TRUE(list->rectOf(QStringLiteral("library.part.1")).isEmpty()) << "its day is closed";
    // Taken while the day is still closed, when the tip offers to show its parts.
    EXPECT_EQ(tipAt(list->viewport(), list->rectOf(earlierID).center()),
              QStringLiteral("Show ") + QString::fromStdString(model.days().back().title) +
                  QStringLiteral("'s parts"));
    clickItem(list, earlierID);
    settle();
    // The session keeps the open days by the day's id and not by its title or its row, so the
    // state can outlast a rebuild of the rows.
    EXPECT_TRUE(s->fields().openedDays.contains(model.days().back().id));
    EXPECT_FALSE(list->rectOf(QStringLiteral("library.part.1")).isEmpty());
    EXPECT_FALSE(list->rectOf(earlierID + QStringLiteral(".play")).isEmpty());
    // Each strip reads its count of parts to assistive technologies, "1 parts" too.
    EXPECT_EQ(stripNames(list), (std::vector<QString>{QStringLiteral("1 parts through the day"),
                                                      QStringLiteral("2 parts through the day")}));
    EXPECT_EQ(LibraryWords::stripLabel(0), "0 parts through the day") << "an undated day has no marks";
    // The same row opens and closes its day, so a second click takes the day out of openedDays
    // again.
    clickItem(list, earlierID);
    settle();
    EXPECT_TRUE(s->fields().openedDays.empty());
    // Titles of older days name them by day and month.
    DayRows d;
    d.title = "3 Mar";
    // The slug is in lower case with a hyphen for the blank, which gives an earlier day the row
    // identifier library.day.3-mar. earlierDayID() builds its identifiers by the same rule.
    EXPECT_EQ(ViewIdentifier::slug(d.title), "3-mar");
}

// Goes through the accessible tree alone, from the body down, and checks three kinds of row:
// channels, parts and days. It also holds the names and the texts inside apart, since a row's
// children must not be mistaken for its name.
TEST_F(LibraryViewsTest, AnAccessibilityClientReadsTheColumnsAsGroupsAndTheRowsAsButtons) {
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    for (const char* id : {"library.sidebar", "library.page", "library.inspector", "player"}) {
        QAccessibleInterface* a = accessible(QString::fromUtf8(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->role(), QAccessible::Grouping) << id;
    }
    // A channel row is a list item pressed as a click presses it, named by its title, its texts inside.
    for (const RecordingChannel& c : body->sidebar()->shownChannels()) {
        QAccessibleInterface* a =
            accessible(QStringLiteral("library.channel.") + QString::fromStdString(c.id()));
        ASSERT_NE(a, nullptr) << c.id();
        EXPECT_EQ(a->role(), QAccessible::ListItem);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromStdString(c.title()));
        // The subtitle is computed with the same now() and calendar that the window uses. With
        // another clock or zone, words that depend on the day could differ.
        EXPECT_EQ(insideNames(a),
                  (std::vector<QString>{QString::fromStdString(c.title()),
                                        QString::fromStdString(c.subtitle(now(), s->calendar()))}));
    }
    // A part row is a list item named by its words; the one with dropped samples says so inside.
    const PageModel& model = body->page()->model();
    // library.part.1 is job_a/2, the part the fixture gives a gap. Only that row carries a text
    // inside it; the row without a gap has no children.
    const struct {
        const char* id;
        std::vector<QString> inside;
    } parts[] = {{"library.part.0", {}}, {"library.part.1", {QStringLiteral("samples dropped")}}};
    for (const auto& c : parts) {
        QAccessibleInterface* a = accessible(QString::fromUtf8(c.id));
        ASSERT_NE(a, nullptr) << c.id;
        EXPECT_EQ(a->role(), QAccessible::ListItem) << c.id;
        const int at = model.indexOf(QString::fromUtf8(c.id));
        ASSERT_GE(at, 0);
        const PartRowWords words = model.partRow(model.item(at))->words(s->calendar().zone);
        const QString name = a->text(QAccessible::Name);
        // Only the presence of each of the four words is checked here. Their order and the commas
        // between them are pinned by the test that reads the page in words.
        for (const std::string& w : {words.starts, words.length, words.peak, words.size}) {
            EXPECT_TRUE(name.contains(QString::fromStdString(w)))
                << c.id << ": " << name.toStdString() << " lacks " << w;
        }
        EXPECT_EQ(insideNames(a), c.inside) << c.id;
    }
    // A recent day's heading is no button, but its "Play day" is.
    QAccessibleInterface* today = accessible(QStringLiteral("library.day.today"));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->role(), QAccessible::ListItem);
    QAccessibleInterface* play = accessible(QStringLiteral("library.day.today.play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->role(), QAccessible::Button);
    EXPECT_EQ(play->text(QAccessible::Name), QStringLiteral("Play day"));

    // An earlier day is a list item named by its title; open, its "Play day" is inside it.
    s->setSelectedRecordingChannel("145500000");
    settle();
    const QString earlier = earlierDayID();
    // `day` points into the page's model. The title and the words are copied into strings before
    // the press, because opening the day changes the page and the reference should not be read
    // after that.
    const DayRows& day = body->page()->model().days().back();
    const QString title = QString::fromStdString(day.title);
    const QString words = QString::fromStdString(day.earlierWords);
    QAccessibleInterface* closed = accessible(earlier);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->role(), QAccessible::ListItem);
    EXPECT_EQ(closed->text(QAccessible::Name), title);
    EXPECT_EQ(insideNames(closed), (std::vector<QString>{title, words}));
    // The button exists only while the day is open. The press below must therefore bring a new
    // element into being, not just show a hidden one.
    EXPECT_EQ(accessible(earlier + QStringLiteral(".play")), nullptr) << "closed, it has no Play day";
    pressAccessible(earlier);
    settle();
    // Looked up again instead of reusing `closed`: what matters is what a client finds in the tree
    // after the rows have changed.
    QAccessibleInterface* opened = accessible(earlier);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(insideNames(opened), (std::vector<QString>{title, words, QStringLiteral("Play day")}));
    ASSERT_NE(accessible(earlier + QStringLiteral(".play")), nullptr);
    EXPECT_EQ(accessible(earlier + QStringLiteral(".play"))->role(), QAccessible::Button);
}

// Each case runs twice from the same starting state, once with a mouse click and once with an
// accessibility press, and the two end states must be equal. The expected state is never written
// out, so a case stays right when a row's action gains an effect that both routes share.
TEST_F(LibraryViewsTest, AnAccessibilityPressOnARowDoesWhatItsClickDoes) {
    twoChannels();
    s->setSpeechLines({{"job_b", {line("job_b", 1, 2, "meet at the bridge")}}});
    show();
    // What a row's action leaves in the session.
    const auto state = [&] {
        const SessionFields& f = s->fields();
        std::string out = f.selectedRecordingChannel.value_or("-") + " | " + f.selectedPartURI.value_or("-") +
                          " | " + (f.selectedOver ? std::to_string(*f.selectedOver) : "-");
        for (const std::string& d : f.openedDays) {
            out += " | " + d;
        }
        return out;
    };
    const struct {
        const char* what;
        const char* chosen; // the channel chosen before
        const char* query;
        // A function, because earlierDayID() reads the page's model and gives the right answer
        // only after the case's own channel has been chosen.
        std::function<QString()> id;
        std::function<IdentifiedList*()> list;
    } cases[] = {
        {"a channel row chooses its channel", "446162500", "",
         [] { return QStringLiteral("library.channel.145500000"); }, [&] { return body->sidebar()->list(); }},
        {"a channel row with a transcript hit goes to the hit", "446162500", "bridge",
         [] { return QStringLiteral("library.channel.145500000"); }, [&] { return body->sidebar()->list(); }},
        {"an earlier day's row opens the day", "145500000", "", [&] { return earlierDayID(); },
         [&] { return static_cast<IdentifiedList*>(body->page()->list()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = [&] {
            // The channel is chosen before the part and the over are cleared, so anything that
            // choosing it may leave in those two is wiped as well.
            s->setRecordingsQuery(c.query);
            s->setSelectedRecordingChannel(c.chosen);
            s->setSelectedPartURI(std::nullopt);
            s->setSelectedOver(std::nullopt);
            // Loops over a copy of the set. toggleOpened() takes the day out of openedDays, and
            // changing a std::set's elements while walking it would invalidate the iterator.
            for (const std::string& d : std::set<std::string>(s->fields().openedDays)) {
                s->toggleOpened(d);
            }
            settle();
            return state();
        };
        const std::string untouched = before();
        clickItem(c.list(), c.id());
        settle();
        const std::string clicked = state();
        // Without this check a row that does nothing on either route would pass, since two
        // untouched states are equal.
        EXPECT_NE(clicked, untouched) << "the click acts";
        // The second run must start exactly where the first did. A leftover from the click would
        // make the press look right or wrong for no reason of its own.
        EXPECT_EQ(before(), untouched);
        pressAccessible(c.id());
        settle();
        // A press delivered twice is caught too: it would open the earlier day and close it again,
        // and the state would differ from the one after the click.
        EXPECT_EQ(state(), clicked) << "a press does what the click did, once";
    }
}

// A client may hold an element while the page under it is replaced. If elements were known by
// their row number, a late press would then act on whatever row has moved into that place.
TEST_F(LibraryViewsTest, AnElementHeldWhileTheRowsChangePressesNothing) {
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    const QString held = QStringLiteral("library.part.2");
    // Both pages put this row five below today's heading. On the first come the strip, the heads
    // and three parts; on the second the strip, the heads, one part, the Earlier heading and then
    // the earlier day. That overlap is what makes the test bite, and it is asserted below.
    const int row = body->page()->model().indexOf(held);
    ASSERT_GE(row, 0);
    QAccessibleInterface* a = accessible(held);
    ASSERT_NE(a, nullptr);
    // Held by identifier and not by pointer, since the interface itself may be deleted when the
    // rows change. An identifier can be looked up afterwards without touching freed memory.
    const QAccessible::Id id = QAccessible::uniqueId(a);
    // Another channel's page: the held part's place now holds the earlier day's row.
    s->setSelectedRecordingChannel("145500000");
    settle();
    ASSERT_EQ(body->page()->model().item(row).kind, PageItem::Kind::earlierRow);
    // Two outcomes are accepted: the element is gone, or it is still there but no longer valid. In
    // the second case it is pressed all the same, and the checks below show that nothing happened.
    if (QAccessibleInterface* stale = QAccessible::accessibleInterface(id)) {
        EXPECT_FALSE(stale->isValid());
        stale->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    }
    EXPECT_TRUE(s->fields().openedDays.empty()) << "the row now in its place was not pressed";
    EXPECT_FALSE(s->fields().selectedPartURI);
}

// A screen reader keeps the item it last read; a recording that comes on meanwhile moves that item
// down the page, and it is still the same element, read in its words, where the item now stands.
TEST_F(LibraryViewsTest, AnElementFollowsItsItemThroughRowsThatComeBeforeIt) {
    // The counterpart of the test above: the item is still on the page after the change, only
    // lower, so here the element has to survive and to follow it.
    twoChannels();
    s->setSelectedRecordingChannel("145500000");
    show();
    const QString earlier = earlierDayID();
    QAccessibleInterface* held = accessible(earlier);
    ASSERT_NE(held, nullptr);
    // The identifier is taken before the rows change and used for the lookup after it, as a client
    // on the accessibility bus would do. The row and the name are noted for the comparison.
    const QAccessible::Id id = QAccessible::uniqueId(held);
    const QString words = held->text(QAccessible::Name);
    const int row = held->tableCellInterface()->rowIndex();
    // Half an hour old and so newer than job_b; its row goes into today's part of the page, which
    // pushes the earlier day down.
    add({fixtureRecording("job_d", 145'500'000, now() - 30min, {{0, 4}})});
    settle();
    ASSERT_GT(body->page()->model().indexOf(earlier), row) << "the new part came before it";
    QAccessibleInterface* after = QAccessible::accessibleInterface(id);
    ASSERT_NE(after, nullptr) << "the element held went with the rows' change";
    EXPECT_TRUE(after->isValid());
    EXPECT_EQ(after->text(QAccessible::Name), words);
    // The element must report its new place, not the one it was made with; a client uses that
    // index to walk on to the neighbouring rows.
    EXPECT_EQ(after->tableCellInterface()->rowIndex(), body->page()->model().indexOf(earlier));
    EXPECT_EQ(accessible(earlier), after) << "the list hands out the element held, not a second one";
}

TEST_F(LibraryViewsTest, AnAccessibilityPressPlaysAPartOrADay) {
    // Goes all the way to the daemon's side: what counts is the resource in the start request the
    // fake received, together with the part the session then has selected.
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    const struct {
        const char* id;
        const char* plays;
    } cases[] = {{"library.part.1", "corv://recordings/job_a/2"},
                 {"library.day.today.play", "corv://recordings/job_a/1"}};
    for (const auto& c : cases) {
        // Counted before the press and waited past, so the second case cannot be satisfied by the
        // start the first one made.
        const size_t starts = fake.playbackStarts().size();
        pressAccessible(QString::fromUtf8(c.id));
        ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() > starts; })) << c.id;
        // "Play day" begins with the day's first part, so pressing it after part 2 must bring
        // job_a/1.
        EXPECT_EQ(fake.playbackStarts().back().resource_uri(), c.plays) << c.id;
        EXPECT_EQ(s->fields().selectedPartURI, c.plays) << c.id;
    }
    // Ends the session's work with the fake while the fake still exists: it is a local of the test
    // and goes before the fixture's session does.
    s->stop();
}

// Checks the whole column twice, first as a table of what each element reads, then by keys. The
// last line runs the general audit over everything in it, including elements the table does not
// name.
TEST_F(LibraryViewsTest, TheSidebarReadsAsAFieldAndAListOfChannelButtons) {
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    IdentifiedList* list = body->sidebar()->list();
    // Gives back a function, so the row is looked up while the table is being checked. The row
    // must exist then, as its object is read without a null check.
    const auto channel = [&](const char* id) {
        return [this, id] { return accessible(QString::fromUtf8(id))->object(); };
    };
    // Takes the tooltip's words from the channel at that place in the list. The order is the one
    // another test pins: 0 is 446.1625 MHz and 1 is 145.5 MHz.
    const auto help = [&](size_t i) {
        return QString::fromStdString(LibraryWords::channelHelp(body->sidebar()->shownChannels()[i]));
    };
    const QString press = QAccessibleActionInterface::pressAction();
    expectReadings({
        {"the search field",
         [&] { return named("library.search"); },
         QAccessible::EditableText,
         QStringLiteral("Search recordings"),
         QStringLiteral("Search recordings"),
         {QAccessibleActionInterface::setFocusAction()}},
        {"the channel list",
         [&] { return list; },
         QAccessible::List,
         QStringLiteral("Channels"),
         QString(),
         {QAccessibleActionInterface::setFocusAction()}},
        {"a channel row",
         channel("library.channel.446162500"),
         QAccessible::ListItem,
         QStringLiteral("446.1625"),
         help(0),
         {press}},
        {"another channel row",
         channel("library.channel.145500000"),
         QAccessible::ListItem,
         QStringLiteral("145.5000"),
         help(1),
         {press}},
    });
    EXPECT_FALSE(help(0).isEmpty());
    // The arrows move the focused list's current item; Return chooses it as a click does.
    focusItem(list, 0);
    QTest::keyClick(list, Qt::Key_Down);
    // An arrow moves the current item only. The channel the session has chosen changes with the
    // Return further down, or with Space, so walking through the list does not switch the page.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(testing::readingOf(accessible(QStringLiteral("library.channel.145500000"))).focusable);
    QAccessibleInterface* current = accessible(QStringLiteral("library.channel.145500000"));
    // The focus has to be reported on the row and not on the list as a whole; otherwise a screen
    // reader would say the list's name at each arrow key.
    EXPECT_TRUE(current->state().focused) << "the current item is the focused element";
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(s->fields().selectedRecordingChannel, "145500000");
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    settle();
    EXPECT_EQ(s->fields().selectedRecordingChannel, "446162500");
    // Compared with an empty list instead of testing empty(), so that a failure prints the
    // problems found.
    EXPECT_EQ(testing::accessibilityProblems(body->sidebar()), std::vector<std::string>());
}

// Builds one page that holds nearly every kind of item at once, reads each of them, and then uses
// the actions they offer. The reading comes first, because the actions that follow start playback
// and a job and finally leave the page.
TEST_F(LibraryViewsTest, ThePageReadsItsHeaderHeadingsPartsAndLinesInWords) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    const auto t = now() - 2h;
    add({fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}}),
         fixtureRecording("job_e", 446'162'500, t - 24h * 40, {{0, 6}})});
    s->setSelectedRecordingChannel("446162500");
    show();
    // The session loads speech and manifests of its own accord through the fake. A load still
    // under way could come in after the lines set by hand below and take their place.
    ASSERT_TRUE(h.runQueuedUntil(
        [&] { return s->fields().speechLoads.empty() && s->fields().manifestLoads.empty(); }));
    SpeechLine heard = line("job_a", 1, 1, "meet at the bridge");
    // The line reads its words, its callsigns and its source in that order, with the confidence as
    // a rounded percentage: 0.92 becomes "92%". The second line has no text and no confidence, so
    // it reads "(nothing heard)" and the model's name alone.
    heard.callsigns = {"DL1ABC"};
    heard.confidence = 0.92;
    s->setSpeechLines({{"job_a", {heard, line("job_a", 2, 1, "")}}});
    // Marks job_a as having more words than were loaded, which is what puts the note item on the
    // page.
    s->store(Field::speechTruncated, s->f_.speechTruncated, std::set<std::string>{"job_a"});
    MirrorState m = s->fields().state;
    v1::Job failed;
    failed.set_job_id("tr_1");
    failed.set_state(v1::FAILED);
    // The failed job is tied to the recording by its decode source, and the page turns it into the
    // status row. The angle brackets in the message must come out as typed and not vanish as a
    // tag.
    failed.mutable_decode()->set_source_uri("corv://recordings/job_a");
    failed.mutable_error()->set_message("no model <here>");
    m.jobs.push_back(failed);
    s->store(Field::state, s->f_.state, m);
    settle();
    auto* header = body->page()->header();
    const PageModel& model = body->page()->model();
    // Builds the expected name from the model's own words, in the order of the column heads and
    // with commas between them. The times are formatted in the calendar's zone, so the expectation
    // holds wherever the test runs.
    const auto partName = [&](const char* id) {
        const PartRowWords w =
            model.partRow(model.item(model.indexOf(QString::fromUtf8(id))))->words(s->calendar().zone);
        return QString::fromStdString(w.starts + ", " + w.length + ", " + w.peak + ", " + w.size);
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    const DayRows& earlier = model.days().back();
    const QString title = QString::fromStdString(earlier.title);
    // A row that can be used offers an action, and its description says what that action does.
    // Strips, column heads, notes and the Earlier heading offer none. The heading of today's day
    // names its action "Play day" instead of the usual press, as it stands in for the button
    // inside it.
    expectReadings({
        {"the record switch, a check box as the inspector's",
         [&] { return header->recordSwitch(); },
         QAccessible::CheckBox,
         QStringLiteral("Record transmissions"),
         QStringLiteral(
             "Record this channel while its squelch is open, at the daemon's auto squelch. The daemon "
             "keeps recording after the window closes."),
         {press, toggle}},
        {"Tune",
         [&] { return header->tune(); },
         QAccessible::Button,
         QStringLiteral("Tune"),
         QStringLiteral("Back to Radio, tuned to 446.1625 MHz"),
         {press}},
        {"a day's heading, which offers what Space on it does",
         [&] { return pageItem(QStringLiteral("library.day.today")); },
         QAccessible::ListItem,
         QStringLiteral("today"),
         QStringLiteral("Play day"),
         {QStringLiteral("Play day")}},
        {"a day's strip",
         [&] { return pageItem(PageItem::Kind::strip); },
         QAccessible::ListItem,
         QStringLiteral("2 parts through the day"),
         QString(),
         {}},
        {"the column heads",
         [&] { return pageItem(PageItem::Kind::columnHead); },
         QAccessible::ListItem,
         QStringLiteral("Starts, Length, Level, Peak, Size"),
         QString(),
         {}},
        {"a part row with its speech actions",
         [&] { return pageItem(QStringLiteral("library.part.0")); },
         QAccessible::ListItem,
         partName("library.part.0"),
         QStringLiteral("Play"),
         {press, menu}},
        {"the transcription's status",
         [&] { return pageItem(PageItem::Kind::speechStatus); },
         QAccessible::ListItem,
         QStringLiteral("Could not transcribe: no model <here>"),
         QString(),
         {}},
        {"a transcript line",
         [&] { return pageItem(QStringLiteral("corv://recordings/job_a/1#1")); },
         QAccessible::ListItem,
         QStringLiteral("meet at the bridge, DL1ABC, whisper-1 \u00B7 92%"),
         QStringLiteral("Play over 1 of part 1: what the model heard, to check by ear"),
         {press}},
        {"a line that heard nothing",
         [&] { return pageItem(QStringLiteral("corv://recordings/job_a/2#1")); },
         QAccessible::ListItem,
         QStringLiteral("(nothing heard), whisper-1"),
         QStringLiteral("Play over 1 of part 2: what the model heard, to check by ear"),
         {press}},
        {"the note of words not loaded",
         [&] { return pageItem(PageItem::Kind::moreNote); },
         QAccessible::ListItem,
         QStringLiteral("(more words not loaded)"),
         QString(),
         {}},
        {"the earlier heading",
         [&] { return pageItem(PageItem::Kind::earlierHeading); },
         QAccessible::ListItem,
         QStringLiteral("Earlier"),
         QString(),
         {}},
        {"an earlier day",
         [&] { return pageItem(earlierDayID()); },
         QAccessible::ListItem,
         title,
         QStringLiteral("Show ") + title + QStringLiteral("'s parts"),
         {press}},
    });
    EXPECT_TRUE(testing::readingOf(header->recordSwitch()).checkable);
    // The end item is a row of the model like any other, so arrow keys and indices count it; it is
    // only kept from being read.
    EXPECT_FALSE(testing::readingOf(pageItem(PageItem::Kind::end)).showing) << "the end space says nothing";
    EXPECT_EQ(testing::accessibilityProblems(body->page()), std::vector<std::string>());

    // A line's press plays its over, as its click does.
    const QString over = QStringLiteral("corv://recordings/job_a/1#1");
    ASSERT_TRUE(testing::act(pageItem(over), press));
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() == 1; }));
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/1");
    EXPECT_EQ(s->fields().selectedOver, 1);
    const auto played = h.log->linesOf("playback");
    // The log is what tells an over from a plain part, since the start request names the part
    // either way. "whole part" is there because no squelch times are known for this part, so the
    // over cannot be cut out of it.
    EXPECT_NE(std::find(played.begin(), played.end(), "over 1 of corv://recordings/job_a/1, whole part"),
              played.end());
    s->setSelectedOver(std::nullopt);
    // The over was cleared just before, so finding it set to 1 again proves that the click did it
    // and not the press above.
    clickItem(body->page()->list(), over);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() == 2; }));
    // Compares the complete requests byte for byte, so a field that only one of the two routes
    // fills in would show as a difference.
    EXPECT_EQ(fake.playbackStarts()[1].SerializeAsString(), fake.playbackStarts()[0].SerializeAsString());
    EXPECT_EQ(s->fields().selectedOver, 1);

    // ShowMenu opens the part row's right-click menu, with the same speech actions.
    const auto openMenu = [&]() -> QStringList {
        // Reads the menu that is already open; it does not open one. It collects the entries of
        // the visible menu, closes it and settles, so that the next call sees only a menu opened
        // after this one.
        settle();
        QStringList texts;
        for (QMenu* m : body->findChildren<QMenu*>(QStringLiteral("library.part.menu"))) {
            // A closed menu can still be among the body's children, and its texts would otherwise
            // be counted a second time.
            if (m->isVisible()) {
                for (QAction* a : m->actions()) {
                    texts << a->text();
                }
                m->close();
            }
        }
        settle();
        return texts;
    };
    ASSERT_TRUE(testing::act(pageItem(QStringLiteral("library.part.0")), menu));
    const QStringList shown = openMenu();
    EXPECT_FALSE(shown.isEmpty());
    auto* list = body->page()->list();
    QContextMenuEvent right(QContextMenuEvent::Mouse,
                            list->rectOf(QStringLiteral("library.part.0")).center());
    QApplication::sendEvent(list->viewport(), &right);
    // The same entries in the same order, whether the menu came from the accessibility action or
    // from a right click. An empty list on both sides is excluded by the check above.
    EXPECT_EQ(openMenu(), shown);

    // The record switch's Toggle starts the job its click starts, and its new position is told;
    // Tune's press goes back to the radio.
    EXPECT_FALSE(testing::readingOf(header->recordSwitch()).checked);
    {
        // Lives only inside this block, so it hears the switch's change and none of the events
        // that the press on Tune brings afterwards.
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        ASSERT_TRUE(testing::act(header->recordSwitch(), toggle));
        // Waits for the job request to reach the fake. The checked state is read after it, once
        // the toggle has had its effect.
        ASSERT_TRUE(h.runQueuedUntil([&] { return fake.jobStarts().size() == 1; }));
        EXPECT_THAT(heard.words(), ::testing::Contains("checked of library.page.record"));
    }
    EXPECT_EQ(fake.jobStarts()[0].record().frequency_hz(), 446'162'500u);
    EXPECT_TRUE(header->recordSwitch()->isChecked());
    EXPECT_TRUE(testing::readingOf(header->recordSwitch()).checked);
    ASSERT_TRUE(testing::act(header->tune(), press));
    settle();
    EXPECT_EQ(s->fields().place, WindowPlace::radio);
    s->stop();
}

TEST_F(LibraryViewsTest, TheFocusedPageMovesWithTheArrowsAndPlaysOnSpaceOrReturn) {
    tools::testing::TuneFake fake;
    showOver(fake, "446162500");
    auto* list = body->page()->list();
    // Where the heading stands is asked of the model and not assumed, and the same number is used
    // at the end to check that the way back up was counted right.
    const int row = body->page()->model().indexOf(QStringLiteral("library.day.today"));
    focusItem(list, row);
    // Down from the heading: the strip, the column heads, the first part.
    for (int i = 0; i < 3; ++i) {
        // Each of the rows passed on the way can be the current item, though the strip and the
        // heads do nothing when pressed.
        QTest::keyClick(list, Qt::Key_Down);
    }
    ASSERT_EQ(list->currentIndex().data(IdentifiedList::IdRole).toString(), QStringLiteral("library.part.0"));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() == 1; }));
    EXPECT_EQ(fake.playbackStarts()[0].resource_uri(), "corv://recordings/job_a/1");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() == 2; }));
    // Return and Space do the same on a part row; the starts are counted up from 1 to 3, so a key
    // that started nothing, or started twice, is noticed.
    EXPECT_EQ(fake.playbackStarts()[1].resource_uri(), "corv://recordings/job_a/2");
    // A day's heading is no button: Return presses its "Play day", which starts at the day's first part.
    for (int i = 0; i < 4; ++i) {
        // Four rows up from the second part: the first part, the column heads, the strip and the
        // heading.
        QTest::keyClick(list, Qt::Key_Up);
    }
    ASSERT_EQ(list->currentIndex().row(), row);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.playbackStarts().size() == 3; }));
    EXPECT_EQ(fake.playbackStarts()[2].resource_uri(), "corv://recordings/job_a/1");
    const auto played = h.log->linesOf("playback");
    // The request for the day and the one for its first part name the same resource, so the log is
    // what shows that the whole day was asked for.
    EXPECT_TRUE(std::any_of(played.begin(), played.end(),
                            [](const std::string& l) { return l.starts_with("play day"); }));
    s->stop();
}

// The player bar's buttons and the inspector's are read in one table, with part 2 of 3 selected.
// From the middle part both Previous and Next have somewhere to go; at either end one of them
// would be disabled.
TEST_F(LibraryViewsTest, ThePlayerAndTheInspectorReadTheirButtonsInWords) {
    tools::testing::TuneFake fake;
    showOver(fake, "446162500");
    s->setSelectedPartURI("corv://recordings/job_a/2");
    settle();
    PlayerBar* player = body->player();
    const QString press = QAccessibleActionInterface::pressAction();
    expectReadings({
        {"previous part",
         [&] { return player->previous(); },
         QAccessible::Button,
         QStringLiteral("Previous part"),
         QStringLiteral("Previous part"),
         {press}},
        {"play",
         [&] { return player->play(); },
         QAccessible::Button,
         QStringLiteral("Play"),
         QStringLiteral("Play"),
         {press}},
        {"next part",
         [&] { return player->next(); },
         QAccessible::Button,
         QStringLiteral("Next part"),
         QStringLiteral("Next part"),
         {press}},
        {"play all",
         [&] { return named("library.inspector.playall"); },
         QAccessible::Button,
         QStringLiteral("Play all 3"),
         QStringLiteral("Play all"),
         {press}},
        {"the part's file",
         [&] { return named("library.inspector.finder"); },
         QAccessible::Button,
         QStringLiteral("Show in File Manager"),
         QStringLiteral("Select this part's file in the file manager"),
         {press}},
        {"delete",
         [&] { return named("library.inspector.delete"); },
         QAccessible::Button,
         QStringLiteral("Delete recording\u2026"),
         QStringLiteral("Delete every part of this recording"),
         {press}},
    });
    // The volume control is the radio's own, read in its view's table.
    std::vector<std::string> problems = testing::accessibilityProblems(player);
    // Takes out only the entries whose text begins with the volume control's identifier. Any other
    // problem in the player bar still fails the check.
    std::erase_if(problems, [](const std::string& p) { return p.starts_with("player.volume"); });
    EXPECT_EQ(problems, std::vector<std::string>());
    EXPECT_EQ(testing::accessibilityProblems(body->inspector()), std::vector<std::string>());
    // Next part by a press, then back by a click, then next again by Space on the focused button.
    ASSERT_TRUE(testing::act(player->next(), press));
    settle();
    // Nothing plays here, so the buttons move the selection from part to part, and the session's
    // field is enough to follow them: 2 to 3, back to 2, and on to 3 again.
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/3");
    QTest::mouseClick(player->previous(), Qt::LeftButton);
    settle();
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/2");
    player->next()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(player->next(), Qt::Key_Space);
    settle();
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/3");
    s->stop();
}

TEST_F(LibraryViewsTest, TabWalksTheLibraryInReadingOrder) {
    // A middle part is chosen before showing, which fills the inspector and enables both Previous
    // and Next. A disabled button takes no Tab focus and would be missing from the walk.
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    s->setSelectedPartURI("corv://recordings/job_a/2");
    show();
    named("library.search")->setFocus(Qt::TabFocusReason);
    // Starts the list with the widget that really has the focus. If the search field had not taken
    // it, the comparison at the end would show that at its first entry.
    std::vector<QString> order{QApplication::focusWidget()->objectName()};
    // The 20 is a bound and not the expected count. With the 11 stops below, the eleventh Tab
    // comes back to the search field and ends the loop; a focus that never came back would stop at
    // the bound with too many entries.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The focus may be nowhere after a Tab, and an empty name is recorded then.
        const QString at =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        if (at == order.front()) {
            break;
        }
        order.push_back(at);
        // A screen reader says each stop by its name: none is a bare "list".
        EXPECT_FALSE(testing::readingOf(QApplication::focusWidget()).name.isEmpty()) << at.toStdString();
    }
    EXPECT_EQ(order, (std::vector<QString>{
                         QStringLiteral("library.search"), QStringLiteral("library.channels"),
                         QStringLiteral("library.page.record"), QStringLiteral("library.page.tune"),
                         QStringLiteral("library.page.list"), QStringLiteral("library.inspector.playall"),
                         QStringLiteral("library.inspector.finder"),
                         QStringLiteral("library.inspector.delete"), QStringLiteral("player.previous"),
                         QStringLiteral("player.play"), QStringLiteral("player.next")}));
}

// Follows a level graph from the request a painted row makes to the pixels of its bars. The fake
// answers with nothing, so the graph that is drawn is stored by hand.
TEST_F(LibraryViewsTest, RowsAskForTheirGraphsAndPaintTheirBars) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    // After a paint the rows in view asked for their graphs; the fake finds no file, so each comes
    // back empty.
    ASSERT_TRUE(h.runQueuedUntil([&] {
        // Rows ask for their graphs when they are painted, so the paint events have to be let
        // through while waiting. Without this line the condition could wait for requests that
        // nobody makes.
        QApplication::processEvents();
        return s->fields().levelGraphs.size() >= 3 && s->fields().levelGraphLoads.empty();
    }));
    // A graph stored reaches its row: the row paints again by itself (no grab forces it), and the
    // bars paint in the playing colour once it plays.
    settle();
    // Noted only after settle(), so that paints still owed to the loading are not counted as the
    // answer to the graph stored next.
    const int paintsBefore = body->page()->list()->delegate().paints;
    auto graphs = s->fields().levelGraphs;
    // Sixteen values of 1.0 make each bar as tall as it gets, so a point at the row's middle
    // height is certain to lie on one.
    graphs["corv://recordings/job_a/1"] = std::vector<float>(16, 1.0f);
    s->store(Field::levelGraphs, s->f_.levelGraphs, graphs);
    settle();
    EXPECT_GT(body->page()->list()->delegate().paints, paintsBefore);
    PartPlayback playing = s->fields().partPlayback;
    playing.playingURI = "corv://recordings/job_a/1";
    s->store(Field::partPlayback, s->f_.partPlayback, playing);
    settle();
    auto* list = body->page()->list();
    const QRect row = list->rectOf(QStringLiteral("library.part.0"));
    // grab() draws the viewport itself, so the picture's pixels and rectOf() share one origin.
    // They also share one scale as long as the device pixel ratio is 1.
    QImage img = list->viewport()->grab().toImage();
    // The same grid function is given the row's width less 24 on each side, and its left edge is
    // then moved back in by 24. One pixel more lands inside the first bar and not on its edge.
    const PartGrid g = partGrid(row.width() - 48, 30);
    const QPoint bar(row.left() + 24 + int(g.level.left()) + 1, row.center().y());
    EXPECT_EQ(img.pixelColor(bar), Theme::accent());
    // The row that plays offers to pause, so the stored playback state reaches the tooltip as well
    // as the colour.
    EXPECT_EQ(tipAt(list->viewport(), row.center()), QStringLiteral("Pause"));
    s->stop();
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    // Counts from the moment it is installed as an event filter on a widget; it sees that widget's
    // events and not those of its children.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // Adds 1 for a paint and 0 for anything else, as the comparison's bool becomes an int.
        // Returning false lets the event go on, so the widget still paints as it would without the
        // counter.
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Position ticks come in over and over while a part plays, so their cost counts. One tick must
// repaint the playing row and nothing else, neither the other rows nor the page behind the list.
TEST_F(LibraryViewsTest, APositionTickRepaintsThePlayingRowAlone) {
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    PartPlayback playing;
    // The playback is put in place by hand, with no daemon behind it. The identifier has to equal
    // the one tick() lists, since that is how the session finds its own playback among those
    // reported.
    playing.playbackID = "pb_1";
    playing.playingURI = "corv://recordings/job_a/2";
    s->store(Field::partPlayback, s->f_.partPlayback, playing);
    show();
    const auto tick = [&](uint64_t position) {
        MirrorState m = s->fields().state;
        v1::Playback p;
        p.set_playback_id("pb_1");
        p.set_sample_rate(48'000);
        // 384,000 samples at 48,000 a second are the 8 seconds of the fixture's second part. The
        // two ticks below then stand at 1 and at 2 seconds.
        p.set_samples(384'000);
        p.set_position(position);
        m.playbacks = SharedList<v1::Playback>();
        m.playbacks.push_back(p);
        s->store(Field::state, s->f_.state, m);
        settle();
    };
    // The first tick also brings the playback into the daemon's list, which is a larger change
    // than a new position. It is made before the counters start, so that only a pure position
    // change is measured.
    tick(48'000);
    PaintCounter page;
    body->page()->installEventFilter(&page);
    // The delegate counts the rows it paints, so the difference is a number of rows; the filter on
    // the page counts whole paint events.
    const int rowsBefore = body->page()->list()->delegate().paints;
    tick(96'000);
    EXPECT_EQ(body->page()->list()->delegate().paints - rowsBefore, 1) << "the playing row";
    EXPECT_EQ(page.paints, 0) << "the list paints its own ground; the page under it stays";
    body->page()->removeEventFilter(&page);
}

// Loading is tied to what is in view: a graph is asked for when its row is painted, and again if
// it was dropped in the meantime. A row far down must not load until it has been scrolled to.
TEST_F(LibraryViewsTest, RowsScrolledIntoViewAndGraphsDroppedAskAgain) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    std::vector<FixturePart> parts;
    for (int i = 0; i < 60; ++i) {
        // Part 60 starts at 59 × 20 = 1180 seconds. Sixty rows are far more than a window 500 high
        // can show, so the last one begins out of view.
        parts.emplace_back(i * 20.0, 10.0);
    }
    add({fixtureRecording("job_a", 446'162'500, now() - 3h, parts)});
    s->setSelectedRecordingChannel("446162500");
    show(QSize(1360, 500));
    const std::string last = "corv://recordings/job_a/60";
    const auto loaded = [&](const std::string& uri) {
        // True once the graph is there and no load is still under way. The paint events are
        // handled inside the wait, because painting is what starts the loads.
        return h.runQueuedUntil([&] {
            QApplication::processEvents();
            return s->fields().levelGraphs.contains(uri) && s->fields().levelGraphLoads.empty();
        });
    };
    ASSERT_TRUE(loaded("corv://recordings/job_a/1"));
    settle();
    // Read only after all loads have ended, so the missing entry means that nobody asked for it
    // and not that it was still to come.
    EXPECT_FALSE(s->fields().levelGraphs.contains(last)) << "out of view";
    auto* list = body->page()->list();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_TRUE(loaded(last)) << "it came into view";
    // The graphs dropped: the rows in view ask again.
    s->store(Field::levelGraphs, s->f_.levelGraphs, decltype(s->f_.levelGraphs)());
    // Nothing was scrolled in between. The change of the field alone has to make the visible rows
    // paint and ask anew.
    EXPECT_TRUE(loaded(last));
    s->stop();
}

// Checks the painting itself, as a right string in the model does not show how it was drawn. The
// markup is put into the model's name, which the line prints at its right edge.
TEST_F(LibraryViewsTest, PaintedWordsAreNeverMarkup) {
    twoChannels();
    SpeechLine l = line("job_a", 1, 1, "base to unit four");
    l.model = "<b>mmmmmmmm</b>";
    s->setSpeechLines({{"job_a", {l}}});
    s->setSelectedRecordingChannel("446162500");
    show();
    auto* list = body->page()->list();
    const QRect r = list->rectOf(QStringLiteral("corv://recordings/job_a/1#1"));
    ASSERT_FALSE(r.isEmpty());
    // The source words stand at the right of the line; as markup the closing tag would vanish and
    // the bold word end well short of that edge.
    const QImage img = list->viewport()->grab().toImage();
    const QFontMetricsF foot(Theme::Font::footnote());
    // The text ends at the row's right side less the page's inset and 6 more. The strip looked at
    // is just as wide as "</b>" in that font, so ink inside it can only come from the end of the
    // typed text.
    const int right = r.right() - int(PageDelegate::inset) - 6;
    const int tag = int(foot.horizontalAdvance(QStringLiteral("</b>")));
    int ink = 0;
    for (int x = right - tag + 1; x < right; ++x) {
        // Covers one line of the small font, from 4 below the row's top. A pixel counts as ink
        // when it is clearly lighter than the ground, by more than 40; a soft edge close to the
        // ground is left out.
        for (int y = r.top() + 4; y < r.top() + 4 + int(foot.height()); ++y) {
            ink += img.pixelColor(x, y).lightness() > Theme::ground().lightness() + 40;
        }
    }
    EXPECT_GT(ink, 10) << "the closing tag is drawn as typed";
}

TEST_F(LibraryViewsTest, ARowsClickPlaysItAndTheTooltipFollowsThePlayback) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    show();
    auto* list = body->page()->list();
    // No playback has been started yet, so the tip offers to play.
    EXPECT_EQ(tipAt(list->viewport(), list->rectOf(QStringLiteral("library.part.0")).center()),
              QStringLiteral("Play"));
    clickItem(list, QStringLiteral("library.part.0"));
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    EXPECT_EQ(fake.playbackStarts().front().resource_uri(), "corv://recordings/job_a/1");
    EXPECT_EQ(s->fields().selectedPartURI, "corv://recordings/job_a/1");
    // A row outside the page has no place on it.
    PageModel::Inputs in;
    // With no days and no notes the model still yields one item, so code that counts rows must not
    // take a page of one row for a page with a part.
    EXPECT_EQ(PageModel::items(in, {}).size(), 1u) << "the end space alone";
    s->stop();
}

// A hover tells what a click there does: where a click does nothing, the tooltip says nothing.
TEST_F(LibraryViewsTest, OnlyAnItemsOwnRectangleTakesItsClickAndShowsItsTooltip) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    const auto t = now() - 2h;
    // job_d starts 10 minutes after job_a, which makes it a second recording on the same day. That
    // gives the page a gap between two recordings, and job_c adds the closed earlier day.
    add({fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}}),
         fixtureRecording("job_d", 446'162'500, t + 10min, {{0, 6}}),
         fixtureRecording("job_c", 446'162'500, t - 24h * 40, {{0, 6}})});
    s->setSelectedRecordingChannel("446162500");
    show();
    s->setSpeechLines({{"job_a", {line("job_a", 1, 1, "words")}}});
    settle();
    auto* list = body->page()->list();
    const QString speech = QStringLiteral("corv://recordings/job_a/1#1");
    // The first part of the day's second recording stands below a gap.
    QString opensRecording;
    for (const PageItem& item : body->page()->model().items()) {
        // Only a row that opens a further recording has space above it. The earlier day is closed
        // and lists no parts, so the one match is the first part of the day's second recording.
        if (item.kind == PageItem::Kind::partRow && item.above > 0) {
            opensRecording = item.id;
        }
    }
    ASSERT_FALSE(opensRecording.isEmpty());
    // Covers what a click on any of these rows could change: the part, its over and the open days.
    // An over that is not set counts as 0, which no real over has.
    const auto state = [&] {
        std::string out = s->fields().selectedPartURI.value_or("-") + "#" +
                          std::to_string(s->fields().selectedOver.value_or(0));
        for (const std::string& d : s->fields().openedDays) {
            out += " | " + d;
        }
        return out;
    };
    // Half the inset is a point inside the row's rectangle but beside what is drawn in it.
    // rectOf() takes in the margins and the gap, so a test against that rectangle alone would
    // accept these points.
    constexpr int margin = int(PageDelegate::inset) / 2;
    const auto left = [](QRect r) { return QPoint(r.left() + margin, r.center().y()); };
    const auto right = [](QRect r) { return QPoint(r.right() - margin, r.center().y()); };
    const auto gap = [](QRect r) { return QPoint(r.center().x(), r.top() + 5); };
    const auto indent = [](QRect r) {
        // Half way into the indent of a transcript line: right of the page's margin and still left
        // of the words.
        return QPoint(r.left() + int(PageDelegate::inset + PageDelegate::speechIndent / 2), r.center().y());
    };
    const auto centre = [](QRect r) { return r.center(); };
    const QString earlierTitle = QString::fromStdString(body->page()->model().days().back().title);
    // Each case pairs the click with the tooltip at the same point. Where `acts` is false the tip
    // is empty, so a hover never promises what a click there does not do.
    const struct {
        const char* what;
        QString id;
        std::function<QPoint(QRect)> at;
        bool acts;
        QString tip;
    } cases[] = {
        {"the margin left of a part", QStringLiteral("library.part.0"), left, false, {}},
        {"the margin right of a part", QStringLiteral("library.part.0"), right, false, {}},
        {"the gap above a recording's first part", opensRecording, gap, false, {}},
        {"the margin left of an earlier day", earlierDayID(), left, false, {}},
        {"the margin right of an earlier day", earlierDayID(), right, false, {}},
        {"a transcript line's indent", speech, indent, false, {}},
        {"an earlier day's row", earlierDayID(), centre, true,
         QStringLiteral("Show ") + earlierTitle + QStringLiteral("'s parts")},
        {"a part's row", opensRecording, centre, true, QStringLiteral("Play")},
        {"a transcript line", speech, centre, true,
         QStringLiteral("Play over 1 of part 1: what the model heard, to check by ear")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s->setSelectedPartURI(std::nullopt);
        for (const std::string& d : std::set<std::string>(s->fields().openedDays)) {
            // Closes again what an earlier case opened, since an open day would change both the
            // row's tip and the effect of the click on it.
            s->toggleOpened(d);
        }
        settle();
        const std::string untouched = state();
        const QRect r = list->rectOf(c.id);
        ASSERT_FALSE(r.isEmpty());
        // The hover comes before the click, because the click may start a playback or open a day,
        // and the words of the tip change with that.
        EXPECT_EQ(tipAt(list->viewport(), c.at(r)).toStdString(), c.tip.toStdString());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, c.at(r));
        settle();
        EXPECT_EQ(state() != untouched, c.acts) << state();
    }
    s->stop();
}

TEST_F(LibraryViewsTest, AChannelThatRecordsShowsTheRecordingDot) {
    twoChannels();
    // Done before the window is shown, so the dot comes from the first build of the row and not
    // from a later update.
    recordRunning("job_b", 145'500'000);
    show();
    IdentifiedList* list = body->sidebar()->list();
    const QRect row = list->rectOf(QStringLiteral("library.channel.145500000"));
    ASSERT_FALSE(row.isEmpty());
    // rectOf() answers in the viewport's coordinates, so the viewport is what has to be grabbed
    // and not the whole list with its frame.
    const QImage img = list->viewport()->grab().toImage();
    // The dot's centre: 6 pt wide, 14 pt in from the row's right edge.
    EXPECT_EQ(img.pixelColor(row.right() - 14 - 3, row.center().y()), Theme::accentRec());
}

TEST_F(LibraryViewsTest, TranscriptLinesShowUnderTheirPartsAndAClickPlaysTheOver) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    std::string longWords;
    for (int i = 0; i < 40; ++i) {
        // Forty times 16 characters make 640, far too many for one line of the page, while the
        // first line stays empty and keeps the smallest height.
        longWords += "words that wrap ";
    }
    show();
    // The session's own reads through the fake have ended before the lines come in.
    ASSERT_TRUE(h.runQueuedUntil(
        [&] { return s->fields().speechLoads.empty() && s->fields().manifestLoads.empty(); }));
    s->setSpeechLines({{"job_a", {line("job_a", 1, 1, ""), line("job_a", 1, 2, longWords)}}});
    s->store(Field::speechTruncated, s->f_.speechTruncated, std::set<std::string>{"job_a"});
    settle();
    auto* list = body->page()->list();
    const QString first = QStringLiteral("corv://recordings/job_a/1#1");
    const QString second = QStringLiteral("corv://recordings/job_a/1#2");
    ASSERT_FALSE(list->rectOf(first).isEmpty());
    EXPECT_GT(list->rectOf(second).height(), list->rectOf(first).height()) << "a wrapped line grows";
    // The more-words note stands under the first part's lines only.
    int notes = 0;
    for (const PageItem& item : body->page()->model().items()) {
        // job_a has three parts, and only one of them has lines. One note shows that it is made
        // for a part with lines and not for each part of a truncated recording.
        notes += item.kind == PageItem::Kind::moreNote;
    }
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(tipAt(list->viewport(), list->rectOf(first).center()),
              QStringLiteral("Play over 1 of part 1: what the model heard, to check by ear"));
    clickItem(list, second);
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    // The request names the part, although a line was clicked. That is why the log and the
    // selected over are read as well.
    EXPECT_EQ(fake.playbackStarts().front().resource_uri(), "corv://recordings/job_a/1");
    const auto played = h.log->linesOf("playback");
    EXPECT_NE(std::find(played.begin(), played.end(), "over 2 of corv://recordings/job_a/1, whole part"),
              played.end())
        << "the over is asked for, not the part";
    EXPECT_EQ(s->fields().selectedOver, 2);
    s->stop();
}

// A search hit may lie in a day that is still closed. Choosing its part and over has to open the
// day first and only then scroll, as a line without a row has no place to scroll to.
TEST_F(LibraryViewsTest, AHitInAClosedEarlierDayOpensItAndCentresTheLine) {
    twoChannels();
    std::vector<SpeechLine> lines;
    for (int over = 1; over <= 30; ++over) {
        // Thirty lines with the target at 15 leave enough rows on both sides to bring it to the
        // middle. Near either end the scroll bar's limit would hold it off centre.
        lines.push_back(line("job_c", 2, over, "over " + std::to_string(over)));
    }
    s->setSpeechLines({{"job_c", lines}});
    s->setSelectedRecordingChannel("145500000");
    show(QSize(1360, 500));
    auto* list = body->page()->list();
    const QString target = QStringLiteral("corv://recordings/job_c/2#15");
    EXPECT_TRUE(list->rectOf(target).isEmpty());
    // The part is set before the over, as the over has a meaning only within a part. The two
    // together name the line job_c/2#15.
    s->setSelectedPartURI("corv://recordings/job_c/2");
    s->setSelectedOver(15);
    settle();
    const QRect r = list->rectOf(target);
    ASSERT_FALSE(r.isEmpty()) << "the day opened";
    // Two pixels are allowed for rounding when a row of odd height is centred. The place can be
    // read at once because SetUp() takes the scroll time away.
    EXPECT_NEAR(r.center().y(), list->viewport()->height() / 2, 2);
    // The same target again does not scroll.
    list->verticalScrollBar()->setValue(0);
    // The over is set to the value it already has. If that scrolled again, the page would jump
    // back whenever the field was written while someone reads elsewhere.
    s->setSelectedOver(15);
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

// Takes one bar through its whole life: nothing chosen, a part chosen, playing, another part only
// selected, and on to the last part. Each stage relies on the one before it.
TEST_F(LibraryViewsTest, ThePlayerBarFollowsThePartInThePlayer) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    show();
    PlayerBar* bar = body->player();
    EXPECT_TRUE(bar->hint()->isVisible());
    EXPECT_EQ(bar->played()->text(), QStringLiteral("0:00.0"));
    EXPECT_EQ(bar->length()->text(), QStringLiteral("0:00.0"));
    EXPECT_FALSE(bar->previous()->isEnabled());
    EXPECT_FALSE(bar->next()->isEnabled());
    // With no part there is nothing to play or to step from, so all three buttons are off and both
    // clocks stand at zero.
    EXPECT_FALSE(bar->play()->isEnabled());
    EXPECT_EQ(bar->progress()->fraction(), 0);

    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    s->setSelectedPartURI("corv://recordings/job_a/1");
    settle();
    EXPECT_FALSE(bar->hint()->isVisible());
    EXPECT_TRUE(bar->play()->isEnabled());
    EXPECT_FALSE(bar->previous()->isEnabled()) << "the first part";
    EXPECT_TRUE(bar->next()->isEnabled());
    EXPECT_EQ(bar->play()->toolTip(), QStringLiteral("Play"));
    QTest::mouseClick(bar->play(), Qt::LeftButton);
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    // Two waits, because two things happen one after the other: the fake receives the start, and
    // then its answer with the playback's identifier reaches the session. The identifier is needed
    // just below.
    ASSERT_TRUE(h.runQueuedUntil([&] { return s->fields().partPlayback.playbackID.has_value(); }));
    // The daemon lists it playing, half way: Pause, and the fill follows.
    MirrorState m = s->fields().state;
    v1::Playback p;
    p.set_playback_id(*s->fields().partPlayback.playbackID);
    p.set_sample_rate(48'000);
    p.set_position(240'000);
    p.set_samples(480'000);
    // The session knows of the playback already, but the bar shows it as sounding only when the
    // daemon lists it. Here 240,000 of 480,000 samples make the fill 0.5.
    m.playbacks.push_back(p);
    s->store(Field::state, s->f_.state, m);
    settle();
    EXPECT_TRUE(bar->play()->sounding());
    EXPECT_EQ(bar->play()->toolTip(), QStringLiteral("Pause"));
    EXPECT_NEAR(bar->progress()->fraction(), 0.5, 0.01);
    QTest::mouseClick(bar->play(), Qt::LeftButton);
    // The pause is addressed to this very playback, and it must arrive once. A second request for
    // the same click would make the count 2.
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("PausePlayback " + p.playback_id()) == 1; }));
    // The last part disables next. A part only selected leaves the bar on the part in the player.
    s->setSelectedPartURI("corv://recordings/job_a/3");
    settle();
    ASSERT_TRUE(s->player());
    // The player holds on to the part that plays. Its buttons go by that part and not by the
    // selection, so Next stays enabled although the last part is selected.
    EXPECT_EQ(s->player()->uri, "corv://recordings/job_a/1");
    EXPECT_TRUE(bar->next()->isEnabled());
    EXPECT_FALSE(bar->previous()->isEnabled());
    // Next, twice, takes the player to the last part.
    for (const char* uri : {"corv://recordings/job_a/2", "corv://recordings/job_a/3"}) {
        QTest::mouseClick(bar->next(), Qt::LeftButton);
        // Waits until the player has the new part before the next click. A second click made too
        // early would step from the old part again.
        ASSERT_TRUE(h.runQueuedUntil([&] { return s->player() && s->player()->uri == uri; })) << uri;
        settle();
    }
    EXPECT_FALSE(bar->next()->isEnabled()) << "the last part";
    EXPECT_TRUE(bar->previous()->isEnabled());
    s->stop();
}

// A part row or a transcript line pressed is told in the player's words once the daemon lists what
// it did; a start on its way and a position tick tell nothing.
TEST_F(LibraryViewsTest, APressedPartOrLineIsToldInThePlayersWords) {
    // The daemon's side is played by hand with listPlayback(), so the test decides when a start
    // counts as playing. This lets it check the moment between the request and the daemon's
    // listing.
    tools::testing::TuneFake fake;
    showOver(fake, "446162500");
    ASSERT_TRUE(h.runQueuedUntil(
        [&] { return s->fields().speechLoads.empty() && s->fields().manifestLoads.empty(); }));
    // The first part's squelch opened once: its over plays alone.
    auto manifests = s->fields().manifests;
    // The manifest is changed in a copy and then set as a whole. Only part 1 gets a squelch
    // interval, so over 1 of it can be played alone, while part 2 has no times and falls back to
    // the whole part.
    manifests["job_a"].parts[0].squelchIntervals = std::vector<SquelchInterval>{{48'000, 96'000}};
    s->setManifests(manifests);
    s->setSpeechLines(
        {{"job_a", {line("job_a", 1, 1, "Base to unit four"), line("job_a", 2, 1, "Unit four here")}}});
    settle();
    auto* list = body->page()->list();
    const PageModel& model = body->page()->model();
    // Made after the loads and the changes above have settled, so the count begins at zero for the
    // presses to come.
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    const auto toldNow = [&] { return toldCount(heard); };

    // Space on the first part.
    focusItem(list, model.indexOf(QStringLiteral("library.part.0")));
    QTest::keyClick(list, Qt::Key_Space);
    awaitPlaybackAfter(std::nullopt);
    settle();
    EXPECT_EQ(toldNow(), 0) << "nothing is told before the daemon plays it";
    listPlayback(false);
    // The same playback goes from asked for to listed as playing, and this is what is told,
    // exactly once.
    EXPECT_EQ(toldNow(), 1);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));
    EXPECT_TRUE(toldByPlayer().ends_with(", part 1 of 3")) << toldByPlayer();
    // Half a second further on: the notification's words would be no different, and a screen
    // reader must not be interrupted at each tick.
    listPlayback(false, 24'000);
    EXPECT_EQ(toldNow(), 1) << "a position tick is not told";

    // Return on it again pauses it.
    const std::string first = *s->fields().partPlayback.playbackID;
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("PausePlayback " + first) == 1; }));
    // The pause, too, is told only when the daemon lists it as paused. The position stays at
    // 24,000, so the paused flag is the one thing that changed.
    listPlayback(true, 24'000);
    EXPECT_EQ(toldNow(), 2);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Paused ")));

    // An item pressed by a key; the start it makes is listed by the daemon.
    const auto playByKey = [&](const QString& id, Qt::Key key) {
        // The old identifier is noted before the key press. Taken after it, it could already be
        // the new one, and the wait would then never end.
        const std::optional<std::string> before = s->fields().partPlayback.playbackID;
        focusItem(list, model.indexOf(id));
        QTest::keyClick(list, key);
        awaitPlaybackAfter(before);
        listPlayback(false);
    };
    // Space on its transcript line plays the over.
    playByKey(QStringLiteral("corv://recordings/job_a/1#1"), Qt::Key_Space);
    // The playback running before was paused. This start replaces it, so one new message is
    // expected and none for the old one.
    EXPECT_EQ(toldNow(), 3);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing over 1, ")));

    // A click on another part.
    const std::optional<std::string> over = s->fields().partPlayback.playbackID;
    clickItem(list, QStringLiteral("library.part.1"));
    awaitPlaybackAfter(over);
    listPlayback(false);
    EXPECT_EQ(toldNow(), 4);
    // After an over the words go back to the plain form, so "over 1" must not be left standing
    // from the start before.
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));
    EXPECT_TRUE(toldByPlayer().ends_with(", part 2 of 3")) << toldByPlayer();

    // A line of a part with no squelch times plays the whole part again: a new start, told again.
    playByKey(QStringLiteral("corv://recordings/job_a/2#1"), Qt::Key_Return);
    // The part is the one already in the player and the line itself was not cut out, yet the
    // identifier is new. The message hangs on the new playback and not on the words having
    // changed.
    EXPECT_EQ(toldNow(), 5);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));
    s->stop();
}

// Play, Pause, Resume, Previous and Next tell what the player shows after them; a part only selected
// elsewhere is not told.
TEST_F(LibraryViewsTest, ThePlayersButtonsAreToldInItsWords) {
    // Uses the bar's own buttons in all three ways they are told: stepping while silent, starting
    // and holding one playback, and stepping while it plays. The counts go up by one with each
    // action.
    tools::testing::TuneFake fake;
    showOver(fake, "446162500");
    s->setSelectedPartURI("corv://recordings/job_a/1");
    settle();
    PlayerBar* bar = body->player();
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    const auto toldNow = [&] { return toldCount(heard); };
    // Moves to part 2 so that Next and Previous below both have a part to go to; the selection
    // itself is expected to stay silent.
    s->setSelectedPartURI("corv://recordings/job_a/2");
    settle();
    EXPECT_EQ(toldNow(), 0) << "a selection is the page's to tell";

    // Next while nothing plays: the part now in the player.
    bar->next()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->next(), Qt::Key_Space);
    settle();
    EXPECT_EQ(toldNow(), 1);
    // Nothing plays, so no verb comes first: the message is just the title and the time line of
    // the part now in the player.
    EXPECT_EQ(toldByPlayer(), playerShows(QString()));
    EXPECT_TRUE(toldByPlayer().ends_with(", part 3 of 3")) << toldByPlayer();
    QTest::mouseClick(bar->previous(), Qt::LeftButton);
    settle();
    EXPECT_EQ(toldNow(), 2);
    EXPECT_TRUE(toldByPlayer().ends_with(", part 2 of 3")) << toldByPlayer();

    // Play, Pause, Resume by the focused button.
    bar->play()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->play(), Qt::Key_Space);
    awaitPlaybackAfter(std::nullopt);
    listPlayback(false);
    EXPECT_EQ(toldNow(), 3);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));
    // Pause and Resume act on this same playback, so the identifier is compared in both requests
    // and serves again as the old one when Next starts another.
    const std::string id = *s->fields().partPlayback.playbackID;
    QTest::keyClick(bar->play(), Qt::Key_Space);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("PausePlayback " + id) == 1; }));
    listPlayback(true, 24'000);
    EXPECT_EQ(toldNow(), 4);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Paused ")));
    QTest::keyClick(bar->play(), Qt::Key_Space);
    // Resuming makes no new playback, so there is no new identifier to wait for; the request's
    // arrival is the sign.
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("ResumePlayback " + id) == 1; }));
    listPlayback(false, 24'000);
    EXPECT_EQ(toldNow(), 5);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));

    // Next while it plays: the next part playing.
    QTest::mouseClick(bar->next(), Qt::LeftButton);
    // While it plays, Next starts the following part under a new identifier. Listing the playback
    // before that has come would describe the old one.
    awaitPlaybackAfter(id);
    listPlayback(false);
    EXPECT_EQ(toldNow(), 6);
    EXPECT_EQ(toldByPlayer(), playerShows(QStringLiteral("Playing ")));
    EXPECT_TRUE(toldByPlayer().ends_with(", part 3 of 3")) << toldByPlayer();
    s->stop();
}

// The panel has one view for three cases, and the narrower choice wins: a part before its channel,
// and the channel before the empty view. The test adds one choice at a time.
TEST_F(LibraryViewsTest, TheInspectorShowsAPartBeforeAChannelBeforeNothing) {
    show();
    EXPECT_EQ(body->inspector()->showing(), QStringLiteral("empty"));
    twoChannels();
    s->setSelectedRecordingChannel("145500000");
    settle();
    EXPECT_EQ(body->inspector()->showing(), QStringLiteral("channel"));
    auto* finder = named<QPushButton>("library.inspector.finder");
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->text(), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(plain(finder->toolTip()),
              QStringLiteral("Show the newest recording of 145.5000 in the file manager"));
    // The part lies in an earlier day and the channel stays chosen, so both choices now stand and
    // the part has to win.
    s->setSelectedPartURI("corv://recordings/job_c/1");
    settle();
    EXPECT_EQ(body->inspector()->showing(), QStringLiteral("part"));
    // The part's clock keeps its digits one width as they change.
    auto* time = named<QLabel>("library.inspector.time");
    ASSERT_NE(time, nullptr);
    const QFontMetricsF digits(time->font());
    // Each digit is measured against "1", which is narrower than the others in many proportional
    // faces. Equal widths keep the clock from shifting while its digits run.
    for (const QChar d : QStringLiteral("0123456789")) {
        EXPECT_EQ(digits.horizontalAdvance(d), digits.horizontalAdvance(QLatin1Char('1')))
            << QString(d).toStdString();
    }
    EXPECT_TRUE(QFontInfo(time->font()).fixedPitch()) << "the fixed face, whatever the plain face's digits";
    // The fixed face is meant to change the digits only. Size and weight still have to be those of
    // the name's font.
    EXPECT_DOUBLE_EQ(time->font().pointSizeF(), Theme::Font::name().pointSizeF()) << "the name's size";
    EXPECT_EQ(time->font().weight(), Theme::Font::name().weight());
}

// Covers the Delete button from refusal to request. While the recording's own job runs it is
// disabled and its tooltip says why; afterwards it asks first, and only the Delete answer sends
// anything.
TEST_F(LibraryViewsTest, ThePartInspectorGuardsDeleteWhileRecording) {
    tools::testing::TuneFake fake;
    s->f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    twoChannels();
    s->setSelectedRecordingChannel("446162500");
    s->setSelectedPartURI("corv://recordings/job_a/2");
    // The running job has the same identifier as the chosen part's recording, which is what blocks
    // the deletion.
    recordRunning("job_a", 446'162'500);
    show();
    auto* remove = named<QPushButton>("library.inspector.delete");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    // The colour is read for the disabled group of the palette. The enabled one is checked
    // separately below, so one colour set for both would fail.
    EXPECT_EQ(remove->palette().color(QPalette::Disabled, QPalette::ButtonText), Theme::inkDisabled());
    EXPECT_EQ(tipAt(remove, remove->rect().center()),
              QString::fromStdString(Recordings::deleteRefusalWords("job_a")))
        << "a disabled button still shows its tooltip";
    EXPECT_EQ(named<QToolButton>("library.inspector.playall")->text(), QStringLiteral("Play all 3"));
    EXPECT_NE(named("library.inspector.dropped"), nullptr) << "part 2 has a gap";

    // Finished: enabled, in the recording colour; Cancel does nothing, Delete deletes.
    MirrorState m = s->fields().state;
    // An empty job list stands for the finished recording. The part is changed as well, from the
    // one with the gap to one without.
    m.jobs = SharedList<v1::Job>();
    s->store(Field::state, s->f_.state, m);
    s->setSelectedPartURI("corv://recordings/job_a/1");
    settle();
    // Asked for anew after the part changed, since the inspector may have built other widgets for
    // the new part and the old pointer could be stale.
    remove = named<QPushButton>("library.inspector.delete");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), Theme::accentRec());
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete every part of this recording"));
    EXPECT_EQ(named("library.inspector.dropped"), nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    // The alert is there as soon as the click returns, so it was opened without a nested event
    // loop. With a blocking box the test would stop inside mouseClick().
    QMessageBox* alert = body->inspector()->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // The question is the title and the box's text, the parts it deletes below it.
    EXPECT_TRUE(alert->windowTitle().startsWith(QStringLiteral("Delete 446.1625, ")))
        << alert->windowTitle().toStdString();
    EXPECT_TRUE(alert->windowTitle().endsWith(QLatin1Char('?')));
    EXPECT_EQ(alert->text(), alert->windowTitle());
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Deletes all 3 parts."));
    // Return goes to Cancel, so a key pressed too early deletes nothing.
    EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("library.alert.cancel"));
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("library.alert.cancel")), Qt::LeftButton);
    settle();
    // The alert has been answered with Cancel, and a request would have been counted by now. The
    // same count is 1 after the second alert, which shows that the text looked for is the right
    // one.
    EXPECT_EQ(fake.count("DeleteResource corv://recordings/job_a"), 0u);
    QTest::mouseClick(remove, Qt::LeftButton);
    alert = body->inspector()->deleteAlert();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("library.alert.delete")), Qt::LeftButton);
    // The request names the recording and not the part that was selected: all of its parts go, as
    // the alert said.
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("DeleteResource corv://recordings/job_a") == 1; }));
    // One part: "Play".
    s->setSelectedRecordingChannel("145500000");
    s->setSelectedPartURI("corv://recordings/job_b/1");
    settle();
    // job_b has one part only, so the label has no number, unlike "Play all 3" above.
    EXPECT_EQ(named<QToolButton>("library.inspector.playall")->text(), QStringLiteral("Play"));
    s->stop();
}

// A bookmark's name comes from outside and can hold anything. The same markup is followed through
// the list row, its tooltip, the page's title and the delete alert, and each must show the
// characters themselves.
TEST_F(LibraryViewsTest, OutsideTextShowsAsTyped) {
    twoChannels();
    // The process number in the folder's name keeps test runs going on at the same time out of
    // each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvane-marks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    BookmarkStore store((dir / "bookmarks.json").string());
    store.load();
    // The bookmark has the channel's frequency, and that makes its name the channel's title.
    store.add("<b>x</b>", 446'162'500, v1::NFM, 12'500);
    s->store(Field::bookmarks, s->f_.bookmarks, store);
    s->setSelectedRecordingChannel("446162500");
    s->setSelectedPartURI("corv://recordings/job_a/1");
    show();
    auto* list = body->sidebar()->list();
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(static_cast<const ChannelListModel*>(list->model())->row(0).title, QStringLiteral("<b>x</b>"));
    // Two forms pass: the tooltip holds the name escaped, or it does not hold the raw tag at all.
    // What fails is a raw tag in a text that would be read as markup.
    EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;")) ||
                !row.data(Qt::ToolTipRole).toString().contains(QStringLiteral("<b>")));
    EXPECT_EQ(body->page()->header()->title()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(body->page()->header()->title()->textFormat(), Qt::PlainText);
    QTest::mouseClick(named<QPushButton>("library.inspector.delete"), Qt::LeftButton);
    QMessageBox* alert = body->inspector()->deleteAlert();
    ASSERT_NE(alert, nullptr);
    // The name is in the text unescaped. That is right only because the box's format is plain
    // text, which the next line checks; the two belong together.
    EXPECT_TRUE(alert->text().contains(QStringLiteral("<b>x</b>")));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    alert->reject();
    // A transcript line's words are drawn, never read as markup, and the tooltip escapes them.
    const QString tip = LibraryWords::plainTip("<img src=\"/etc/passwd\">");
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    // Escaping and reading back must give the typed text again, so nothing is lost on the way.
    EXPECT_EQ(plain(tip), QStringLiteral("<img src=\"/etc/passwd\">"));
    std::filesystem::remove_all(dir);
}

// Covers both dialogs that come before a transcription. The question must not send anything unless
// Transcribe itself is chosen, and the sheet has to work out which model name to send.
TEST_F(LibraryViewsTest, TheQuestionWantsItsOwnClickAndTheSheetSendsTheRightModel) {
    twoChannels();
    show();
    // The question: Cancel is the default and the escape; closing it clears the ask.
    TranscribeAsk ask{"job_a", "", "Transcribe 3 parts (0.4 min of squelch-open audio) with whisper-1?"};
    // The dialog is opened by the field and not by a call. Clearing the field, as Cancel does, is
    // what the session sees as the ask being over.
    s->store(Field::transcribeAsk, s->f_.transcribeAsk, std::optional(ask));
    settle();
    QMessageBox* q = body->dialogs()->question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->textFormat(), Qt::PlainText);
    const QString question = QString::fromStdString(ask.question);
    EXPECT_EQ(q->windowTitle(), question) << "the question is the title";
    EXPECT_EQ(q->text(), question) << "and stays in view in the box";
    EXPECT_EQ(q->informativeText(), QStringLiteral("Nothing is sent until you choose Transcribe."));
    // Default and escape button are the same, so Return and Escape both end in Cancel. Transcribe
    // needs a click of its own.
    EXPECT_EQ(q->defaultButton()->objectName(), QStringLiteral("library.question.cancel"));
    EXPECT_EQ(q->escapeButton()->objectName(), QStringLiteral("library.question.cancel"));
    QTest::keyClick(q, Qt::Key_Return);
    settle();
    EXPECT_FALSE(s->fields().transcribeAsk) << "Return cancels";
    EXPECT_EQ(h.log->linesOf("speech").size(), 0u) << "nothing was sent";

    // The sheet: the current model sends empty; a blank custom model cannot continue.
    MirrorState m = s->fields().state;
    auto* chosen = m.ai.add_features();
    // Makes whisper-1 the model now in use for speech. The sheet reads it from the daemon's state
    // when it opens, so this is stored before the sheet is asked for.
    chosen->set_feature("speech");
    chosen->set_model("whisper-1");
    s->store(Field::state, s->f_.state, m);
    s->setTranscribeAgainFor(std::string("job_a"));
    settle();
    TranscribeAgainSheet* sheet = body->dialogs()->sheet();
    ASSERT_NE(sheet, nullptr);
    // On Linux a combo box's Name is its current item; its form label is the label a screen reader says.
    const auto labels = QAccessible::queryAccessibleInterface(sheet->models())->relations(QAccessible::Label);
    // Asks for the label related to the box and reads that one's name. Exactly one is expected, as
    // a second label would leave it open which of them is said.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), QStringLiteral("Model"));
    EXPECT_EQ(testing::accessibilityProblems(sheet), std::vector<std::string>());
    EXPECT_TRUE(sheet->proceed()->isDefault());
    ASSERT_GT(sheet->models()->count(), 1);
    EXPECT_EQ(sheet->models()->itemText(0), QStringLiteral("whisper-1")) << "the current model first";
    // Empty stands for the model already in use, so the first entry shows a name but sends none.
    EXPECT_EQ(sheet->chosenModel(), "") << "the current model is sent as empty";
    sheet->models()->setCurrentIndex(1);
    // How many models lie between the first entry and the last is left open here. If the second is
    // already the entry for a name of one's own, there is no fixed identifier to compare.
    if (!sheet->models()->currentData(TranscribeAgainSheet::CustomRole).toBool()) {
        EXPECT_EQ(sheet->chosenModel(), sheet->models()->currentText().toStdString())
            << "another model by its id";
    }
    // The last entry is the one for a typed model, and choosing it brings up the text field.
    sheet->models()->setCurrentIndex(sheet->models()->count() - 1);
    EXPECT_TRUE(sheet->typed()->isVisibleTo(sheet));
    // Blanks and a tab are not a name: the text is judged after trimming. The name typed next is
    // also sent without the blanks around it.
    sheet->typed()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet->proceed()->isEnabled());
    sheet->typed()->setText(QStringLiteral("  big-model "));
    EXPECT_TRUE(sheet->proceed()->isEnabled());
    EXPECT_EQ(sheet->chosenModel(), "big-model");
    // Escape sends nothing and closes it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s->fields().transcribeAgainFor);
    EXPECT_FALSE(s->fields().transcribeAsk);
}

// The panel here is the fixture's: it records what it was asked and gives back the answer set
// beforehand, so no file dialog opens. An empty answer stands for Cancel.
TEST_F(LibraryViewsTest, AnExportWritesWhereThePanelSaysAndACancelWritesNothing) {
    twoChannels();
    s->setSpeechLines({{"job_a", {line("job_a", 1, 1, "hello there")}}});
    show();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvane-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.srt").string();
    panel->answer.reset();
    // Cancelled, so the file must not exist afterwards. What was asked is still recorded: the
    // suggested name comes from the job, and its ending and the filter from the format.
    SpeechActions::exportWith(*panel, body.get(), *s, "job_a", SpeechExportFormat::srt);
    settle();
    ASSERT_EQ(panel->asks.size(), 1u);
    EXPECT_EQ(panel->asks[0].suggestedName, QStringLiteral("job_a.srt"));
    EXPECT_EQ(panel->asks[0].filter, QStringLiteral("SRT subtitles (*.srt)"));
    EXPECT_FALSE(std::filesystem::exists(path));
    panel->answer = path;
    // The answer still ends in .srt although text is exported. The path is used just as the panel
    // gave it, and only the suggested name follows the format.
    SpeechActions::exportWith(*panel, body.get(), *s, "job_a", SpeechExportFormat::text);
    EXPECT_EQ(panel->asks[1].suggestedName, QStringLiteral("job_a.txt"));
    // The file is written after exportWith() has returned, so its appearance is waited for before
    // it is read.
    ASSERT_TRUE(h.runQueuedUntil([&] { return std::filesystem::exists(path); }));
    EXPECT_NE(testing::fileBytes(path).find("hello there"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The player bar's volume is the live audio's: with the window's own sink a drag writes its volume;
// while a part plays the live sink is held off, and the caption says so.
struct PlayerVolumeTest : testing::TransportFixture {
    // The caption's words, and what of them shows in its one line.
    static void expectCaption(QLabel* caption, const QString& words) {
        // The accessible name keeps all the words even when the label has no room for them, so a
        // screen reader is not given the shortened form. The visible text must equal what eliding
        // to the control's width gives with the label's own font.
        EXPECT_EQ(caption->accessibleName(), words);
        EXPECT_EQ(caption->text(),
                  caption->fontMetrics().elidedText(words, Qt::ElideRight, VolumeControl::width));
    }
    // Passes straight on to the shared helper; x is a place along the slider in its own
    // coordinates, not a volume.
    static void drag(QSlider* slider, int x) { testing::dragSlider(slider, x); }
};

// Follows one slider through three states: the live sink can be set, it is held off while a part
// plays, and nothing is tuned at all. Slider steps are thousandths, so a volume of 0.3 stands at
// 300.
TEST_F(PlayerVolumeTest, TheLibrarysVolumeWritesTheLiveSinkAndSaysWhatIsHeldWhileAPartPlays) {
    testing::OpenSession& s = open();
    live(s, channel(), sink(0.3));
    // The bar stands on its own here, made after the session is live, so its first reading already
    // shows the sink's volume and caption.
    PlayerBar bar(s);
    bar.resize(1200, 88);
    activate(bar);
    auto* slider = bar.findChild<QSlider*>(QStringLiteral("player.volume"));
    auto* caption = bar.findChild<QLabel*>(QStringLiteral("player.volume.caption"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(bar.volume()->size().width(), 142);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 300);
    expectCaption(caption, QStringLiteral("446.0625 MHz · live"));
    EXPECT_EQ(caption->toolTip(),
              Qt::convertFromPlainText(QStringLiteral("Playing through the daemon's output")));

    // Dragged three quarters along: the volume is remembered and written to the window's sink.
    drag(slider, slider->width() * 3 / 4);
    const double dragged = s.fields().volume;
    // A loose range around three quarters, because the handle's size and the style's margins
    // decide which value a place along the slider stands for. The exact value is then taken from
    // the session.
    EXPECT_GT(dragged, 0.6);
    EXPECT_LT(dragged, 0.9);
    // The number written must be the very one the session remembers, with no rounding in between.
    // The write is also addressed to the window's own sink, snk_1.
    EXPECT_TRUE(sent(v1::ParamWrite::kSinkVolume, [&](const v1::ParamWrite& p) {
        return p.target_id() == "snk_1" && p.sink_volume() == dragged;
    }));
    // The daemon's answer is played by reporting the sink with the new volume. The slider must
    // stay where it was let go and not spring back to 300.
    live(s, channel(), sink(dragged));
    EXPECT_EQ(slider->value(), std::lround(dragged * 1000)) << "settles on the mirror's value";

    // A part plays: the live sink is off for it, the control disabled at full and captioned.
    PartPlayback playing;
    playing.playbackID = "pb_1";
    playing.playingURI = "corv://recordings/job_a/1";
    s.store(Field::partPlayback, s.f_.partPlayback, playing);
    // The same channel, now without a sink. Together with the playing part this is the state the
    // caption explains as held; without the part it would look like a muted channel.
    live(s, channel());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 1000);
    expectCaption(caption, QStringLiteral("live radio held while this plays"));
    EXPECT_EQ(caption->toolTip(),
              Qt::convertFromPlainText(QStringLiteral("Playing through the daemon's output")));
    // The count is taken before the second drag, so that the earlier write does not matter. Both
    // the remembered volume and the number of writes must stay as they are.
    const auto writes = stream.writes().size();
    drag(slider, slider->width() / 4);
    EXPECT_DOUBLE_EQ(s.fields().volume, dragged) << "nothing to write while no sink plays";
    EXPECT_EQ(stream.writes().size(), writes);

    // Done playing, nothing tuned.
    s.store(Field::partPlayback, s.f_.partPlayback, PartPlayback());
    // With neither channel nor sink and the playback reset, the caption must drop both earlier
    // wordings, and the tooltip changes as well.
    live(s);
    expectCaption(caption, QStringLiteral("not playing"));
    EXPECT_EQ(caption->toolTip(),
              Qt::convertFromPlainText(QStringLiteral("Muted: the channel has no audio sink")));
}

} // namespace
} // namespace corvane::app
