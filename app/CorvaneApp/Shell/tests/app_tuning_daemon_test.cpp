// The transport bar and the sidebar in the app's real window, offscreen, against a real corvaned
// --no-hardware --no-audio playing the demo recording that scripts/demo-client attached, with corv
// beside it as another terminal. Outcomes are read through the daemon with `corv state --json`, or
// from the app's own log for its words; every wait is on one of those, with a generous bound.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "Radio/Sidebar/PlanPickerView.hpp"
#include "Radio/Sidebar/SidebarRow.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/SidebarView.hpp"
#include "Radio/Transport/FrequencyField.hpp"
#include "Radio/Transport/PopupButton.hpp"
#include "Session/AppSession.hpp"
#include "WindowDaemonFixture.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace tuning_daemon {

using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

constexpr uint64_t kTuningDemoCentre = 446'100'000;
// The demo recording's AM tone, from the centre.
constexpr int64_t kTuningAMTone = -37'500;
constexpr auto kTuningBound = testing::kWindowDaemonBound;
// A scan's noise peak crosses the detector's threshold by a little; a carrier by far more.
constexpr double kNoisePeakDB = 7.0;

double numberOf(const nlohmann::json& v) { return testing::jsonNumber(v); }

struct TuningDaemonTest : testing::WindowDaemonTest {
    // The app holds the channel demo-client made on the demo's capture; its audio is demo-client's
    // sink until the app is unmuted.
    std::string heldChannel() {
        std::string id = WindowDaemonTest::heldChannel();
        if (!id.empty()) {
            EXPECT_EQ(session->capture()->center_hz(), kTuningDemoCentre);
        }
        return id;
    }
    bool channelAt(const std::string& id, int64_t offset) {
        return daemonShows([&](const nlohmann::json& st) {
            const auto c = channelOf(st, id);
            return c.is_object() && static_cast<int64_t>(numberOf(c.value("offsetHz", nlohmann::json(0)))) == offset;
        });
    }

    void clickField(FrequencyField* f) { QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(20, f->height() / 2)); }
};

TEST_F(TuningDaemonTest, TypedDigitsTheArrowAndTheSquelchReachTheDaemon) {
    const std::string id = heldChannel();
    ASSERT_FALSE(id.empty());
    auto* f = named<FrequencyField>("tuning.field");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());

    // 446.0625 and Return: the channel on the AM tone, as the terminal sees it.
    clickField(f);
    ASSERT_TRUE(f->editing());
    QTest::keyClicks(f, QStringLiteral("446.0625"));
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_FALSE(f->editing());
    EXPECT_TRUE(channelAt(id, kTuningAMTone));
    EXPECT_TRUE(waitFor([&] { return logSays("typed 446.0625 -> 446062500 Hz"); }));

    // Again: kept.
    ASSERT_TRUE(waitFor([&] { return session->displayHz() == 446'062'500u; }));
    clickField(f);
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return logSays("kept 446062500 Hz, 446.0625 unchanged"); }));

    // Out of every radio's reach: refused, the field still editing.
    clickField(f);
    QTest::keyClicks(f, QStringLiteral("9999.9"));
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_TRUE(f->editing());
    EXPECT_TRUE(waitFor([&] { return logSays("refused 9999.9"); }));
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_FALSE(f->editing());

    // The up arrow: the band's 12.5 kHz step.
    auto* up = named<QWidget>("tuning.up");
    ASSERT_NE(up, nullptr);
    ASSERT_TRUE(waitFor([&] { return up->isEnabled() && up->isVisible(); }))
        << "enabled " << up->isEnabled() << ", visible " << up->isVisible();
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_TRUE(channelAt(id, kTuningAMTone + 12'500));

    // A squelch drag: the daemon holds the release's level.
    auto* bar = named<QWidget>("transport.squelch.track");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return bar->isEnabled(); }));
    const int y = bar->height() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->width() / 3, y), bar->mapToGlobal(QPointF(bar->width() / 3, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, y));
    const double released = (bar->width() / 4) / static_cast<double>(bar->width()) * 120 - 120;
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        const auto c = channelOf(st, id);
        return c.is_object() && std::abs(numberOf(c.value("squelchDb", nlohmann::json())) - released) < 0.01;
    })) << "released at " << released << " dBFS";

    // The terminal sets it: the marker follows.
    std::string out;
    ASSERT_EQ(runCorv({"set", "--channel", id, "squelch", "-50"}, out), 0) << out;
    auto* marker = named<QLabel>("transport.squelch.words.marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(waitFor([&] { return marker->text() == QStringLiteral("marker -50 dBFS"); }))
        << marker->text().toStdString();
}

TEST_F(TuningDaemonTest, VolumeMuteAndTheModeReachTheDaemon) {
    const std::string id = heldChannel();
    ASSERT_FALSE(id.empty());
    const auto volumeIs = [&](const nlohmann::json& st, double v) {
        const auto sinks = sinksOf(st, id);
        return std::any_of(sinks.begin(), sinks.end(), [&](const nlohmann::json& k) {
            return k.contains("systemAudio") &&
                   std::abs(numberOf(k["systemAudio"].value("volume", nlohmann::json(1.0))) - v) < 1e-9;
        });
    };

    // demo-client's sink leaves, as when the other terminal stops listening: the audio is the app's
    // to turn on.
    auto other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "tuning-test"));
    for (const auto& k : sinksOf(state(), id)) {
        v1::DetachSinkRequest detach;
        detach.set_sink_id(k.value("sinkId", std::string()));
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kTuningBound);
        v1::Empty none;
        ASSERT_TRUE(other->control().DetachSink(&context, detach, &none).ok()) << detach.sink_id();
    }
    // Unmuted, the app attaches a sink of its own, and the volume is its.
    auto* mute = named<QAbstractButton>("transport.mute");
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(waitFor([&] { return mute->isEnabled(); }));
    if (session->isMuted()) {
        QTest::mouseClick(mute, Qt::LeftButton);
    }
    ASSERT_TRUE(waitFor([&] { return session->sink().has_value(); }));
    auto* slider = named<QSlider>("transport.volume");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(waitFor([&] { return slider->isEnabled(); }));
    slider->setSliderDown(true);
    slider->setValue(300);
    slider->setSliderDown(false);
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) { return volumeIs(st, 0.3); }));

    // Mute takes the app's sink away; unmute attaches one at the same volume.
    const std::string sink = session->sink() ? session->sink()->sink_id() : std::string();
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        const auto sinks = sinksOf(st, id);
        return std::none_of(sinks.begin(), sinks.end(),
                            [&](const nlohmann::json& k) { return k.value("sinkId", std::string()) == sink; });
    }));
    ASSERT_TRUE(waitFor([&] { return mute->isEnabled() && session->isMuted(); }));
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        const auto sinks = sinksOf(st, id);
        return volumeIs(st, 0.3) && std::none_of(sinks.begin(), sinks.end(), [&](const nlohmann::json& k) {
                   return k.value("sinkId", std::string()) == sink;
               });
    })) << "a new sink at 0.3";

    // AM from the mode pop-up: AM at 10 kHz.
    auto* mode = named<PopupButton>("transport.mode");
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(waitFor([&] { return mode->isEnabled(); }));
    QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_TRUE(mode->menu()->isVisible());
    QAction* am = nullptr;
    for (QAction* a : mode->menu()->actions()) {
        if (a->text() == QStringLiteral("AM")) {
            am = a;
        }
    }
    ASSERT_NE(am, nullptr);
    am->trigger();
    mode->menu()->hide();
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        const auto c = channelOf(st, id);
        return c.is_object() && c.value("mode", std::string()) == "AM" &&
               static_cast<int64_t>(numberOf(c.value("bandwidthHz", nlohmann::json(0)))) == 10'000;
    }));
}

TEST_F(TuningDaemonTest, TwoBookmarksFromTheTerminalAreOneRowAndARecordingDotsIt) {
    ASSERT_FALSE(heldChannel().empty());
    std::string out;
    ASSERT_EQ(runCorv({"bookmarks", "add", "446.1625", "--name", "Repeater north"}, out), 0) << out;
    ASSERT_EQ(runCorv({"bookmarks", "add", "446.1625", "--name", "Repeater south"}, out), 0) << out;
    auto* view = named<SidebarView>("SidebarView");
    ASSERT_NE(view, nullptr);
    // The bookmark row under 70 cm amateur, with what else it stands for.
    const auto row = [&]() -> std::optional<SidebarLine> {
        const auto& lines = view->list()->lines();
        bool inBand = false;
        for (const auto& l : lines) {
            if (l.kind == SidebarLine::Kind::band) {
                inBand = l.title == "70 cm amateur";
            } else if (inBand && l.kind == SidebarLine::Kind::bookmark && l.bookmark &&
                       l.bookmark->Hz == 446'162'500u) {
                return l;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return row() && row()->count == std::optional<std::string>("+1"); }))
        << (row() ? row()->title + " " + row()->count.value_or("no count") : std::string("no row"));
    EXPECT_FALSE(row()->recording);

    ASSERT_EQ(runCorv({"record", "446.1625", "--for", "60s", "--detach"}, out), 0) << out;
    EXPECT_TRUE(waitFor([&] { return row() && row()->recording; }));
}


#ifdef CORVANE_FAKE_RTLTCP
// fake-rtltcp making three carriers in 2 m, as scans_e2e.py starts it, attached as the only radio:
// the app opens nothing until a band is chosen.
struct TuningScanTest : TuningDaemonTest {
    std::unique_ptr<corvane::testing::TestProcess> rtlTcp;

    void prepare() override {
        const std::string port = testing::startPrintingPort(
            &rtlTcp, {CORVANE_FAKE_RTLTCP, "--port", "0", "--carriers", "144390000:-30,145500000:-30,146520000:-30",
                      "--noise", "-40", "--settle-ms", "20"});
        ASSERT_FALSE(port.empty()) << "fake-rtltcp printed no port";
        auto other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "tuning-test"));
        v1::AttachDeviceRequest attach;
        attach.mutable_source()->mutable_rtl_tcp()->set_host("127.0.0.1");
        attach.mutable_source()->mutable_rtl_tcp()->set_port(static_cast<uint32_t>(std::stoul(port)));
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kTuningBound);
        v1::DeviceDescriptor device;
        ASSERT_TRUE(other->control().AttachDevice(&context, attach, &device).ok());
        startApp();
    }

    SidebarView* sidebar() { return named<SidebarView>("SidebarView"); }
    // The line with that id, placed and shown, else none.
    SidebarRow* shownRow(const std::string& id) {
        SidebarList* list = sidebar()->list();
        return list->reveal(id) ? list->row(id) : nullptr;
    }
    std::optional<SidebarLine> line(const std::string& id) {
        for (const auto& l : sidebar()->list()->lines()) {
            if (l.id == id) {
                return l;
            }
        }
        return std::nullopt;
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2)); }
    // The app's channel's frequency as the daemon holds it: its capture's centre and its offset.
    std::optional<uint64_t> daemonHz(const nlohmann::json& st) {
        const auto id = session->fields().heldChannel.id;
        if (!id) {
            return std::nullopt;
        }
        const auto c = channelOf(st, *id);
        if (!c.is_object() || !st.contains("captures")) {
            return std::nullopt;
        }
        for (const auto& cap : st["captures"]) {
            if (cap.value("captureId", std::string()) == c.value("captureId", std::string())) {
                return static_cast<uint64_t>(numberOf(cap.value("centerHz", nlohmann::json(0))) +
                                             numberOf(c.value("offsetHz", nlohmann::json(0))));
            }
        }
        return std::nullopt;
    }
};

TEST_F(TuningScanTest, AScanOfTwoMetresListsItsHitsWhichTuneAndKeepAndThePickerFindsWx3) {
    const Band* two = Bands::band(145'500'000, Bands::builtIn());
    const Band* noaa = Bands::band(162'475'000, Bands::builtIn());
    ASSERT_NE(two, nullptr);
    ASSERT_NE(noaa, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return session->fields().connection.status == MirrorConnection::Status::live && !session->fields().busy;
    }));
    const std::string twoRow = "sidebar.band." + two->id();
    SidebarRow* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = shownRow(twoRow)) != nullptr; }));
    click(row);
    ASSERT_TRUE(waitFor([&] {
        return session->fields().heldChannel.id && session->channel() && !session->fields().busy &&
               shownRow(twoRow + ".scan") != nullptr;
    })) << testing::fileText(appLog);

    click(shownRow(twoRow + ".scan"));
    const auto hitTitles = [&] {
        std::vector<std::string> titles;
        for (const auto& l : sidebar()->list()->lines()) {
            if (l.kind == SidebarLine::Kind::hit) {
                titles.push_back(l.title);
            }
        }
        return titles;
    };
    ASSERT_TRUE(waitFor([&] { return session->fields().sweep && !session->sweeping() && !hitTitles().empty(); }))
        << testing::fileText(appLog);
    // The hits as the sweep ranked them; by frequency they are the three carriers, each heard in every
    // look that could hear it. The detector's threshold lets through about a tenth of a noise peak a
    // sweep, and fake-rtltcp's noise is the same sequence every run, so the rows a run's timing gives a
    // step may hold one: a hit besides the carriers is such a peak, in one look and just over the
    // threshold (about 4 dB at 16 looks; the carriers stand some 37 dB over the floor).
    std::vector<std::string> titles;
    for (const auto& l : sidebar()->list()->lines()) {
        if (l.kind != SidebarLine::Kind::hit) {
            continue;
        }
        ASSERT_TRUE(l.hit.has_value()) << l.title;
        if (l.hit->looks >= l.hit->looksPossible) {
            titles.push_back(l.title);
        } else {
            EXPECT_TRUE(l.hit->looks == 1 && l.hit->snrDb < kNoisePeakDB)
                << l.title << " heard in " << l.hit->looks << " of " << l.hit->looksPossible << " looks, "
                << l.hit->snrDb << " dB over the floor";
        }
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"145.500 MHz", "aprs", "calling"}));

    std::string calling, middle;
    for (const auto& l : sidebar()->list()->lines()) {
        if (l.kind == SidebarLine::Kind::hit && l.title == "calling") {
            calling = l.id;
        } else if (l.kind == SidebarLine::Kind::hit && l.title == "145.500 MHz") {
            middle = l.id;
        }
    }
    // The middle carrier's "+" keeps it in the bookmarks file.
    ASSERT_FALSE(middle.empty());
    SidebarRow* mid = shownRow(middle);
    ASSERT_NE(mid, nullptr);
    auto* add = mid->findChild<QAbstractButton*>(QString::fromStdString(middle + ".add"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    std::map<std::string, std::string> env;
    for (const auto& e : daemon->environment()) {
        if (const auto eq = e.find('='); eq != std::string::npos) {
            env[e.substr(0, eq)] = e.substr(eq + 1);
        }
    }
    const std::string file = BookmarkStore::defaultPath(env);
    std::string out;
    EXPECT_TRUE(waitFor([&] {
        return testing::runBeside(*daemon, {"/usr/bin/jq", "-e", "[.. | numbers] | index(145500000) != null", file},
                                  &out, 10s) == 0;
    })) << file << ": " << testing::fileText(file);

    // A click on "calling" tunes it.
    ASSERT_FALSE(calling.empty());
    ASSERT_NE(shownRow(calling), nullptr);
    click(shownRow(calling));
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) { return daemonHz(st) == 146'520'000u; }));

    // NOAA weather's Channels, "wx3" and Return.
    const std::string noaaRow = "sidebar.band." + noaa->id();
    ASSERT_NE(shownRow(noaaRow), nullptr);
    click(shownRow(noaaRow));
    ASSERT_TRUE(waitFor([&] { return !session->fields().busy && shownRow(noaaRow + ".channels") != nullptr; }))
        << testing::fileText(appLog);
    click(shownRow(noaaRow + ".channels"));
    PlanPickerView* picker = nullptr;
    ASSERT_TRUE(waitFor([&] { return (picker = sidebar()->picker()) != nullptr && picker->isVisible(); }));
    auto* filter = picker->findChild<QLineEdit*>(QStringLiteral("planpicker.filter"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, QStringLiteral("wx3"));
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_TRUE(daemonShows([&](const nlohmann::json& st) {
        const auto c = channelOf(st, session->fields().heldChannel.id.value_or(""));
        return daemonHz(st) == 162'475'000u && c.value("mode", std::string()) == "NFM" &&
               static_cast<int64_t>(numberOf(c.value("bandwidthHz", nlohmann::json(0)))) == 12'500;
    }));
    EXPECT_TRUE(waitFor([&] { return logSays("channel WX3 of NOAA weather at 162475000 Hz"); }));
}
#endif

} // namespace tuning_daemon
} // namespace corvane::app
