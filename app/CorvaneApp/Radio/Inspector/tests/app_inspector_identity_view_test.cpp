/*
 * Drives the inspector's identity block by mouse, keys and accessible actions: renaming, tone and
 * note fields, entries that share a frequency, and the line that stops a kept recording. A session
 * is made live and given bookmarks, then a window with the block is built on it, and input goes to
 * widgets found by object name. Most results are read from the session's log lines, where an exact
 * list also proves that nothing was stored twice or by mistake. Fields end their edit inside their
 * own event handlers and the block rebuilds afterwards, so a test lets a turn pass before it
 * looks. A pointer to a field may no longer be good after such a turn and is looked up again where
 * the fields can change.
 */
#include "AccessibilityAudit.hpp"
#include "IdentityFixture.hpp"
#include "Radio/Inspector/BookmarkEntryView.hpp"
#include "Radio/Inspector/BookmarkField.hpp"
#include "Radio/Inspector/BookmarkFieldsView.hpp"
#include "Radio/Inspector/InspectorButtons.hpp"
#include "Radio/Inspector/KeptRecordingLine.hpp"
#include "Theme/ElidedLabel.hpp"
#include "Theme/NameField.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::app {
namespace {

using testing::OpenSession;

// The block in a window with another field to click into and the two menu commands whose keys
// a field must keep.
struct Window {
    // The children belong to root, so the raw pointers below are good as long as the window lives.
    QWidget root;
    IdentityBlock* block;
    QLineEdit* elsewhere;
    int mutes = 0;
    int tuneDowns = 0;

    explicit Window(OpenSession& s) {
        auto* column = new QVBoxLayout(&root);
        block = new IdentityBlock(s, &root);
        elsewhere = new QLineEdit(&root);
        column->addWidget(block);
        column->addWidget(elsewhere);
        const struct {
            const char* name;
            QKeySequence key;
            int* count;
        } commands[] = {{"menu.mute", QKeySequence(Qt::Key_Space), &mutes},
                        {"menu.tuneDown", QKeySequence(Qt::Key_Left), &tuneDowns}};
        for (const auto& c : commands) {
            auto* action = new QAction(&root);
            action->setObjectName(QString::fromUtf8(c.name));
            action->setShortcut(c.key);
            // The slot captures a copy of this pointer, because the table it comes from ends with
            // the constructor. The pointer leads into this Window, so the object must stay where
            // it was made; the fixture holds it by unique_ptr for that.
            int* count = c.count;
            QObject::connect(action, &QAction::triggered, [count] { ++*count; });
            // Being a child of root is not enough for a shortcut to work; the action has to be
            // added to a widget of the window.
            root.addAction(action);
        }
        root.resize(312, 520);
    }
    // Hidden widgets are found too, so a result that is not null says nothing about whether the
    // widget is shown.
    template <class T> T* find(const char* id) const { return root.findChild<T*>(QString::fromUtf8(id)); }
};

struct InspectorIdentityTest : testing::IdentityFixture {
    std::unique_ptr<Window> window(OpenSession& s) {
        auto w = std::make_unique<Window>(s);
        // The window has to be active, or setFocus() would not give a field the focus and the menu
        // shortcuts would not fire.
        activate(w->root);
        settle();
        return w;
    }
    // The field's own handlers end it under themselves; the block follows on the next turn.
    void turn() {
        // The order matters: settling runs what the input queued in the session, processing events
        // lets the block follow, and the deletions then remove fields that were replaced. Settling
        // once more picks up work that those steps queued in turn.
        settle();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    void focus(QWidget* field) {
        // The mouse reason leaves the text unselected with the caret where it was, while QLineEdit
        // selects the whole text when Tab brings the focus.
        field->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
    }
};

TEST_F(InspectorIdentityTest, ThePencilOpensTheNameFieldReturnRenamesOnceEscapeAndLeavingDoNot) {
    OpenSession& s = open();
    live(s, channel(), sink());
    // With no bookmark on the frequency, the title falls back to the name of the band.
    bookmarks(s, {});
    auto w = window(s);
    auto* pencil = w->find<GlyphButton>("inspector.rename");
    ASSERT_NE(pencil, nullptr);
    EXPECT_TRUE(pencil->isVisible());
    EXPECT_EQ(pencil->toolTip(), "Name this frequency; the name is kept as a bookmark");
    EXPECT_EQ(w->block->title()->text(), "70 cm amateur");

    // Return: one rename, and the field closes.
    QTest::mouseClick(pencil, Qt::LeftButton);
    turn();
    ASSERT_NE(w->block->nameField(), nullptr);
    EXPECT_TRUE(w->block->nameField()->hasFocus()) << "the caret lands in the field";
    EXPECT_FALSE(w->block->title()->isVisible());
    // The name holds markup on purpose: the log, the store and the title must carry it letter for
    // letter instead of reading it as formatting.
    QTest::keyClicks(w->block->nameField(), QStringLiteral("Tower & <b>Co</b>"));
    QTest::keyClick(w->block->nameField(), Qt::Key_Return);
    turn();
    // The whole list is compared. Return also closes the field, which then loses the focus, and
    // that loss must not store the name a second time.
    EXPECT_EQ(lines("bookmark"),
              std::vector<std::string>{"added Tower & <b>Co</b> at 446062500 Hz from the inspector"});
    EXPECT_EQ(w->block->nameField(), nullptr);
    EXPECT_FALSE(w->block->editing());
    EXPECT_EQ(w->block->title()->text(), "Tower & <b>Co</b>") << "drawn as it stands";
    EXPECT_EQ(pencil->toolTip(), "Rename the bookmark");

    // Escape, and a click into another field, close it with no rename.
    const struct {
        const char* name;
        std::function<void(Window&)> end;
    } ends[] = {
        {"Escape", [](Window& win) { QTest::keyClick(win.block->nameField(), Qt::Key_Escape); }},
        {"focus elsewhere", [](Window& win) { win.elsewhere->setFocus(Qt::MouseFocusReason); }},
        {"focus cleared", [](Window& win) { win.block->nameField()->clearFocus(); }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        QTest::mouseClick(pencil, Qt::LeftButton);
        turn();
        ASSERT_NE(w->block->nameField(), nullptr);
        // Something has to be typed, or an ending that did rename would store the same name and
        // could go unnoticed.
        QTest::keyClicks(w->block->nameField(), QStringLiteral("X"));
        e.end(*w);
        turn();
        EXPECT_EQ(w->block->nameField(), nullptr);
        // Still the one line from the rename with Return; none of the three endings added another.
        EXPECT_EQ(lines("bookmark").size(), 1u);
    }
}

// What a screen reader is told has the focus, by objectName.
std::vector<std::string> focusedHeard;

// A plain function, as Qt's handler must be, so what it hears is kept outside the tests. Events of
// other kinds and events without an object are passed over.
void hearFocus(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus && event->object() != nullptr) {
        focusedHeard.push_back(event->object()->objectName().toStdString());
    }
}

// A rename ended either way gives the focus back to where the person was when it opened: the pencil
// when it was opened by keys, nothing when by a click, so Space mutes and types nothing into the
// bookmark's fields below.
TEST_F(InspectorIdentityTest, ARenameEndedEitherWayGivesTheFocusBackToWhereItOpened) {
    const struct {
        const char* what;
        bool byKeys;
        Qt::Key end;
    } cases[] = {
        {"opened by keys, ended by Return", true, Qt::Key_Return},
        {"opened by keys, ended by Escape", true, Qt::Key_Escape},
        {"opened by a click, ended by Return", false, Qt::Key_Return},
        {"opened by a click, ended by Escape", false, Qt::Key_Escape},
    };
    OpenSession& s = open();
    live(s, channel(), sink());
    bookmarks(s, {{"Tower"}});
    auto w = window(s);
    auto* pencil = w->find<GlyphButton>("inspector.rename");
    ASSERT_NE(pencil, nullptr);
    testing::HeardEvents listening;
    // With nothing listening no focus events would arrive, and the loop over what was heard would
    // pass without checking a thing.
    ASSERT_TRUE(listening.listening());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.byKeys) {
            // The pencil holds the focus when Space opens the field, so the pencil is the place to
            // return to.
            pencil->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pencil, Qt::Key_Space);
        } else {
            // The case before may have left the focus on the pencil. It is cleared so that a click
            // opens the rename from a window where nothing is focused.
            if (QWidget* f = QApplication::focusWidget()) {
                f->clearFocus();
            }
            QTest::mouseClick(pencil, Qt::LeftButton);
        }
        turn();
        ASSERT_NE(w->block->nameField(), nullptr);
        ASSERT_TRUE(w->block->nameField()->hasFocus());
        // Installed only now, so the focus events from opening the field are not mixed with those
        // from ending it. It is taken out again before the assertions that may leave the test.
        QAccessible::installUpdateHandler(hearFocus);
        focusedHeard.clear();
        QTest::keyClick(w->block->nameField(), c.end);
        turn();
        QAccessible::installUpdateHandler(nullptr);
        ASSERT_EQ(w->block->nameField(), nullptr);
        QWidget* focus = QApplication::focusWidget();
        const std::string where = focus ? focus->objectName().toStdString() : "nothing";
        // Qt tells the field's own loss of the focus; nothing else but where it lands.
        for (const std::string& told : focusedHeard) {
            EXPECT_TRUE(told == "NameField" || told == "inspector.rename") << "told the focus is on " << told;
        }
        if (c.byKeys) {
            EXPECT_EQ(focus, pencil) << "the focus is on " << where;
            ASSERT_FALSE(focusedHeard.empty());
            EXPECT_EQ(focusedHeard.back(), "inspector.rename");
        } else {
            EXPECT_EQ(qobject_cast<QLineEdit*>(focus), nullptr) << "the focus is in " << where;
            const int mutes = w->mutes;
            // A key needs a widget to go to, so with nothing focused it is sent to the window,
            // where the shortcut picks it up.
            QTest::keyClick(focus ? focus : &w->root, Qt::Key_Space);
            EXPECT_EQ(w->mutes, mutes + 1) << "Space mutes";
            // A space at the end of a field would mean that the key was typed into a bookmark
            // instead of muting.
            for (QLineEdit* field : w->root.findChildren<QLineEdit*>()) {
                EXPECT_FALSE(field->text().endsWith(' ')) << field->objectName().toStdString();
            }
        }
    }
}

TEST_F(InspectorIdentityTest, AToneLeftIsStoredARefusedOneIsNotSentAgainAndEscapeClearsTheError) {
    OpenSession& s = open();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater", tunedHz, "", "", {"club", "<i>net</i>"}}});
    auto w = window(s);
    // The tags come out in sorted order, not as given: the angle bracket sorts before the letter
    // c, so net stands first. Its markup is shown as plain text.
    EXPECT_EQ(w->block->tags()->text(), "<i>net</i> \u00B7 club");
    auto* tone = w->find<BookmarkField>("inspector.tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->accessibleName(), "100.0 or D023N");
    EXPECT_EQ(tone->placeholderText(), "100.0 or D023N");

    focus(tone);
    QTest::keyClicks(tone, QStringLiteral("100.0"));
    tone->clearFocus();
    turn();
    EXPECT_EQ(lines("bookmark"), std::vector<std::string>{"Repeater tone 100.0"});
    // Storing a tone changes the bookmark, and the block may build its fields again, so the old
    // pointer is not used any further.
    tone = w->find<BookmarkField>("inspector.tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->text(), "100.0");

    // A refused tone: the message under the row; leaving does not send it again.
    focus(tone);
    // Selecting first makes the typing replace the stored tone; otherwise the draft would be added
    // to 100.0.
    tone->selectAll();
    QTest::keyClicks(tone, QStringLiteral("99.x"));
    QTest::keyClick(tone, Qt::Key_Return);
    turn();
    // One line for the tone stored earlier and one for the refusal, which is logged as well.
    ASSERT_EQ(lines("bookmark").size(), 2u);
    EXPECT_NE(lines("bookmark")[1].find("tone \"99.x\" refused for Repeater"), std::string::npos);
    ASSERT_TRUE(s.fields().toneError);
    QLabel* error = w->block->fields()->toneError();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text().toStdString(), *s.fields().toneError);
    // Leaving normally stores what was typed. Return has already sent this text and had it
    // refused, so the field has to remember that and keep quiet, while the draft stays for the
    // user to correct.
    w->elsewhere->setFocus(Qt::MouseFocusReason);
    turn();
    EXPECT_EQ(lines("bookmark").size(), 2u) << "the refused text is not sent a second time";
    EXPECT_EQ(tone->text(), "99.x");

    // Escape: the stored tone back, the message gone, nothing stored.
    focus(tone);
    // Escape has to drop the draft before the field loses the focus, or the loss would send it as
    // a leave does.
    QTest::keyClick(tone, Qt::Key_Escape);
    turn();
    EXPECT_EQ(tone->text(), "100.0");
    EXPECT_FALSE(tone->hasFocus());
    // The message is held together with the bookmark and the frequency it belongs to, and the
    // three are cleared as one.
    EXPECT_FALSE(s.fields().toneError);
    EXPECT_FALSE(s.fields().toneErrorID);
    EXPECT_FALSE(s.fields().toneErrorHz);
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(lines("bookmark").size(), 2u);
}

TEST_F(InspectorIdentityTest, SpaceAndLeftStayInTheFields) {
    OpenSession& s = open();
    live(s, channel(), sink());
    bookmarks(s, {{"Repeater"}});
    auto w = window(s);
    // The window's commands do work outside a field.
    QTest::keyClick(w->block, Qt::Key_Space);
    QTest::keyClick(w->block, Qt::Key_Left);
    ASSERT_EQ(w->mutes, 1);
    ASSERT_EQ(w->tuneDowns, 1);

    for (const char* id : {"inspector.tone", "inspector.note"}) {
        SCOPED_TRACE(id);
        auto* field = w->find<BookmarkField>(id);
        ASSERT_NE(field, nullptr);
        focus(field);
        // After ab the caret stands at the end; Left moves it between the letters and Space goes
        // in there, which gives a b. Had a shortcut taken either key, the text would differ and a
        // count would have gone up.
        QTest::keyClicks(field, QStringLiteral("ab"));
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Space);
        EXPECT_EQ(field->text(), "a b");
        EXPECT_EQ(w->mutes, 1);
        EXPECT_EQ(w->tuneDowns, 1);
        // Escape drops the draft, so nothing reaches the bookmark and the log is still empty at
        // the end of the test.
        QTest::keyClick(field, Qt::Key_Escape);
        turn();
    }
    // The rename field keeps them too.
    bookmarks(s, {});
    QTest::mouseClick(w->find<GlyphButton>("inspector.rename"), Qt::LeftButton);
    turn();
    ASSERT_NE(w->block->nameField(), nullptr);
    QTest::keyClick(w->block->nameField(), Qt::Key_Space);
    QTest::keyClick(w->block->nameField(), Qt::Key_Left);
    EXPECT_EQ(w->mutes, 1);
    EXPECT_EQ(w->tuneDowns, 1);
    EXPECT_TRUE(lines("bookmark").empty());
}

TEST_F(InspectorIdentityTest, NothingTunedShowsNoChannelAndTheCorrectiveRows) {
    OpenSession& s = open();
    live(s);
    auto w = window(s);
    EXPECT_EQ(w->block->title()->text(), "No channel");
    // The pencil exists but is hidden. The block keeps it and shows it once a channel is tuned, as
    // the clicks further down show.
    EXPECT_FALSE(w->find<GlyphButton>("inspector.rename")->isVisible());
    EXPECT_FALSE(w->block->tags()->isVisible());
    EXPECT_EQ(w->block->detail()->text(), "Pick a band, or click the waterfall, to hear something");
    EXPECT_EQ(w->block->fields(), nullptr);
    EXPECT_FALSE(w->find<QPushButton>("inspector.revert")->isVisible());
    EXPECT_FALSE(w->find<QPushButton>("inspector.tuneinside")->isVisible());

    // Tuned and changed from its bookmark: the changed row, hidden under an open rename.
    bookmarks(s, {{"Repeater"}});
    // The channel is 25,000 Hz wide, which differs from the width the bookmark holds, and that
    // difference is what brings up the row with Revert and Save.
    live(s, channel(v1::NFM, 25'000), sink());
    settle();
    auto* revert = w->find<QPushButton>("inspector.revert");
    EXPECT_TRUE(revert->isVisible());
    EXPECT_EQ(w->block->detail()->text(), "446.0625 MHz \u00B7 NFM 25 kHz \u00B7 bookmarked");
    QTest::mouseClick(w->find<GlyphButton>("inspector.rename"), Qt::LeftButton);
    turn();
    EXPECT_FALSE(revert->isVisible()) << "Revert and Save cannot act under an open rename";
    QTest::keyClick(w->block->nameField(), Qt::Key_Escape);
    turn();
    EXPECT_TRUE(revert->isVisible());
    // Save goes from the channel to the bookmark: the bookmark takes the mode and width now tuned.
    QTest::mouseClick(w->find<QPushButton>("inspector.save"), Qt::LeftButton);
    settle();
    EXPECT_EQ(lines("bookmark"), std::vector<std::string>{"Repeater takes NFM 25000 Hz"});

    // Outside the capture: Tune inside asks the session once.
    outside(s);
    auto* inside = w->find<QPushButton>("inspector.tuneinside");
    ASSERT_TRUE(inside->isVisible());
    // Earlier steps may have logged tune lines of their own, so only the growth by one is checked.
    const size_t before = lines("tune").size();
    QTest::mouseClick(inside, Qt::LeftButton);
    settle();
    const auto tune = lines("tune");
    ASSERT_EQ(tune.size(), before + 1);
    // rfind() with position 0 can match only at the very start, so this asks whether the line
    // begins with these words.
    EXPECT_EQ(tune.back().rfind("tune inside", 0), 0u) << tune.back();
}

TEST_F(InspectorIdentityTest, EntriesOfOneFrequencyAreNumberedAndEachEditsItsOwnBookmark) {
    OpenSession& s = open();
    live(s, channel(), sink());
    // The ids are made from the names in lower case, so Repeater and repeater would clash; the
    // later one gets -2. The returned ids follow the order of this list.
    const auto ids = bookmarks(s, {{"Repeater"}, {"Tower"}, {"repeater"}});
    auto w = window(s);
    EXPECT_EQ(w->block->title()->text(), "Repeater");
    EXPECT_FALSE(w->find<GlyphButton>("inspector.rename")->isVisible()) << "a merged group renames per entry";
    ASSERT_EQ(w->block->entries().size(), 3u);
    for (const char* id :
         {"inspector.entry.repeater", "inspector.entry.tower", "inspector.entry.repeater-2"}) {
        SCOPED_TRACE(id);
        const std::string base(id);
        EXPECT_NE(w->find<BookmarkEntryView>(id), nullptr);
        EXPECT_NE(w->find<GlyphButton>((base + ".rename").c_str()), nullptr);
        EXPECT_NE(w->find<GlyphButton>((base + ".remove").c_str()), nullptr);
        EXPECT_NE(w->find<BookmarkField>((base + ".tone").c_str()), nullptr);
        EXPECT_NE(w->find<BookmarkField>((base + ".note").c_str()), nullptr);
    }
    auto* second = w->find<BookmarkEntryView>("inspector.entry.repeater-2");
    // Ties the number in the object name to the right bookmark: repeater-2 is the third one given,
    // not the second.
    EXPECT_EQ(second->bookmarkID(), ids[2]);
    EXPECT_EQ(w->find<GlyphButton>("inspector.entry.repeater-2.rename")->toolTip(),
              QStringLiteral("Rename repeater"));

    // The second Repeater's note reaches that bookmark only.
    auto* note = w->find<BookmarkField>("inspector.entry.repeater-2.note");
    focus(note);
    QTest::keyClicks(note, QStringLiteral("Only Sundays"));
    w->elsewhere->setFocus(Qt::MouseFocusReason);
    turn();
    EXPECT_EQ(s.fields().bookmarks.bookmarks().at(ids[2]).Note, "Only Sundays");
    // The first Repeater must stay untouched, since the two differ only in the case of their
    // names.
    EXPECT_EQ(s.fields().bookmarks.bookmarks().at(ids[0]).Note, "");

    // A rename asked for elsewhere opens that entry's field; Escape closes it and clears the ask.
    s.setEditingBookmarkID(ids[1]);
    turn();
    auto* tower = w->find<BookmarkEntryView>("inspector.entry.tower");
    ASSERT_NE(tower->nameField(), nullptr);
    // Escape closes the field and also takes back the request in the session; a request left
    // standing would ask for the field again.
    QTest::keyClick(tower->nameField(), Qt::Key_Escape);
    turn();
    EXPECT_EQ(tower->nameField(), nullptr);
    EXPECT_FALSE(s.fields().editingBookmarkID);

    // Rename through the entry's pencil, then remove it: the others stay.
    QTest::mouseClick(w->find<GlyphButton>("inspector.entry.tower.rename"), Qt::LeftButton);
    turn();
    ASSERT_NE(tower->nameField(), nullptr);
    // The field opens with the present name in it, so it is selected for Mast to replace Tower.
    tower->nameField()->selectAll();
    QTest::keyClicks(tower->nameField(), QStringLiteral("Mast"));
    QTest::keyClick(tower->nameField(), Qt::Key_Return);
    turn();
    // The object names follow the bookmark's name, so after the rename the entry's buttons are
    // found under mast and no longer under tower.
    ASSERT_NE(w->find<GlyphButton>("inspector.entry.mast.remove"), nullptr);
    QTest::mouseClick(w->find<GlyphButton>("inspector.entry.mast.remove"), Qt::LeftButton);
    turn();
    // Three lines for three actions: the rename that ended with Escape has left none.
    EXPECT_EQ(lines("bookmark"),
              (std::vector<std::string>{"repeater note set", "renamed Tower -> Mast at 446062500 Hz",
                                        "removed Mast at 446062500 Hz"}));
    EXPECT_EQ(w->block->entries().size(), 2u);
    EXPECT_EQ(s.fields().bookmarks.bookmarks().count(ids[1]), 0u);
}

TEST_F(InspectorIdentityTest, ADraftForOneBookmarkNeverReachesTheNextOne) {
    OpenSession& s = open();
    live(s, channel(), sink());
    const auto first = bookmarks(s, {{"Repeater"}});
    auto w = window(s);
    auto* note = w->find<BookmarkField>("inspector.note");
    focus(note);
    QTest::keyClicks(note, QStringLiteral("half typed"));

    // Another bookmark takes the frequency's place: new fields; the old draft goes to its own
    // bookmark, which is gone, so nothing is stored anywhere.
    BookmarkStore store = s.fields().bookmarks;
    // The old bookmark is removed and a new one put on the same frequency in a single change, so
    // the block goes straight from one bookmark to the next with a half typed note still open.
    store.remove(first[0]);
    const Bookmark next = store.add("Tower", tunedHz, v1::NFM, 12'500);
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    turn();
    auto* fresh = w->find<BookmarkField>("inspector.note");
    ASSERT_NE(fresh, nullptr);
    // The old pointer is only compared here; after the turn its field may have been deleted.
    EXPECT_NE(fresh, note);
    EXPECT_EQ(fresh->text(), "");
    EXPECT_EQ(s.fields().bookmarks.bookmarks().at(next.ID).Note, "");
    EXPECT_TRUE(lines("bookmark").empty());

    // A block going away leaves its fields: what was typed is stored for its own bookmark.
    focus(fresh);
    QTest::keyClicks(fresh, QStringLiteral("on the hill"));
    // Qt takes the focus from a widget that is hidden, so the note field sees an ordinary leave
    // and stores its text.
    w->block->hide();
    turn();
    EXPECT_EQ(lines("bookmark"), std::vector<std::string>{"Tower note set"});
    EXPECT_EQ(s.fields().bookmarks.bookmarks().at(next.ID).Note, "on the hill");
}

TEST_F(InspectorIdentityTest, TheKeptLineCutsItsMiddleAndStopsWhatIsKeptThen) {
    OpenSession& s = open();
    live(s, channel(), sink());
    KeptRecordingLine line(s);
    ChannelFollow::KeptRecording kept;
    kept.jobID = "job_1";
    kept.hz = 145'500'000;
    kept.mode = v1::NFM;
    kept.words = "Still recording 145.500 MHz Calling channel of the two metre band, far too long to fit";
    // The sentence is handed to the line directly, and the session itself keeps no recording; the
    // click at the end of this test depends on that difference.
    line.setKept(kept);
    line.resize(200, 20);
    line.show();
    QApplication::processEvents();
    const QString shown = line.shownSentence();
    // At 200 wide the sentence does not fit. Its beginning and its end with the dot before the
    // button must survive, with an ellipsis where the middle was.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Still"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("fit \u00B7"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(line.stop()->objectName(), "inspector.kept.stop");
    EXPECT_EQ(line.objectName(), "inspector.kept");
    // At 900 wide it fits, so the words come back whole: the cut is worked out for drawing and
    // leaves the sentence itself alone.
    line.resize(900, 20);
    QApplication::processEvents();
    EXPECT_EQ(line.shownSentence(), QString::fromStdString(kept.words) + QStringLiteral(" \u00B7"));

    // Nothing is kept by the time the task runs: nothing is sent.
    const size_t before = lines("record").size();
    // Stopping goes by what the session keeps when the task runs, not by what the line shows, so
    // this click finds nothing to cancel and logs nothing.
    QTest::mouseClick(line.stop(), Qt::LeftButton);
    settle();
    EXPECT_EQ(lines("record").size(), before);
}

TEST_F(InspectorIdentityTest, TheBlocksKeptLineStopsTheRecordingKeptWhenEachClickRuns) {
    OpenSession& s = open();
    live(s, channel(), sink());
    // The window keeps its channel for job_1, which records on it; the daemon is out of reach.
    s.store(Field::daemon, s.f_.daemon, testing::unreachedConnection());
    // The state is copied, given the job and stored again through the session, so that the change
    // reaches whatever follows this field.
    MirrorState m = s.fields().state;
    v1::Job job;
    job.set_job_id("job_1");
    job.set_state(v1::RUNNING);
    // The same channel id stands in follow.kept below; this is how the running job and the kept
    // channel belong together.
    job.mutable_record()->set_channel_id("chan_1");
    job.mutable_record()->set_frequency_hz(tunedHz);
    job.mutable_record()->set_mode(v1::NFM);
    m.jobs.push_back(job);
    s.store(Field::state, s.f_.state, m);
    s.f_.follow.kept = ChannelFollow::Kept{"chan_1", tunedHz, v1::NFM};
    settle();
    auto w = window(s);
    auto* line = w->find<KeptRecordingLine>("inspector.kept");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->isVisible());
    EXPECT_TRUE(line->shownSentence().startsWith(QStringLiteral("Still recording 446.0625 MHz")))
        << line->shownSentence().toStdString();

    // Two quick clicks: two cancels of the same job, each refused by the absent daemon.
    auto* stop = w->find<PlainTextButton>("inspector.kept.stop");
    // No events are processed between the two clicks, so both tasks are queued before the first
    // one runs.
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(lines("record").empty()) << "the click returns at once";
    // Counts the lines that begin with the refusal, as the rest of each line may vary with the
    // error.
    const auto notStopped = [&] {
        const auto all = lines("record");
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& l) { return l.rfind("job_1 not stopped", 0) == 0; });
    };
    // The refusals come back some time after the clicks, so queued work is run until both are
    // logged instead of settling once.
    ASSERT_TRUE(h.runQueuedUntil([&] { return notStopped() == 2; }))
        << ::testing::PrintToString(lines("record"));

    // The recording ended between the click and the task: nothing is sent.
    QTest::mouseClick(stop, Qt::LeftButton);
    // Cleared after the click but before settle() lets its task run. A task that had remembered
    // the job at the time of the click would still send a cancel, and the count would rise to 3.
    s.f_.follow.kept.reset();
    MirrorState ended = s.fields().state;
    ended.jobs = {};
    s.store(Field::state, s.f_.state, ended);
    settle();
    EXPECT_EQ(notStopped(), 2);
    EXPECT_FALSE(line->isVisible()) << "the block removes the line once nothing is kept";
}

TEST_F(InspectorIdentityTest, EntriesTheirButtonsAndTheNameFieldReadInWordsAndActAsTheirClicks) {
    using testing::act;
    using testing::readingOf;
    OpenSession& s = open();
    live(s, channel(), sink());
    // The second name gives the id part b-tower-b: brackets and slash turn into hyphens, a run of
    // them into one, and those at the ends are dropped.
    const auto ids = bookmarks(s, {{"Repeater"}, {"<b>Tower</b>"}});
    auto w = window(s);
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* id;
        QAccessible::Role role;
        QString name;
        QString description;
        bool focusable;
        QStringList actions;
    } table[] = {
        {"inspector.entry.repeater", QAccessible::Grouping, "", "", false, {}},
        {"inspector.entry.repeater.rename", QAccessible::Button, "Rename", "Rename Repeater", true, {press}},
        {"inspector.entry.repeater.remove",
         QAccessible::Button,
         "Remove",
         "Remove Repeater; the others on this frequency stay",
         true,
         {press}},
        // A name that looks like markup is read as it stands, its brackets and all.
        {"inspector.entry.b-tower-b.rename",
         QAccessible::Button,
         "Rename",
         "Rename <b>Tower</b>",
         true,
         {press}},
        {"inspector.entry.repeater.tone", QAccessible::EditableText, "100.0 or D023N", "", true, {}},
        {"inspector.entry.repeater.note", QAccessible::EditableText, "A note", "", true, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        QWidget* widget = w->find<QWidget>(row.id);
        ASSERT_NE(widget, nullptr);
        const testing::Reading r = readingOf(widget);
        EXPECT_EQ(r.role, row.role) << r;
        EXPECT_EQ(r.name, row.name) << r;
        // For the text fields only role, name, focus and state are compared; their description and
        // actions are left out of the check.
        if (row.role != QAccessible::EditableText) {
            EXPECT_EQ(r.description, row.description) << r;
            EXPECT_EQ(r.actions, row.actions) << r;
        }
        EXPECT_EQ(r.focusable, row.focusable) << r;
        // A control can have the right name and role and still be of no use, so it must also be
        // enabled and on screen.
        EXPECT_TRUE(r.enabled && r.showing) << r;
    }
    EXPECT_THAT(testing::accessibilityProblems(w->block), ::testing::IsEmpty());

    // The pencil's press opens the name field as its click: a field named in words.
    auto* tower = w->find<BookmarkEntryView>("inspector.entry.b-tower-b");
    // Goes through the accessible action instead of a mouse event, so it proves that the press is
    // wired to the same opening of the field.
    ASSERT_TRUE(act(w->find<QWidget>("inspector.entry.b-tower-b.rename"), press));
    turn();
    ASSERT_NE(tower->nameField(), nullptr);
    const testing::Reading field = readingOf(tower->nameField());
    EXPECT_EQ(field.role, QAccessible::EditableText) << field;
    EXPECT_EQ(field.name, "Name") << field;
    // Run again because the open rename brings a control that was not there in the first audit.
    EXPECT_THAT(testing::accessibilityProblems(w->block), ::testing::IsEmpty());
    QTest::keyClick(tower->nameField(), Qt::Key_Escape);
    turn();

    // The remove button's press removes that bookmark only, as its click.
    ASSERT_TRUE(act(w->find<QWidget>("inspector.entry.repeater.remove"), press));
    turn();
    // Both ids are looked up, as the removal must take this entry and leave its neighbour on the
    // same frequency.
    EXPECT_EQ(s.fields().bookmarks.bookmarks().count(ids[0]), 0u);
    EXPECT_EQ(s.fields().bookmarks.bookmarks().count(ids[1]), 1u);
    // The single line also shows that the rename ended with Escape stored nothing.
    EXPECT_EQ(lines("bookmark"), std::vector<std::string>{"removed Repeater at 446062500 Hz"});
}

} // namespace
} // namespace corvane::app
