#include "AccessibilityAudit.hpp"
#include "CorvaneClient/Display/RailGeometry.hpp"
#include "Radio/BandRail.hpp"
#include "Radio/BandRailView.hpp"
#include "RadioFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QTest>

#include <filesystem>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::HeldRadio;
using testing::named;
using testing::OpenSession;
using testing::SessionHarness;

Band band(std::string name, uint64_t lo, uint64_t hi, uint32_t step) {
    Band b;
    b.name = name;
    b.aliases = {name};
    b.minHz = lo;
    b.maxHz = hi;
    b.stepHz = step;
    b.mode = "NFM";
    return b;
}

struct RailViewTest : ::testing::Test {
    HeldRadio radio; // its writes outlive the session's writer
    SessionHarness h;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("corvane-rail-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void TearDown() override { std::filesystem::remove_all(dir); }

    // The plan of the tests: the held band between two others, tunable by the radio.
    OpenSession& open(std::vector<Band> bands) {
        OpenSession& s = h.open();
        s.f_.bands = std::move(bands);
        return s;
    }
    std::unique_ptr<BandRailView> bar(OpenSession& s) {
        auto v = std::make_unique<BandRailView>(s);
        v->resize(1000, 40);
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
        return v;
    }
    void bookmarks(OpenSession& s, const std::vector<std::pair<std::string, uint64_t>>& marks) {
        std::filesystem::create_directories(dir);
        BookmarkStore store((dir / "bookmarks.json").string());
        store.load();
        for (const auto& [name, hz] : marks) {
            store.add(name, hz, v1::NFM, 12'500);
        }
        s.store(Field::bookmarks, s.f_.bookmarks, store);
        h.settle();
    }
    static QPoint at(BandRail& rail, uint64_t hz, double dx = 0) {
        const auto r = rail.range();
        return {static_cast<int>(std::lround(RailGeometry::x(hz, *r, rail.railWidth()) + dx + BandRail::inset)), 13};
    }
    // A move as the window system sends it: the left button held.
    static void drag(QWidget* w, QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
};

TEST_F(RailViewTest, WithoutACaptureTheBarSaysNoBandAndOffersNothing) {
    OpenSession& s = open({});
    auto v = bar(s);
    EXPECT_EQ(named(*v, "rail"), nullptr) << "the bar itself is rail";
    EXPECT_EQ(v->objectName(), "rail");
    EXPECT_EQ(v->findChild<QLabel*>("rail.title")->text(), "No band");
    EXPECT_FALSE(named(*v, "rail.track")->isVisible());
    EXPECT_FALSE(named(*v, "rail.below")->isVisible());
    EXPECT_FALSE(named(*v, "rail.above")->isVisible());
    for (const char* zoom : {"rail.zoom.in", "rail.zoom.out"}) {
        auto* b = named(*v, zoom);
        EXPECT_FALSE(b->isEnabled()) << zoom;
        EXPECT_EQ(b->toolTip(), zoom == std::string("rail.zoom.in") ? "Zoom in" : "Zoom out");
    }
}

TEST_F(RailViewTest, NeighboursAndZoomButtonsActWithTheirHelp) {
    OpenSession& s = open({band("Low", 400'000'000, 430'000'000, 0), band("Mid", 440'000'000, 450'000'000, 12'500),
                           band("High", 450'500'000, 460'000'000, 0)});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 1'200'000);
    // A recording at the tuned frequency, so a band change asks first and says so.
    MirrorState m = s.fields().state;
    v1::Job record;
    record.set_job_id("job_1");
    record.set_state(v1::RUNNING);
    record.mutable_record()->set_channel_id("chan_1");
    m.jobs.push_back(record);
    s.store(Field::state, s.f_.state, m);
    h.settle();
    auto v = bar(s);
    EXPECT_EQ(v->findChild<QLabel*>("rail.title")->text(), "Mid");
    auto* below = v->findChild<QAbstractButton*>("rail.below");
    auto* above = v->findChild<QAbstractButton*>("rail.above");
    ASSERT_TRUE(below->isVisible() && above->isVisible());
    // A tenth of the 10 MHz rail is 1 MHz: High is near, Low is far and named by its edge.
    EXPECT_EQ(above->text(), "High");
    EXPECT_EQ(above->toolTip(), "High, above this band");
    EXPECT_EQ(below->text(), "430.0000");
    EXPECT_EQ(below->toolTip(), "Low, 10.000 MHz below this band");
    // The rail follows the title; the below button sits between.
    EXPECT_LT(below->geometry().right(), named(*v, "rail.track")->geometry().left());

    auto* in = v->findChild<QAbstractButton*>("rail.zoom.in");
    auto* out = v->findChild<QAbstractButton*>("rail.zoom.out");
    EXPECT_EQ(in->toolTip(), "Zoom in: 1.2 MHz across now");
    EXPECT_TRUE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());
    QTest::mouseClick(in, Qt::LeftButton);
    h.settle();
    ASSERT_FALSE(h.log->linesOf("view").empty());
    EXPECT_EQ(h.log->linesOf("view").back(), "span 600000 Hz around 446000000 Hz");
    EXPECT_EQ(in->toolTip(), "Zoom in: 600 kHz across now");

    // The neighbour's click starts the band change and returns.
    QTest::mouseClick(above, Qt::LeftButton);
    h.settle();
    ASSERT_FALSE(h.log->linesOf("record").empty());
    EXPECT_EQ(h.log->linesOf("record").back().rfind("asked before band High: ", 0), 0u) << h.log->linesOf("record").back();
}

TEST_F(RailViewTest, AClickNearABookmarkTunesItElseTheSnappedFrequency) {
    OpenSession& s = open({});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 1'200'000);
    bookmarks(s, {{"Repeater", 446'500'000}, {"Repeater", 446'700'000}, {"<b>Bold</b>", 445'300'000}});
    auto v = bar(s);
    BandRail* rail = v->rail();
    ASSERT_TRUE(rail->isVisible());
    // Fault 1: both "Repeater"s are reachable; fault 2: the markup is text.
    std::vector<std::string> names;
    for (RailMarkItem* m : rail->markItems()) {
        names.push_back(m->objectName().toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"rail.bookmark.b-bold-b", "rail.bookmark.repeater",
                                               "rail.bookmark.repeater-2"}));
    QTest::mouseClick(rail, Qt::LeftButton, {}, at(*rail, 446'500'000, 4));
    h.settle();
    const auto tuned = h.log->linesOf("tune");
    EXPECT_NE(std::find(tuned.begin(), tuned.end(), "bookmark Repeater at 446500000 Hz"), tuned.end());
    EXPECT_EQ(s.fields().requestedHz, 446'500'000u);
    // Away from the marks: the frequency under the pointer.
    QTest::mouseClick(rail, Qt::LeftButton, {}, at(*rail, 446'100'000));
    h.settle();
    ASSERT_TRUE(s.fields().requestedHz);
    EXPECT_NEAR(static_cast<double>(*s.fields().requestedHz), 446'100'000, 2'400'000.0 / rail->railWidth());

    // The marks' default actions tune them too, as assistive technologies press them.
    QAccessibleInterface* track = QAccessible::queryAccessibleInterface(rail);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->childCount(), 4);
    QAccessibleInterface* bold = track->child(1);
    EXPECT_EQ(bold->role(), QAccessible::Button);
    EXPECT_EQ(bold->text(QAccessible::Name), "<b>Bold</b>");
    bold->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    h.settle();
    EXPECT_EQ(s.fields().requestedHz, 445'300'000u);
    EXPECT_EQ(testing::shownTip(*rail->tipAt(at(*rail, 445'300'000).x())), "<b>Bold</b>");
}

TEST_F(RailViewTest, ADragMovesTheViewEachMoveAndPansOnceTheCaptureMustFollow) {
    OpenSession& s = open({});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 600'000);
    auto v = bar(s);
    BandRail* rail = v->rail();
    const double hzPerPoint = 2'400'000.0 / rail->railWidth();
    const QPoint start = at(*rail, 446'000'000);
    QTest::mousePress(rail, Qt::LeftButton, {}, start);
    drag(rail, start + QPoint(2, 0));
    EXPECT_EQ(s.fields().viewCentreHz, 446'000'000u) << "under 3 pt: still a click";
    drag(rail, start + QPoint(40, 0));
    const uint64_t moved = *s.fields().viewCentreHz;
    EXPECT_NEAR(static_cast<double>(moved), 446'000'000 + 40 * hzPerPoint, 1);
    EXPECT_EQ(s.fields().panCentre, std::nullopt) << "the view is still inside the capture";
    // 900 kHz up puts the view's top 1.2 MHz up, past the capture's edge: the capture follows.
    const int far = static_cast<int>(std::ceil(1'000'000 / hzPerPoint));
    drag(rail, start + QPoint(far, 0));
    ASSERT_TRUE(s.fields().panCentre);
    EXPECT_GT(*s.fields().panCentre, 446'000'000);
    EXPECT_TRUE(h.log->linesOf("tune").empty() ||
                h.log->linesOf("tune").back().find("pan capture") == std::string::npos)
        << "only the release logs the pan";
    QTest::mouseRelease(rail, Qt::LeftButton, {}, start + QPoint(far, 0));
    h.settle();
    ASSERT_FALSE(h.log->linesOf("tune").empty());
    EXPECT_EQ(h.log->linesOf("tune").back().rfind("pan capture 446000000 -> ", 0), 0u) << h.log->linesOf("tune").back();
}

// A zoom button keeps the focus and tells what the view now shows, in the rail's words; a zoom that
// changes nothing tells nothing.
TEST_F(RailViewTest, AZoomTellsWhatTheViewNowShows) {
    OpenSession& s = open({band("Mid", 440'000'000, 450'000'000, 12'500)});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 1'200'000);
    auto v = bar(s);
    std::vector<std::string> told;
    static std::vector<std::string>* heard = nullptr;
    heard = &told;
    QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
        if (e->type() == QAccessible::ObjectShow && e->object() != nullptr &&
            testing::readingOf(e->object()).role == QAccessible::Notification) {
            heard->push_back(testing::readingOf(e->object()).name.toStdString());
        }
    });
    ASSERT_TRUE(testing::listenOffscreen(true));
    const struct {
        const char* button;
        bool byClick;
        std::vector<std::string> words;
    } cases[] = {
        {"rail.zoom.in", true, {"600 kHz across, 445.70 to 446.30 MHz"}},
        {"rail.zoom.out", false, {"1.2 MHz across, 445.40 to 446.60 MHz"}},
        {"rail.zoom.out", true, {"2.4 MHz across, 444.8 to 447.2 MHz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QWidget* b = named(*v, c.button);
        ASSERT_NE(b, nullptr);
        told.clear();
        if (c.byClick) {
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            ASSERT_TRUE(testing::act(b, QAccessibleActionInterface::pressAction()));
        }
        h.settle();
        EXPECT_EQ(told, c.words);
    }
    testing::listenOffscreen(false);
    QAccessible::installUpdateHandler(nullptr);
}

TEST_F(RailViewTest, TheThumbStepsTheViewForAssistiveTechnologies) {
    OpenSession& s = open({});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 600'000);
    auto v = bar(s);
    QAccessibleInterface* thumb = QAccessible::queryAccessibleInterface(v->rail()->thumbItem());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->role(), QAccessible::Slider);
    EXPECT_EQ(thumb->text(QAccessible::Name), "View, 445.70 to 446.30 MHz");
    EXPECT_EQ(thumb->text(QAccessible::Value), "445.70 to 446.30 MHz");
    thumb->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    h.settle();
    EXPECT_EQ(h.log->linesOf("rail"), (std::vector<std::string>{"view stepped up to centre 446060000 Hz"}));
    thumb->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    h.settle();
    EXPECT_EQ(h.log->linesOf("rail").back(), "view stepped down to centre 446000000 Hz");
}

// The rail bar as a screen reader meets it: its buttons named by their help and reached by Tab, the
// thumb the "View" slider named with what it shows, whose number is its centre's place above the
// rail's low edge in MHz, its words the Description, and the marks buttons named in words; each
// action does what the mouse does.
TEST_F(RailViewTest, AScreenReaderReadsAndWorksTheRail) {
    OpenSession& s =
        open({band("Low", 400'000'000, 430'000'000, 0), band("Mid", 440'000'000, 450'000'000, 12'500),
              band("High", 450'500'000, 460'000'000, 0)});
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 1'200'000);
    bookmarks(s, {{"Repeater", 446'500'000}});
    auto v = bar(s);
    BandRail* rail = v->rail();
    const QString press = QAccessibleActionInterface::pressAction();
    const auto last = [&](const char* category) {
        const auto lines = h.log->linesOf(category);
        return lines.empty() ? std::string() : lines.back();
    };
    RailMarkItem* repeater = nullptr;
    for (RailMarkItem* m : rail->markItems()) {
        if (m->objectName() == "rail.bookmark.repeater") {
            repeater = m;
        }
    }
    ASSERT_NE(repeater, nullptr);
    const struct {
        QObject* object;
        QAccessible::Role role;
        const char* name;
        const char* description;
        bool focusable;
        QStringList actions;
        const char* value;
    } rows[] = {
        {v.get(), QAccessible::Grouping, "", "", false, {}, ""},
        {named(*v, "rail.title"), QAccessible::StaticText, "Mid", "", false, {}, ""},
        {named(*v, "rail.below"),
         QAccessible::Button,
         "Low, 10.000 MHz below this band",
         "Low, 10.000 MHz below this band",
         true,
         {press},
         ""},
        {named(*v, "rail.above"),
         QAccessible::Button,
         "High, above this band",
         "High, above this band",
         true,
         {press},
         ""},
        {named(*v, "rail.zoom.out"),
         QAccessible::Button,
         "Zoom out: 1.2 MHz across now",
         "Zoom out: 1.2 MHz across now",
         true,
         {press},
         ""},
        {named(*v, "rail.zoom.in"),
         QAccessible::Button,
         "Zoom in: 1.2 MHz across now",
         "Zoom in: 1.2 MHz across now",
         true,
         {press},
         ""},
        {rail->thumbItem(),
         QAccessible::Slider,
         "View, 445.40 to 446.60 MHz",
         "445.40 to 446.60 MHz",
         false,
         {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()},
         "6"},
        {repeater, QAccessible::Button, "Repeater", "Repeater", false, {press}, ""},
    };
    for (const auto& r : rows) {
        ASSERT_NE(r.object, nullptr) << r.name;
        const testing::Reading got = testing::readingOf(r.object);
        const std::string who = r.object->objectName().toStdString();
        EXPECT_EQ(got.role, r.role) << who << ": " << got;
        EXPECT_EQ(got.name, QString::fromUtf8(r.name)) << who;
        EXPECT_EQ(got.description, QString::fromUtf8(r.description)) << who;
        EXPECT_EQ(got.focusable, r.focusable) << who << ": Tab reaches the buttons";
        EXPECT_EQ(got.actions, r.actions) << who;
        EXPECT_EQ(got.value, QString::fromUtf8(r.value)) << who;
    }
    EXPECT_THAT(testing::accessibilityProblems(v.get()), ::testing::IsEmpty());

    // The zoom's press writes what its click writes.
    QWidget* in = named(*v, "rail.zoom.in");
    ASSERT_TRUE(testing::act(in, press));
    h.settle();
    const std::string zoomed = last("view");
    EXPECT_EQ(zoomed, "span 600000 Hz around 446000000 Hz");
    s.stepZoom(AppSession::zoomOut);
    h.settle();
    QTest::mouseClick(in, Qt::LeftButton);
    h.settle();
    EXPECT_EQ(last("view"), zoomed);
    s.stepZoom(AppSession::zoomOut);
    h.settle();

    // The thumb's number is the view's centre in MHz above the rail's low edge, to 100 Hz by its step,
    // within the rail's width, so that Orca's percent (the number over the width) is its place along
    // the rail; a value set moves the view's centre there as a drag released there does, which is told.
    QAccessibleValueInterface* thumb =
        QAccessible::queryAccessibleInterface(rail->thumbItem())->valueInterface();
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->minimumValue().toDouble(), 0);
    EXPECT_EQ(thumb->maximumValue().toDouble(), 10);
    EXPECT_EQ(thumb->currentValue().toDouble(), 6) << "446 MHz on a rail of 440 to 450 MHz";
    EXPECT_EQ(std::lround(100 * thumb->currentValue().toDouble() /
                          (thumb->maximumValue().toDouble() - thumb->minimumValue().toDouble())),
              60)
        << "Orca's percent";
    EXPECT_EQ(thumb->minimumStepSize().toDouble(), 0.0001);
    {
        testing::HeardEvents heard;
        ASSERT_TRUE(heard.listening());
        thumb->setCurrentValue(6.3);
        h.settle();
        EXPECT_THAT(heard.words(),
                    ::testing::Contains("value of " + rail->thumbItem()->objectName().toStdString()));
    }
    EXPECT_EQ(s.fields().viewCentreHz, 446'300'000u);
    EXPECT_EQ(thumb->currentValue().toDouble(), 6.3);
    EXPECT_EQ(testing::readingOf(rail->thumbItem()).description, "445.70 to 446.90 MHz");
    // Past the capture's edge: the capture follows, once, as at a drag's release.
    thumb->setCurrentValue(8);
    h.settle();
    EXPECT_EQ(s.fields().viewCentreHz, 448'000'000u);
    ASSERT_FALSE(h.log->linesOf("tune").empty());
    EXPECT_EQ(last("tune").rfind("pan capture 446000000 -> ", 0), 0u) << last("tune");

    // A mark's press tunes it, as a click near it does.
    ASSERT_TRUE(testing::act(repeater, press));
    h.settle();
    EXPECT_EQ(s.fields().requestedHz, 446'500'000u);
}

} // namespace
} // namespace corvane::app
