/*
 * Drives the transmission log view offscreen-style through its widgets and checks rows, tooltips,
 * the record switch, playback and what a screen reader is told. A test first shapes a session
 * through the base fixture's helpers, then builds the view on it, or builds the view early to
 * watch it follow later changes. Clicks and key presses travel from widget to session, and the
 * effects are read back from the log, the session's fields or a fake daemon. The view's own state
 * comes back the other way: a job or playback change in the session is what turns the switch or
 * the Play button. Tests with playback must connect the fake daemon before they press Play.
 */
#include "LogFixture.hpp"

#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Radio/Inspector/LogRowsView.hpp"
#include "Radio/Inspector/RecordSwitch.hpp"
#include "Radio/Inspector/TransmissionLogView.hpp"
#include "HeardWords.hpp"
#include "Theme/NameField.hpp"
#include "Theme/PlainTip.hpp"
#include "Theme/Theme.hpp"
#include "TuneFakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include <algorithm>

namespace corvane::app {
namespace {

using testing::OpenSession;

// The view is a member of this derived fixture, so it is destroyed before the members of the base
// fixture.
struct app_inspector_log_view : testing::LogFixture {
    std::unique_ptr<TransmissionLogView> view;

    // Call it after the session exists; a second call would replace the view and leave earlier
    // widget pointers dangling. The size matters to the row tests: at 312 by 201 the list has room
    // for five rows. The wait for exposure and settle() let layout finish before geometry or
    // visibility is read.
    TransmissionLogView& make(OpenSession& s, int height = 201) {
        view = std::make_unique<TransmissionLogView>(s);
        view->resize(312, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }
    RecordToggle* toggle() { return named<RecordToggle>(*view, QStringLiteral("inspector.record")); }
    // Sends the help event straight to the widget, so no hover delay is involved. QToolTip::text()
    // is global and may still hold an earlier tip, which is why it is read just when the event was
    // accepted; otherwise a place without a tip could report the previous one's words.
    static QString tipAt(QWidget* w, QPoint at) {
        QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
        // A place without a tip lets the event go on to the parent.
        return e.isAccepted() ? QToolTip::text() : QString();
    }
    // Counts log lines by their prefix, so clicks asking for on and for off both add to it. The
    // count runs over the whole test and is not reset between steps.
    size_t clicks() const {
        const auto lines = h.log->linesOf("record");
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("switch clicked");
        }));
    }
};

// Click and shown state are checked apart: a click leaves one request in the log, while the
// position and tooltip are checked against the job once it arrives.
TEST_F(app_inspector_log_view, TheSwitchAsksForTheOppositeOnceAndItsTooltipFollowsTheJob) {
    OpenSession& s = tuned();
    make(s);
    RecordToggle* sw = toggle();
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isEnabled());
    EXPECT_FALSE(sw->shownOn());
    EXPECT_EQ(sw->toolTip(),
              QStringLiteral("Record this channel while its squelch is open (Ctrl+R). The daemon keeps "
                             "recording after the window closes."));
    EXPECT_EQ(view->recordSwitch()->status()->text(),
              QStringLiteral("Each transmission becomes a part, cut at dead air."));

    QTest::mouseClick(sw, Qt::LeftButton);
    settle();
    EXPECT_EQ(clicks(), 1u);
    const auto lines = h.log->linesOf("record");
    // The switch is off here, so the opposite it asks for is on. The line also carries the
    // channel's frequency and mode, the mode being what the AM job below fails to match.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("switch clicked on at 446062500 Hz NFM")),
              lines.end())
        << ::testing::PrintToString(lines);

    // The job shows up: on, and the stop tooltip names it.
    jobs(s, {job(v1::RUNNING)});
    EXPECT_TRUE(sw->shownOn());
    EXPECT_EQ(sw->toolTip(), QStringLiteral("Stop recording job_7 (Ctrl+R); its parts stay on disk"));
    EXPECT_TRUE(
        view->recordSwitch()->status()->text().endsWith(QStringLiteral(". Keeps going if you tune away.")));

    // A press that leaves the switch is no click.
    QTest::mousePress(sw, Qt::LeftButton);
    // The point is in the switch's own coordinates, so minus 20 on both axes lies outside its top
    // left corner. The count must stay at the one click made earlier.
    QTest::mouseRelease(sw, Qt::LeftButton, {}, QPoint(-20, -20));
    settle();
    EXPECT_EQ(clicks(), 1u);

    // A job in another mode is not this channel's.
    jobs(s, {});
    // Apart from its mode this is the same job that turned the switch on above, so the mode alone
    // makes the difference.
    v1::Job am = job(v1::RUNNING);
    am.mutable_record()->set_mode(v1::AM);
    jobs(s, {am});
    // The first 11 characters are enough to tell the two tooltips apart: "Record this" against
    // "Stop record".
    EXPECT_EQ(sw->toolTip().left(11), QStringLiteral("Record this"));
}

// The session is live but has no channel, so there is nothing a job could be asked for. The mouse
// click must leave no log line, not merely leave the position unchanged.
TEST_F(app_inspector_log_view, NothingTunedLeavesTheSwitchOffAndStill) {
    OpenSession& s = open();
    live(s);
    make(s);
    RecordToggle* sw = toggle();
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_FALSE(sw->shownOn());
    QTest::mouseClick(sw, Qt::LeftButton);
    settle();
    EXPECT_EQ(clicks(), 0u);
    EXPECT_EQ(view->rows()->emptyWords(), "No channel.");
    // The day label holds a single space, not an empty text, so a check for emptiness would not
    // recognise this state.
    EXPECT_EQ(view->dayWords()->text(), QStringLiteral(" "));
}

TEST_F(app_inspector_log_view, TheDaemonsWordsShowAsTheyStand) {
    OpenSession& s = tuned();
    make(s);
    // Text like this would be taken for rich text by a QLabel left at Qt's automatic format, and
    // the tags would vanish from what the user reads. The label must therefore be set to plain
    // text and keep the string character for character.
    const std::string detail = "<img src=\"/etc/passwd\"> <b>disk</b> slow & late";
    jobs(s, {job(v1::DEGRADED, detail, "job_<b>7</b>")});
    QLabel* status = view->recordSwitch()->status();
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->text(), QString::fromStdString(detail));
    // A degraded job gets the caution colour, yet the switch still shows on, as checked at the end
    // of this test.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Theme::caution());
    // The tooltip's markup is escaped: it reads as the job's name.
    EXPECT_EQ(toggle()->toolTip(),
              plainTip(QStringLiteral("Stop recording job_<b>7</b> (Ctrl+R); its parts stay on disk")));
    // Qt tooltips detect markup by themselves and have no plain text setting, so the job's name
    // has to arrive already escaped.
    EXPECT_TRUE(toggle()->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_TRUE(toggle()->shownOn());
}

// Rows run newest first and are cut to what the height allows, with the transmission on the air
// counted among them.
TEST_F(app_inspector_log_view, RowsForOnAirAndFinishedTransmissionsFitTheHeight) {
    OpenSession& s = tuned();
    make(s);
    EXPECT_EQ(view->rows()->emptyWords(),
              "Nothing yet. A transmission is logged when the squelch closes behind it.");
    EXPECT_TRUE(view->rows()->rows().empty());
    // Six finished transmissions start at 10, 20 and so on to 60 seconds, and a seventh opens at
    // 70. That is two more than the five rows that fit.
    for (int i = 0; i < 6; ++i) {
        heard(s, 10.0 * (i + 1), 2.5);
    }
    opens(s, 70);
    logsChanged(s);
    EXPECT_EQ(view->sizeHint().height(), 201);
    // The ideal height holds five rows and the least holds one: 76 pixels for four more rows, or
    // 19 a row.
    EXPECT_EQ(view->minimumSizeHint().height(), 125);
    EXPECT_EQ(view->budget(), 5);
    const auto& rows = view->rows()->rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].open);
    EXPECT_EQ(rows[0].time, "now");
    EXPECT_EQ(rows[1].start->sampleIndex, 60 * rate);
    EXPECT_EQ(rows[1].length, "2.5 s");
    EXPECT_EQ(rows[1].signal, "Strong");
    // Row 0 is the open one from 70, rows 1 to 4 are those from 60, 50, 40 and 30; the ones from
    // 10 and 20 fall off the end. Start times are sample indexes, seconds times rate.
    EXPECT_EQ(rows[4].start->sampleIndex, 30 * rate);
    // The empty words are optional and must be unset as soon as there are rows, or the list would
    // have two things to say.
    EXPECT_FALSE(view->rows()->emptyWords());
    EXPECT_EQ(view->dayWords()->text(), QStringLiteral("today"));
    // No recording runs: no dot on the on-air row; a RUNNING job gives it, a DEGRADED one not.
    EXPECT_FALSE(view->rows()->writingDot()->isVisible());
    jobs(s, {job(v1::RUNNING)});
    EXPECT_TRUE(view->rows()->writingDot()->isVisible());
    EXPECT_EQ(view->rows()->writingDot()->toolTip(),
              QStringLiteral("Recording: this transmission is being written to a part"));
    jobs(s, {job(v1::DEGRADED)});
    EXPECT_FALSE(view->rows()->writingDot()->isVisible());

    // The layout gives the least: one row, the one on the air.
    view->resize(312, 125);
    settle();
    EXPECT_EQ(view->budget(), 1);
    ASSERT_EQ(view->rows()->rows().size(), 1u);
    EXPECT_TRUE(view->rows()->rows()[0].open);
    // It closes: the newest finished one takes its place.
    closes(s, 73, 3);
    // The rows are read right after this call with no settle() between, so the list must be up to
    // date when it returns. The resize above does need settle().
    logsChanged(s);
    ASSERT_EQ(view->rows()->rows().size(), 1u);
    EXPECT_FALSE(view->rows()->rows()[0].open);
    EXPECT_EQ(view->rows()->rows()[0].start->sampleIndex, 70 * rate);
}

// Follows one part through the whole round trip: click, start at the daemon, playing row, second
// click, stop at the daemon, and back to Play.
TEST_F(app_inspector_log_view, APlayRowsClickPlaysItsPartAndStopsItWhilePlaying) {
    tools::testing::TuneFake fake;
    OpenSession& s = tuned();
    // Points the session at the fake's socket, so starts and stops can be read from the fake. The
    // fake is a local and dies before the fixture's members, hence s.stop() at the end of the body
    // while it still exists.
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    heard(s, 10, 2);
    heard(s, 20, 2);
    logsChanged(s);
    // The kept span from 19.5 to 22.5 covers the transmission from 20 to 22 and misses the one
    // from 10 to 12. So the newer row gets a part and the older one gets none, nor a button or
    // menu.
    keep(s, {{19.5, 22.5}});
    make(s);
    const auto& rows = view->rows()->rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[0].part);
    EXPECT_EQ(rows[0].part->uri, "corv://recordings/job_a/1");
    EXPECT_FALSE(rows[1].part);
    auto buttons = view->rows()->playButtons();
    ASSERT_EQ(buttons.size(), 1u);
    LogPlayButton* play = buttons[0];
    EXPECT_EQ(play->objectName(), QStringLiteral("inspector.log.play"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    EXPECT_TRUE(view->rows()->rowRect(0).contains(play->geometry().center()));

    // Only the row with a part has a menu, and it reveals the part.
    EXPECT_EQ(view->rows()->menuAt(view->rows()->rowRect(1).center()), nullptr);
    QMenu* menu = view->rows()->menuAt(view->rows()->rowRect(0).center());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Show in File Manager"));
    // The menu was just built for inspection and never shown, so the test deletes it itself.
    delete menu;

    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    EXPECT_EQ(fake.playbackStarts().front().resource_uri(), "corv://recordings/job_a/1");
    // The start's answer in, so the stop below goes to the daemon rather than dropping a start in flight.
    ASSERT_TRUE(h.runQueuedUntil([&] { return s.fields().partPlayback.playbackID.has_value(); }));
    // Copied out because the id is needed again to end the playback, when the session's field may
    // no longer hold it.
    const std::string playbackID = *s.fields().partPlayback.playbackID;
    ASSERT_TRUE(s.fields().partPlayback.playingRowStart);
    // The playing row is identified by the start of its transmission, here 20 seconds, not by its
    // position in the list, which shifts as new rows come in.
    EXPECT_EQ(s.fields().partPlayback.playingRowStart->sample_index(), 20 * rate);
    settle();
    // Asked for afresh after settle() instead of relying on the list fetched before the playback
    // began.
    buttons = view->rows()->playButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(view->rows()->rows()[0].part->playing);
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Stop"));

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("StopPlayback " + playbackID) > 0; }));
    // The row plays on until the daemon's playback is gone, as its mirror then says.
    s.endPlayback(playbackID);
    settle();
    ASSERT_EQ(view->rows()->playButtons().size(), 1u);
    EXPECT_EQ(view->rows()->playButtons()[0]->toolTip(), QStringLiteral("Play"));
    EXPECT_FALSE(view->rows()->rows()[0].part->playing);
    s.stop();
}

// A part's Play, worked by keys, says its new words as the part starts and stops, and what played is
// told in the row's own words; the focus stays on the button.
TEST_F(app_inspector_log_view, APartStartedAndStoppedByKeysIsTold) {
    tools::testing::TuneFake fake;
    OpenSession& s = tuned();
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    heard(s, 10, 2);
    heard(s, 20, 2);
    logsChanged(s);
    keep(s, {{19.5, 22.5}});
    make(s);
    ASSERT_EQ(view->rows()->playButtons().size(), 1u);
    LogPlayButton* play = view->rows()->playButtons()[0];
    // A copy, so the words expected below stay those of the row as it was before playback changed
    // it.
    const LogRows::Row row = view->rows()->rows()[0];
    const std::string shown = row.time + ", " + row.length;
    play->setFocus(Qt::TabFocusReason);
    settle();
    // Listening starts after the focus has moved and settled, so the focus change is not among the
    // words heard.
    testing::HeardWords said;
    ASSERT_TRUE(said.listening);
    std::string playbackID;
    const struct {
        const char* what;
        std::function<void()> work;
        std::function<bool()> done;
        std::vector<std::string> heard;
    } steps[] = {
        {"Space starts it",
         [&] { QTest::keyClick(play, Qt::Key_Space); },
         [&] { return s.fields().partPlayback.playbackID.has_value(); },
         {"name of inspector.log.play: Stop", "told Playing " + shown}},
        {"a screen reader's press stops it",
         [&] {
             // Read when the step runs, not when the table is built: the id exists only after the
             // first step has started the part. A failed ASSERT_TRUE in here leaves the lambda
             // alone, so the loop would carry on with its own checks.
             playbackID = *s.fields().partPlayback.playbackID;
             testing::act(play, QAccessibleActionInterface::pressAction());
             ASSERT_TRUE(h.runQueuedUntil([&] { return fake.count("StopPlayback " + playbackID) > 0; }));
             s.endPlayback(playbackID);
         },
         [] { return true; },
         {"name of inspector.log.play: Play", "told Stopped " + shown}},
    };
    // The steps depend on their order, as the second stops what the first started. The words are
    // compared as a whole list, so an extra or repeated announcement fails as well as a lost one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        said.clear();
        step.work();
        ASSERT_TRUE(h.runQueuedUntil(step.done));
        settle();
        EXPECT_EQ(said.words(), step.heard);
        EXPECT_EQ(QApplication::focusWidget(), view->rows()->playButtons()[0]);
    }
    s.stop();
}

// The bookmark whose tone matches gives the row its name: 88.5 leads to Net, and the transmission
// heard without a stated tone goes to the 100.0 entry. The name is kept raw in the row, tags
// included.
TEST_F(app_inspector_log_view, AMergedGroupNamesTheRowAndItsTooltipGivesTheSignal) {
    OpenSession& s = tuned();
    bookmarks(s, {{"<b>Repeater</b>", "100.0"}, {"Net", "88.5"}});
    heard(s, 10, 2, 25, 88.5);
    heard(s, 20, 2, 25);
    logsChanged(s);
    make(s);
    const auto& rows = view->rows()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "<b>Repeater</b>");
    EXPECT_EQ(rows[1].name, "Net");
    EXPECT_EQ(LogRows::toneText(rows[1].tone), " \u00b7 PL 88.5");
    // Over the name the tooltip gives the signal word; the time column has none.
    LogRowsView* list = view->rows();
    const QRect first = list->rowRect(0);
    // Both points lie in the same row, so the answer depends on the column: 60 pixels in from the
    // right edge is over the name, 20 from the left is over the time.
    EXPECT_EQ(tipAt(list, QPoint(first.right() - 60, first.center().y())), QStringLiteral("Strong"));
    EXPECT_EQ(tipAt(list, QPoint(20, first.center().y())), QString());
}

// One transmission from 10 seconds is cut at 11 and 13, which gives three rows. Newest first they
// are 13 to now, cut by off; 11 to 13, cut by both; and 10 to 11, cut by on.
TEST_F(app_inspector_log_view, AMarkerBarTellsWhatCutTheTransmission) {
    OpenSession& s = tuned();
    opens(s, 10);
    // Has to be a reference: the marks must land in the session's own logs, which the view reads.
    auto& logs = s.f_.telemetry->logs;
    ASSERT_TRUE(logs.mark(Transmission::Marker::recordingOn, {"cap_1", 11 * rate}, rate));
    ASSERT_TRUE(logs.mark(Transmission::Marker::recordingOff, {"cap_1", 13 * rate}, rate));
    logsChanged(s);
    make(s);
    LogRowsView* list = view->rows();
    const auto& rows = list->rows();
    ASSERT_EQ(rows.size(), 3u); // on the air since the off marker, then the two cut periods
    EXPECT_TRUE(rows[0].open);
    // Three pixels from the left edge is where the marker bar takes the pointer, ahead of the time
    // column.
    EXPECT_EQ(tipAt(list, QPoint(3, list->rowRect(0).center().y())), QStringLiteral("Cut by recording off"));
    EXPECT_EQ(tipAt(list, QPoint(3, list->rowRect(1).center().y())),
              QStringLiteral("Cut by recording on and off"));
    EXPECT_EQ(tipAt(list, QPoint(3, list->rowRect(2).center().y())), QStringLiteral("Cut by recording on"));
}

TEST_F(app_inspector_log_view, TheSwitchTheRowsAndThePlayButtonReadInWordsAndActAsTheMouse) {
    using testing::act;
    using testing::readingOf;
    tools::testing::TuneFake fake;
    OpenSession& s = tuned();
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    bookmarks(s, {{"Repeater", "100.0"}, {"Net", "88.5"}});
    heard(s, 10, 2, 25, 88.5);
    heard(s, 20, 2, 25);
    logsChanged(s);
    keep(s, {{19.5, 22.5}});
    make(s);
    const auto& rows = view->rows()->rows();
    ASSERT_EQ(rows.size(), 2u);
    // These pointers are used again further down, after a job has arrived and the switch was
    // pressed, so the items must survive such refreshes.
    const std::vector<LogRowItem*> items = view->rows()->rowItems();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(view->rows()->playButtons().size(), 1u);
    const QString press = QAccessibleActionInterface::pressAction();
    const QString flip = QAccessibleActionInterface::toggleAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    const auto q = [](const std::string& t) { return QString::fromStdString(t); };
    // Each entry states the full reading expected of one widget. The rows differ in two ways: the
    // one with a part offers a menu action, and the one with the 88.5 tone ends its name with it.
    const struct {
        const char* what;
        QWidget* widget;
        QAccessible::Role role;
        QString name;
        QString description;
        bool checkable;
        bool focusable;
        QStringList actions;
    } table[] = {
        {"section", view.get(), QAccessible::Grouping, "", "", false, false, {}},
        {"switch",
         toggle(),
         QAccessible::CheckBox,
         "Record transmissions",
         "Record this channel while its squelch is open (Ctrl+R). The daemon keeps recording after the "
         "window "
         "closes.",
         true,
         true,
         {press, flip}},
        {"row with a part",
         items[0],
         QAccessible::ListItem,
         q(rows[0].time) + ", 2.0 s, Repeater, Strong",
         "",
         false,
         false,
         {menu}},
        {"row with a tone",
         items[1],
         QAccessible::ListItem,
         q(rows[1].time) + ", 2.0 s, Net, Strong, PL 88.5",
         "",
         false,
         false,
         {}},
        {"play", view->rows()->playButtons()[0], QAccessible::Button, "Play", "Play", false, true, {press}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const testing::Reading r = readingOf(row.widget);
        EXPECT_EQ(r.role, row.role) << r;
        EXPECT_EQ(r.name, row.name) << r;
        EXPECT_EQ(r.description, row.description) << r;
        EXPECT_TRUE(r.enabled && r.showing) << r;
        EXPECT_EQ(r.checkable, row.checkable) << r;
        // Holds for the switch too, since no job is running yet.
        EXPECT_FALSE(r.checked) << r;
        EXPECT_EQ(r.focusable, row.focusable) << r;
        EXPECT_EQ(r.actions, row.actions) << r;
    }
    EXPECT_THAT(testing::accessibilityProblems(view.get()), ::testing::IsEmpty());

    // The switch's Toggle is one click: it asks for the opposite once, and reads checked with the job.
    // Its new position, which it draws from the session, is told once, as the library's switch is.
    {
        // Kept in its own block so that listening ends before the later key press and menu. Both
        // the press and the job's arrival could announce the new position, so the count must be
        // exactly one.
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        ASSERT_TRUE(act(toggle(), flip));
        settle();
        EXPECT_EQ(clicks(), 1u);
        jobs(s, {job(v1::RUNNING)});
        settle();
        const std::vector<std::string> told = heard.words();
        EXPECT_EQ(std::count(told.begin(), told.end(), "checked of inspector.record"), 1)
            << ::testing::PrintToString(told);
    }
    EXPECT_TRUE(readingOf(toggle()).checked);
    // Space on the focused switch is a click too.
    toggle()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle(), Qt::Key_Space);
    settle();
    // The count is cumulative: one from the Toggle action and one from Space.
    EXPECT_EQ(clicks(), 2u);

    // ShowMenu opens the row's right-click menu.
    ASSERT_TRUE(act(items[0], menu));
    // The menu is found as a child of the view while still open, so the action must return without
    // waiting for it; a blocking exec() would hold the test here.
    auto* shown = view->findChild<QMenu*>(QStringLiteral("inspector.log.menu"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_EQ(shown->actions().size(), 1);
    EXPECT_EQ(shown->actions()[0]->text(), QStringLiteral("Show in File Manager"));
    shown->close();

    // The play button's press plays the part as its click does.
    ASSERT_TRUE(act(view->rows()->playButtons()[0], press));
    ASSERT_TRUE(h.runQueuedUntil([&] { return !fake.playbackStarts().empty(); }));
    EXPECT_EQ(fake.playbackStarts().front().resource_uri(), "corv://recordings/job_a/1");
    s.stop();
}

// The empty words are exposed as a single list item, so a screen reader finds them where rows
// would be. A disabled switch offers no actions, and asking for one anyway is refused and logs no
// click.
TEST_F(app_inspector_log_view, AnEmptyLogReadsItsWordsAndAnUntunedSwitchIsDisabled) {
    OpenSession& s = open();
    live(s);
    make(s);
    const std::vector<LogRowItem*> items = view->rows()->rowItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(testing::readingOf(items[0]).name, QStringLiteral("No channel."));
    const testing::Reading sw = testing::readingOf(toggle());
    EXPECT_FALSE(sw.enabled) << sw;
    EXPECT_TRUE(sw.actions.isEmpty()) << sw;
    EXPECT_FALSE(testing::act(toggle(), QAccessibleActionInterface::toggleAction()));
    settle();
    EXPECT_EQ(clicks(), 0u);
}

} // namespace
} // namespace corvane::app
