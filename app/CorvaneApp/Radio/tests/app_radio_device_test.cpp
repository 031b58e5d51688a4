/*
 * Drives the device chip and its menu with clicks, keys and accessibility actions, then checks the
 * session's fields, its log lines and what the widgets show. A test usually puts a radio in the
 * session with HeldRadio::hold, shows the chip in a window and opens the menu by clicking the
 * chip. Work queued by an action is run by settle, so a check placed before settle proves that
 * something happened within the action itself. Order matters in the setup: gains are set before
 * hold, which copies them into the capture, and further radios are added after it, since hold
 * stores a new state.
 */
#include "AccessibilityAudit.hpp"
#include "HeardFocus.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "Radio/GainSlider.hpp"
#include "RadioFixtures.hpp"
#include "Theme/Theme.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::HeldRadio;
using testing::named;
using testing::OpenSession;
using testing::SessionHarness;

// The list of valid gains may be left empty, which describes the element by its range and step
// alone. The elements built here do the reverse: step 0 with a list of gains.
v1::GainElement gainElement(std::string name, double lo, double hi, double step, bool autoMode,
                            std::vector<double> valid = {}) {
    v1::GainElement e;
    e.set_name(name);
    e.set_min_db(lo);
    e.set_max_db(hi);
    e.set_step_db(step);
    e.set_supports_auto(autoMode);
    for (double v : valid) {
        e.add_valid_db(v);
    }
    return e;
}

// The R820T's tuner stage with its table of 29 gains.
v1::DeviceDescriptor r820t(std::string model = "R820T") {
    // The id dev_1 is the held radio throughout, so the tests number the others from dev_2. The
    // rates go in from fastest to slowest, and the rate test counts on that order: index 1 is
    // 2.048 MHz.
    auto d = testing::tunerRadio("dev_1", std::move(model));
    d.set_serial("00000001");
    d.add_sample_rates(2'400'000);
    d.add_sample_rates(2'048'000);
    d.add_sample_rates(1'024'000);
    *d.add_gain_elements() =
        gainElement("TUNER", 0, 49.6, 0, true,
                    {0.0,  0.9,  1.4,  2.7,  3.7,  7.7,  8.7,  12.5, 14.4, 15.7, 16.6, 19.7, 20.7, 22.9, 25.4,
                     28.0, 29.7, 32.8, 33.8, 36.4, 37.2, 38.6, 40.2, 42.1, 43.4, 43.9, 44.5, 48.0, 49.6});
    return d;
}

// Members are destroyed in reverse order, so the window, and the chip it owns, go before the
// harness whose session the chip was given. The radio is declared first and outlives them all.
struct DeviceMenuTest : ::testing::Test {
    HeldRadio radio;
    SessionHarness h;
    QWidget window;
    DeviceChip* chip = nullptr;

    // Call this before open, which clicks the chip made here. The wait for exposure lets later
    // checks map the chip's place to the screen. It is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value.
    DeviceChip& show(OpenSession& s) {
        chip = new DeviceChip(s, &window);
        chip->move(700, 10);
        window.resize(1000, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *chip;
    }
    // Copies the stored state, appends to it and stores the whole again, so the held radio, its
    // capture and its channel stay. Run before hold, the added radios would be lost, as hold
    // starts from an empty MirrorState.
    void others(OpenSession& s, std::vector<v1::DeviceDescriptor> more) {
        MirrorState m = s.fields().state;
        for (auto& d : more) {
            m.devices.push_back(d);
        }
        s.store(Field::state, s.f_.state, m);
        h.settle();
    }
    // The capture reports the tuner under automatic control at 29.7 dB.
    void autoTuner() {
        // This fills only the fixture's list. It reaches the session when hold copies the list
        // into the capture, so call it first.
        v1::GainState g;
        g.set_element("TUNER");
        g.set_db(29.7);
        g.set_auto_(true);
        radio.gains = {g};
    }
    // The click toggles: with the menu already open it closes it. Use the returned pointer only
    // while the menu stays open, since the chip's menu() is null once a close has settled.
    DeviceMenuView* open() {
        QTest::mouseClick(chip, Qt::LeftButton);
        h.settle();
        return chip->menu();
    }
};

// Opening leaves a trace in three places: deviceMenuShown, the stamp deviceMenuAskedAt and a
// timing line in the session log. The test follows all three through a click to open, a click to
// close, a press outside and an opening that no click asked for.
TEST_F(DeviceMenuTest, AClickOpensAndStampsOnceASecondClickClosesAndAnOutsidePressCloses) {
    OpenSession& s = h.open();
    radio.hold(h, s, r820t(), 446'000'000, 2'400'000, 0, 2'400'000);
    show(s);
    EXPECT_EQ(chip->objectName(), "toolbar.device");
    EXPECT_EQ(chip->words().name, "R820T");
    DeviceMenuView* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->objectName(), "devicemenu");
    EXPECT_EQ(menu->width(), DeviceMenuView::menuWidth);
    // The Manhattan length adds the two offsets, so 2 pixels across and 2 down just pass, while 3
    // and 2 do not.
    EXPECT_LE((menu->pos() - chip->mapToGlobal(chip->rect().bottomLeft())).manhattanLength(), 4)
        << "under the chip's bottom-left corner";
    EXPECT_TRUE(s.fields().deviceMenuShown);
    EXPECT_EQ(h.log->linesOf("session"), (std::vector<std::string>{"device menu shown after 0 ms"}));
    EXPECT_EQ(s.fields().deviceMenuAskedAt, std::nullopt) << "the menu took the stamp";

    // A second click closes it and stamps nothing.
    QTest::mouseClick(chip, Qt::LeftButton);
    h.settle();
    EXPECT_FALSE(s.fields().deviceMenuShown);
    EXPECT_EQ(chip->menu(), nullptr);
    EXPECT_EQ(s.fields().deviceMenuAskedAt, std::nullopt);

    // A press outside closes it; a press on the chip is not replayed to reopen it.
    menu = open();
    ASSERT_NE(menu, nullptr);
    // The press is aimed at the chip but sent to the menu, as an open popup receives presses that
    // fall outside it. Its local position is therefore mapped from the chip's centre into the
    // menu's coordinates.
    const QPoint onChip = chip->mapToGlobal(chip->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(menu->mapFromGlobal(onChip)), QPointF(onChip),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
    // With this attribute set, Qt does not pass the press that closed a popup on to the widget
    // beneath. Here that widget is the chip, which would open the menu again. It is read before
    // settle, while the menu still exists.
    EXPECT_TRUE(menu->testAttribute(Qt::WA_NoMouseReplay));
    h.settle();
    EXPECT_FALSE(s.fields().deviceMenuShown);
    EXPECT_EQ(h.log->linesOf("session").size(), 2u) << "one timing line per opening";
    // A menu shown without the chip's click logs nothing.
    s.setDeviceMenuShown(true);
    // No click means no stamp, so there is no start to measure a time from, and the count stays at
    // the two openings made by clicks.
    h.settle();
    EXPECT_EQ(h.log->linesOf("session").size(), 2u);
}

// The held radio's model looks like markup on purpose, so each place that shows the name has to
// treat it as plain letters. Of the two other radios, one is available and one is disconnected, to
// show which rows the menu offers.
TEST_F(DeviceMenuTest, TheMenuShowsTheRadioItsRateAndTheOthersAndARowClosesItFirst) {
    OpenSession& s = h.open();
    radio.hold(h, s, r820t("<img src=x>"), 446'000'000, 2'048'000, 0, 2'048'000);
    auto other = testing::tunerRadio("dev_2", "Demo file");
    other.set_serial("demo");
    auto gone = testing::tunerRadio("dev_3", "Gone");
    gone.set_state(v1::DISCONNECTED);
    others(s, {other, gone});
    show(s);
    // Names from radios show as text.
    EXPECT_EQ(testing::shownTip(chip->toolTip()), "<img src=x>");
    DeviceMenuView* menu = open();
    ASSERT_NE(menu, nullptr);
    auto* name = menu->findChild<QLabel*>("devicemenu.name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<img src=x>");
    // A QLabel guesses the format by default, and this name would be taken for rich text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu->findChild<QLabel*>("devicemenu.status")->text().toStdString(),
              "connected \u00B7 serial 00000001");
    auto* rate = menu->findChild<QComboBox*>("devicemenu.rate");
    ASSERT_NE(rate, nullptr);
    ASSERT_EQ(rate->count(), 3);
    EXPECT_EQ(rate->itemText(0), "2.400 MHz");
    // The capture runs at 2,048,000, the second of the radio's three rates.
    EXPECT_EQ(rate->currentIndex(), 1);
    EXPECT_EQ(named(*menu, "devicemenu.device.dev-3"), nullptr) << "unplugged radios are not offered";
    EXPECT_EQ(named(*menu, "devicemenu.device.dev-1"), nullptr) << "nor the held one";

    // A wheel over the rate changes nothing; a key pick sets the rate once.
    QWheelEvent wheel(QPointF(5, 5), rate->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of -120 is one notch down, which a plain QComboBox takes as a step to the next
    // item.
    QApplication::sendEvent(rate, &wheel);
    EXPECT_EQ(rate->currentIndex(), 1);
    EXPECT_TRUE(h.log->linesOf("rate").empty());
    rate->setFocus();
    // Down moves from index 1 to index 2, from 2,048,000 to 1,024,000. The check below is a prefix
    // match: rfind with position 0 can only find the text at the start of the line, and whatever
    // follows "remembered" is left open.
    QTest::keyClick(rate, Qt::Key_Down);
    h.settle();
    ASSERT_EQ(h.log->linesOf("rate").size(), 1u);
    EXPECT_EQ(h.log->linesOf("rate")[0].rfind("2048000 -> 1024000 S/s, remembered", 0), 0u)
        << h.log->linesOf("rate")[0];

    // An assistive technology picks a rate by toggling its item in the closed list, which moves no
    // current index by itself: the rate is set once, as a pick sets it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rate->view());
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* item = nullptr;
    // The item is looked up by its words, so the test does not depend on how the list view numbers
    // its accessible children.
    for (int i = 0; i < list->childCount(); ++i) {
        if (list->child(i)->text(QAccessible::Name) == rate->itemText(0)) {
            item = list->child(i);
        }
    }
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->actionInterface(), nullptr);
    // The listener has to exist before the action, or the notification the pick raises would go
    // unrecorded.
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    h.settle();
    EXPECT_EQ(rate->currentIndex(), 0);
    // The rate picked is heard as a notification of its words, and read after the label from then.
    EXPECT_THAT(heard.words(), ::testing::Contains("show of picked"));
    auto* picked = rate->findChild<QWidget*>(QStringLiteral("picked"));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(testing::readingOf(picked).role, QAccessible::Notification);
    EXPECT_EQ(testing::readingOf(picked).name, rate->itemText(0));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rate)->text(QAccessible::Value), rate->itemText(0));
    ASSERT_EQ(h.log->linesOf("rate").size(), 2u);
    // The first pick is still in flight in the harness, so the session answers this second ask itself.
    EXPECT_NE(h.log->linesOf("rate")[1].find("2400000 S/s"), std::string::npos) << h.log->linesOf("rate")[1];

    // Another radio: the menu is closed before the switch starts.
    auto* row = menu->findChild<QAbstractButton*>("devicemenu.device.dev-2");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // Both checks come before settle, so the menu must close within the click and not in work
    // queued by it.
    EXPECT_FALSE(s.fields().deviceMenuShown);
    EXPECT_FALSE(menu->isVisible());
    h.settle();
}

// The menu opened by keys is heard last on its focused control, not on the window it opens over,
// and Escape gives the focus back to the chip.
TEST_F(DeviceMenuTest, TheMenuOpenedByKeysIsHeardLastOnItsFocusedControl) {
    OpenSession& s = h.open();
    radio.hold(h, s, r820t(), 446'000'000, 2'400'000, 0, 2'400'000);
    // A name of its own lets the record tell the window from the chip and the menu's controls.
    window.setObjectName(QStringLiteral("main"));
    show(s);
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus checks below depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    chip->setFocus(Qt::TabFocusReason);
    // Listening starts once the chip has the focus, which keeps the setup's own focus change out
    // of the record.
    testing::HeardFocus focus;
    ASSERT_TRUE(focus.listening);
    QTest::keyClick(chip, Qt::Key_Space);
    h.settle();
    QApplication::processEvents();
    ASSERT_NE(chip->menu(), nullptr);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(chip->menu()->isAncestorOf(first));
    ASSERT_FALSE(focus.heard().empty());
    // Only the last entry counts: other focus events may come while the menu opens, as long as the
    // control is heard after them.
    EXPECT_EQ(focus.heard().back(), first->objectName().toStdString())
        << ::testing::PrintToString(focus.heard());

    // Closed, the chip is heard first; the window taking the keyboard back after it is the window
    // the focus is already in, which a screen reader leaves unsaid.
    focus.clear();
    // The key goes to the focused control and not to the menu, so Escape has to work from where
    // the user is.
    QTest::keyClick(first, Qt::Key_Escape);
    h.settle();
    QApplication::processEvents();
    EXPECT_FALSE(s.fields().deviceMenuShown);
    EXPECT_EQ(QApplication::focusWidget(), chip);
    ASSERT_FALSE(focus.heard().empty());
    EXPECT_EQ(focus.heard().front(), "toolbar.device") << ::testing::PrintToString(focus.heard());
}

// Another radio's row fits the menu: its name is cut with an ellipsis only where the room before its
// serial ends, and never runs into the serial, which shows whole; a short name is not cut.
TEST_F(DeviceMenuTest, AnotherRadiosLongNameIsCutWithAnEllipsisBeforeItsSerial) {
    // The two cases share one long serial, so only the length of the model decides whether the
    // name is cut.
    const struct {
        const char* model;
        bool cut;
    } cases[] = {
        {"rtl_tcp 127.0.0.1:45339 (R820T tuner over the network, second dongle)", true},
        {"Demo file", false},
    };
    OpenSession& s = h.open();
    radio.hold(h, s, r820t(), 446'000'000, 2'048'000, 0, 2'048'000);
    std::vector<v1::DeviceDescriptor> more;
    int n = 2;
    for (const auto& c : cases) {
        auto d = testing::tunerRadio("dev_" + std::to_string(n++), c.model);
        d.set_serial("00000001-long-serial");
        more.push_back(d);
    }
    others(s, more);
    show(s);
    DeviceMenuView* menu = open();
    ASSERT_NE(menu, nullptr);
    // Counting starts again at 2 to match the radios made above: the first case is dev_2, whose
    // row is named devicemenu.device.dev-2, with a hyphen for the underscore.
    n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string id = "devicemenu.device.dev-" + std::to_string(n++);
        auto* row = menu->findChild<QAbstractButton*>(QString::fromStdString(id));
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<QWidget*>(QString::fromStdString(id + ".name"));
        auto* serial = row->findChild<QWidget*>(QString::fromStdString(id + ".serial"));
        ASSERT_TRUE(name && serial);
        // The accessible name stays the full model even where the drawn one ends in an ellipsis.
        EXPECT_EQ(testing::readingOf(row).name.toStdString(), c.model) << "read whole";
        EXPECT_LE(name->geometry().right(), serial->geometry().left()) << "the name runs into the serial";
        EXPECT_TRUE(row->rect().contains(name->geometry())) << "the name runs out of the row";
        EXPECT_TRUE(row->rect().contains(serial->geometry()));
        const QFontMetrics serialMetrics(serial->font());
        EXPECT_GE(serial->width(), serialMetrics.horizontalAdvance(QStringLiteral("00000001-long-serial")));
        // What is drawn is the name as far as its room goes, with an ellipsis where it is cut.
        const QFontMetricsF metrics(name->font());
        const QString model = QString::fromUtf8(c.model);
        // The name needs a cut exactly when its full advance is wider than its widget, and that
        // has to agree with the case.
        EXPECT_EQ(metrics.horizontalAdvance(model) > name->width(), c.cut);
        EXPECT_GT(name->width(), row->width() / 3) << "the name has the room the serial leaves";
        QImage drawn(name->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Empty render flags leave out the window background and the children, so the image holds
        // just what the name widget itself paints on a transparent ground.
        name->render(&drawn, QPoint(), QRegion(), {});
        QImage expected(name->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            // The expected picture uses the same font, size and elided text. The painter lives in
            // its own block so that it has finished with the image before the pixels are read.
            QPainter p(&expected);
            p.setPen(Theme::inkSecondary());
            p.setFont(name->font());
            p.drawText(QRectF(expected.rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       metrics.elidedText(model, Qt::ElideRight, name->width()));
        }
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // A pixel counts as different when its alpha is off by more than 64 of 255: 200
                // against 150 passes, 200 against 120 counts. Up to 4 such pixels are allowed,
                // which leaves room for small differences in smoothing but not for another letter
                // or a lost ellipsis.
                differing += std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 64 ? 1 : 0;
            }
        }
        EXPECT_LE(differing, 4) << "drawn other than \""
                                << metrics.elidedText(model, Qt::ElideRight, name->width()).toStdString()
                                << "\"";
    }
}

// Each pass builds its own harness, so nothing stored for the live case reaches the other. hold is
// not used, as it would add the capture that has to be absent; the state lists one radio and
// nothing else.
TEST_F(DeviceMenuTest, WithoutARadioTheMenuSaysWhyAndStillOffersTheOthers) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "no daemon");
        SessionHarness local;
        OpenSession& s = local.open();
        MirrorState m;
        m.devices.push_back(testing::tunerRadio("dev_2", "Demo file"));
        s.store(Field::state, s.f_.state, m);
        // Without this store the connection keeps its starting value, which the menu reports as a
        // daemon that is not running.
        if (live) {
            s.store(Field::connection, s.f_.connection, MirrorConnection::live());
        }
        local.settle();
        // Declared after the harness, the window is destroyed before it and takes the chip along
        // while the session still exists.
        QWidget host;
        auto* c = new DeviceChip(s, &host);
        host.show();
        QTest::mouseClick(c, Qt::LeftButton);
        local.settle();
        ASSERT_NE(c->menu(), nullptr);
        EXPECT_EQ(c->menu()->findChild<QLabel*>("devicemenu.none")->text(),
                  live ? "No capture yet: pick a band." : "The daemon is not running.");
        EXPECT_NE(named(*c->menu(), "devicemenu.device.dev-2"), nullptr);
        EXPECT_EQ(c->words().dot, live ? DeviceWords::Dot::good : DeviceWords::Dot::recording);
    }
}

// A gain is written when the slider is released and not while it moves. The gain log holds one
// line for each write, so counting its lines counts the writes.
TEST_F(DeviceMenuTest, ASliderDragSendsOneGainAtTheReleaseAndManualKeepsTheValue) {
    OpenSession& s = h.open();
    // Must come before hold, which copies the gains into the capture; the label's 29.7 dB comes
    // from there.
    autoTuner();
    radio.hold(h, s, r820t(), 446'000'000, 2'400'000, 0, 2'400'000);
    show(s);
    DeviceMenuView* menu = open();
    ASSERT_NE(menu, nullptr);
    auto* value = menu->findChild<QLabel*>("devicemenu.gain.tuner.value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "auto chose 29.7 dB");
    auto* slider = menu->findChild<GainSlider*>("devicemenu.gain.tuner.slider");
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(named(*menu, "devicemenu.gain.tuner"), nullptr);

    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(10, y));
    // The moves are built by hand with no button changed and the left one held, which is what
    // makes them a drag. The last stops at 120, where the release follows, so the release adds no
    // movement.
    for (int x : {40, 80, 120}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    EXPECT_TRUE(h.log->linesOf("gain").empty()) << "nothing is sent during the drag";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(120, y));
    h.settle();
    const auto lines = h.log->linesOf("gain");
    ASSERT_EQ(lines.size(), 1u);
    // Only the start and the unit are checked, since the gain under x = 120 depends on how wide
    // the slider is.
    EXPECT_EQ(lines[0].rfind("TUNER ", 0), 0u);
    EXPECT_NE(lines[0].find(" dB"), std::string::npos);

    // Manual keeps what automatic gain had reached; Auto hands it back.
    auto* manual = menu->findChild<QAbstractButton*>("devicemenu.gain.tuner.auto.1");
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->text(), "Manual");
    QTest::mouseClick(manual, Qt::LeftButton);
    h.settle();
    // The drag has already sent a gain, yet Manual sends 29.7: the capture still reports that
    // value under automatic control, and Manual starts from what the capture reports.
    EXPECT_EQ(h.log->linesOf("gain").back(), "TUNER 29.7 dB");
    QTest::mouseClick(menu->findChild<QAbstractButton*>("devicemenu.gain.tuner.auto.0"), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.log->linesOf("gain").back(), "TUNER auto");
    // One line each for the drag, Manual and Auto.
    EXPECT_EQ(h.log->linesOf("gain").size(), 3u);
    // The choice is also remembered under the device id and the element's name, so gains are kept
    // apart for each radio and stage.
    EXPECT_EQ(h.preferences->values["gain.dev_1.TUNER"], "auto");
}

// Checks the menu as an assistive technology meets it: first what each control reads as, then the
// Tab order, and last that accessibility actions write the same log lines as the mouse. The
// readings come first because they describe the menu before anything has been changed.
TEST_F(DeviceMenuTest, EveryControlReadsInWordsAndEachStepOrToggleWritesAsItsClickOrRelease) {
    using testing::act;
    using testing::readingOf;
    OpenSession& s = h.open();
    autoTuner();
    // The second element has just two valid gains, 0 and 11, and is shown as an Off and On pair,
    // where the tuner's table of 29 gets a slider. The capture reports no gain for it, and Off is
    // the one expected to be checked.
    auto device = r820t();
    *device.add_gain_elements() = gainElement("AMP", 0, 11, 0, false, {0, 11});
    radio.hold(h, s, device, 446'000'000, 2'400'000, 0, 2'400'000);
    auto other = testing::tunerRadio("dev_2", "Demo file");
    others(s, {other});
    show(s);
    DeviceMenuView* menu = open();
    ASSERT_NE(menu, nullptr);
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString up = QAccessibleActionInterface::increaseAction();
    const QString down = QAccessibleActionInterface::decreaseAction();
    // Each row is the full reading expected of one control. Empty strings and lists are checked
    // too, so a stray description or action fails the test.
    const struct {
        const char* id;
        QAccessible::Role role;
        QString name;
        QString description;
        bool checkable;
        bool checked;
        QStringList actions;
        QString value;
    } table[] = {
        {"devicemenu", QAccessible::Grouping, "", "", false, false, {}, ""},
        {"devicemenu.gain.tuner", QAccessible::Grouping, "", "", false, false, {}, ""},
        {"devicemenu.gain.tuner.slider",
         QAccessible::Slider,
         "Receiver gain",
         "auto chose 29.7 dB",
         false,
         false,
         {up, down},
         "29.7"},
        // Each two-way choice: radio buttons in a group that says the gain's title.
        {"devicemenu.gain.tuner.auto", QAccessible::Grouping, "Receiver gain", "", false, false, {}, ""},
        {"devicemenu.gain.tuner.auto.0",
         QAccessible::RadioButton,
         "Auto",
         "",
         true,
         true,
         {press, toggle},
         ""},
        {"devicemenu.gain.tuner.auto.1",
         QAccessible::RadioButton,
         "Manual",
         "",
         true,
         false,
         {press, toggle},
         ""},
        {"devicemenu.gain.amp", QAccessible::Grouping, "AMP gain", "", false, false, {}, ""},
        {"devicemenu.gain.amp.0",
         QAccessible::RadioButton,
         "Off · 0 dB",
         "",
         true,
         true,
         {press, toggle},
         ""},
        {"devicemenu.gain.amp.1",
         QAccessible::RadioButton,
         "On · +11 dB",
         "",
         true,
         false,
         {press, toggle},
         ""},
        {"devicemenu.device.dev-2", QAccessible::Button, "Demo file", "", false, false, {press}, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        // findChild searches below an object and never returns the object itself, so the menu's
        // own row needs this case.
        QWidget* w = row.id == menu->objectName() ? menu : named(*menu, row.id);
        ASSERT_NE(w, nullptr);
        const testing::Reading r = readingOf(w);
        EXPECT_EQ(r.role, row.role) << r;
        EXPECT_EQ(r.name, row.name) << r;
        EXPECT_EQ(r.description, row.description) << r;
        EXPECT_EQ(r.checkable, row.checkable) << r;
        EXPECT_EQ(r.checked, row.checked) << r;
        // Selected and focusable have no column, as they follow from the others: a radio button is
        // selected when it is checked, and everything but a grouping takes the focus.
        EXPECT_EQ(r.selected, row.role == QAccessible::RadioButton && row.checked) << r;
        EXPECT_EQ(r.actions, row.actions) << r;
        EXPECT_EQ(r.value, row.value) << r;
        EXPECT_EQ(r.focusable, row.role != QAccessible::Grouping) << r;
    }
    // The title labels the combo box as its buddy; its current rate is its value and its text, which
    // Orca reads after the label, and is not said again as its Description.
    auto* rate = menu->findChild<QComboBox*>("devicemenu.rate");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rate);
    EXPECT_EQ(list->role(), QAccessible::ComboBox);
    EXPECT_EQ(list->text(QAccessible::Value), "2.400 MHz");
    ASSERT_NE(list->textInterface(), nullptr);
    EXPECT_EQ(list->textInterface()->text(0, list->textInterface()->characterCount()), "2.400 MHz");
    EXPECT_EQ(list->text(QAccessible::Description), "");
    QStringList labels;
    // relations gives pairs of an interface and its relation; asking for Label returns the widgets
    // that label the combo box.
    for (const auto& [label, relation] : list->relations(QAccessible::Label)) {
        labels << label->text(QAccessible::Name);
    }
    EXPECT_EQ(labels, QStringList{"Sample rate"});
    EXPECT_THAT(testing::accessibilityProblems(menu), ::testing::IsEmpty());
    // Tab walks the menu top to bottom.
    QStringList order;
    // The focus chain is a ring, so the walk ends on coming back to the menu. The limit of 20
    // names ends it if the ring never does.
    for (QWidget* at = menu->nextInFocusChain(); at != menu && order.size() < 20;
         at = at->nextInFocusChain()) {
        // The chain also holds widgets that Tab passes over, so hidden ones, those without Tab
        // focus and those in another window are left out.
        if (at->isVisible() && (at->focusPolicy() & Qt::TabFocus) && at->window() == menu) {
            order << at->objectName();
        }
    }
    EXPECT_EQ(order.join(" ").toStdString(),
              "devicemenu.gain.tuner.auto.0 devicemenu.gain.tuner.auto.1 devicemenu.gain.tuner.slider "
              "devicemenu.gain.amp.0 devicemenu.gain.amp.1 devicemenu.rate devicemenu.device.dev-2");

    // A step is one release at the next gain of the table: one write each.
    auto* slider = named(*menu, "devicemenu.gain.tuner.slider");
    // The table runs 28.0, 29.7, 32.8, so from 29.7 a step up is 32.8 and a step down is 28.0.
    ASSERT_TRUE(act(slider, up));
    h.settle();
    EXPECT_EQ(h.log->linesOf("gain"), std::vector<std::string>{"TUNER 32.8 dB"});
    ASSERT_TRUE(act(slider, down));
    h.settle();
    EXPECT_EQ(h.log->linesOf("gain"), (std::vector<std::string>{"TUNER 32.8 dB", "TUNER 28.0 dB"}))
        << "the capture still says 29.7: the step goes from there";
    // An arrow key on the focused slider is the same step.
    slider->setFocus(Qt::TabFocusReason);
    // Right goes up, again from the reported 29.7, and gives 32.8 although the last write was
    // 28.0.
    QTest::keyClick(slider, Qt::Key_Right);
    h.settle();
    EXPECT_EQ(h.log->linesOf("gain").back(), "TUNER 32.8 dB");

    // A toggle writes as a click does: Manual keeps the gain auto reached, Auto hands it back, the
    // amplifier's On sets its top value.
    const struct {
        const char* id;
        std::string line;
    } toggles[] = {{"devicemenu.gain.tuner.auto.1", "TUNER 29.7 dB"},
                   {"devicemenu.gain.tuner.auto.0", "TUNER auto"},
                   {"devicemenu.gain.amp.1", "AMP 11.0 dB"}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.id);
        // Counting before each toggle shows that it adds exactly one line, whatever the earlier
        // steps logged.
        const size_t before = h.log->linesOf("gain").size();
        ASSERT_TRUE(act(named(*menu, t.id), toggle));
        h.settle();
        ASSERT_EQ(h.log->linesOf("gain").size(), before + 1);
        EXPECT_EQ(h.log->linesOf("gain").back(), t.line);
    }

    // A device row's press closes the menu before the switch, as its click.
    ASSERT_TRUE(act(named(*menu, "devicemenu.device.dev-2"), press));
    // Read before settle, as with the click: the press itself has to close the menu.
    EXPECT_FALSE(s.fields().deviceMenuShown);
    EXPECT_FALSE(menu->isVisible());
    h.settle();
}

} // namespace
} // namespace corvane::app
