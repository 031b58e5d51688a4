// The window on a session fed at the demo's rates (30 spectrum rows, 20 audio-level rows and 10 meter
// messages a second) and its mirror turning over twice a second, on a virtual clock, with Qt's
// accessibility bridge on: what reaches the bus each simulated second while nobody touches anything,
// in the places a screen reader user walks through, and what one press adds. Needs the bridge, so it
// runs under a session bus with the AT-SPI bus and a virtual X screen (run_with_bus.sh).
#include "Radio/Sidebar/SidebarRow.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/SettingsWindow.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;
using Kind = testing::FakeFeedStreams::Kind;

// Every event Qt hands the bridge, by the widget it is about.
std::map<std::string, int> heard;
// And by the very object, for the few a test follows.
std::map<std::pair<const QObject*, int>, int> heardOf;

std::string whoOf(const QObject* o) {
    std::string who = o->metaObject()->className();
    for (const QObject* p = o; p != nullptr; p = p->parent()) {
        if (!p->objectName().isEmpty()) {
            who += " in " + p->objectName().toStdString();
            break;
        }
    }
    return who;
}

std::string eventOf(const QObject* o, QAccessible::Event type) {
    return whoOf(o) + ", event " + std::to_string(int(type));
}

void hear(QAccessibleEvent* event) {
    ++heardOf[{event->object(), int(event->type())}];
    ++heard[event->object() != nullptr ? eventOf(event->object(), event->type())
                                       : "?, event " + std::to_string(int(event->type()))];
}

int total(const std::map<std::string, int>& tally) {
    int n = 0;
    for (const auto& [who, count] : tally) {
        n += count;
    }
    return n;
}

std::string listed(const std::map<std::string, int>& tally) {
    std::ostringstream out;
    for (const auto& [who, count] : tally) {
        out << "  " << count << "  " << who << "\n";
    }
    return out.str();
}

FFTRow spectrumRow(uint64_t seq, size_t bins, double t) {
    FFTRow r;
    r.seq = seq;
    r.time.set_capture_id("cap_1");
    r.time.set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    r.levelsDB.resize(bins);
    for (size_t i = 0; i < bins; ++i) {
        // A carrier that breathes over a noise floor that moves a little with every row.
        const double carrier = i > bins / 2 - 8 && i < bins / 2 + 8 ? 30 + 6 * std::sin(t * 7) : 0;
        r.levelsDB[i] = static_cast<float>(-95 + 2 * std::sin(double(i) * 0.37 + t * 13) + carrier);
    }
    return r;
}

v1::TelemetryMsg meter(uint64_t seq, double t) {
    v1::TelemetryMsg msg;
    msg.set_seq(seq);
    msg.mutable_time()->set_capture_id("cap_1");
    msg.mutable_time()->set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    v1::Meter* m = msg.mutable_meter();
    m->set_channel_id("chan_1");
    m->set_power_dbfs(-60 + 9 * std::sin(t * 5));
    m->set_snr_db(30 + 9 * std::sin(t * 5));
    m->set_squelch_open(true);
    m->set_audio_dbfs(-20 + 5 * std::sin(t * 3));
    m->set_audio_peak_dbfs(-12 + 5 * std::sin(t * 3));
    m->set_deviation_hz(2'500 + 400 * std::sin(t * 11));
    m->set_freq_error_hz(300 * std::sin(t * 2));
    return msg;
}

v1::TelemetryMsg squelchOpens(uint64_t seq, double t) {
    v1::TelemetryMsg msg;
    msg.set_seq(seq);
    msg.mutable_time()->set_capture_id("cap_1");
    msg.mutable_time()->set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    msg.mutable_squelch()->set_channel_id("chan_1");
    msg.mutable_squelch()->set_open(true);
    msg.mutable_squelch()->set_peak_snr_db(30);
    return msg;
}

// Where the window stands while the feeds run.
struct Scene {
    const char* what;
    // A radio that tunes 24 MHz to 1.766 GHz lists every band of the plan in the sidebar, in range or not.
    bool wideRadio = false;
    uint64_t centerHz = 446'000'000;
    int64_t offsetHz = 6'250;
    WindowPlace place = WindowPlace::radio;
    // A part of a recording plays; the daemon's mirror moves its position four times a second.
    bool partPlaying = false;
    bool settingsShown = false;
};

// The window over a session held live on a capture and channel, its feeds answered by the fakes.
struct Flood {
    SessionHarness h;
    OpenSession& s = h.open();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SettingsWindow> settings;
    std::optional<testing::FakeFeedStreams::Open> spectrum, levels, telemetry;
    uint64_t rows = 0, levelRows = 0, meters = 0;
    double at = 0;
    int64_t position = 0;
    const Scene scene;

    explicit Flood(const Scene& sc) : scene(sc) {
        s.f_.daemon = testing::unreachedConnection();
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(scene.centerHz);
        cap.set_sample_rate(2'400'000);
        cap.set_state(v1::CAPTURE_ACTIVE);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(scene.offsetHz);
        ch.set_mode(v1::NFM);
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(-70);
        if (scene.wideRadio) {
            h.holdLive(s, SessionHarness::wideRadio(), cap, ch);
        } else {
            h.holdLive(s, cap, ch);
        }
        if (scene.partPlaying) {
            listPlayingPart();
        }
        s.setPlace(scene.place);
        s.setInspectorShown(true);
        // The mirror's turn that follows the live feeds, as a daemon's snapshot brings it.
        s.reconcile(s.fields().state, MirrorConnection::live(), 1);
        window = std::make_unique<MainWindow>(s);
        window->setReduceMotion(false);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (scene.settingsShown) {
            settings = std::make_unique<SettingsWindow>(s);
            settings->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(settings.get()));
        }
        subscribe();
        h.settle();
    }

    void listPlayingPart() {
        const uint64_t hz = scene.centerHz + uint64_t(scene.offsetHz);
        auto [r, m] = recordingOf("job_a", std::chrono::hours(1));
        s.setRecordings({r});
        s.setManifests({{"job_a", m}});
        s.setSelectedRecordingChannel(std::to_string(hz));
        s.setSelectedPartURI("corv://recordings/job_a/2");
        PartPlayback playing;
        playing.playbackID = "pb_1";
        playing.playingURI = "corv://recordings/job_a/2";
        s.store(Field::partPlayback, s.f_.partPlayback, playing);
        movePlayback();
    }

    // The part chosen (or none), nothing playing, Ctrl+1 and Ctrl+2 the menu bar's as the app builds
    // it, and the window active: a key reaches the window's shortcuts only then. False if it never is.
    bool readyForKeys(std::optional<std::string> part) {
        s.setSelectedPartURI(std::move(part));
        s.store(Field::partPlayback, s.f_.partPlayback, PartPlayback{});
        h.settle();
        new MenuState(s, *window, MenuState::Commands{});
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            return false;
        }
        runSecond();
        return true;
    }

    // A recording of the tuned channel in three parts, started that long ago.
    std::pair<RecordingSummary, RecordingManifest> recordingOf(const std::string& job, std::chrono::hours ago) {
        const uint64_t hz = scene.centerHz + uint64_t(scene.offsetHz);
        RecordingSummary r = testing::recording(job, hz);
        r.startedAt = s.wallNow() - ago;
        r.parts = 3;
        std::vector<RecordingPart> parts;
        for (int64_t i = 1; i <= 3; ++i) {
            RecordingPart p;
            p.part = i;
            p.file = "part-" + std::to_string(i) + ".wav";
            p.captureID = "cap_1";
            p.startSample = uint64_t(i) * 480'000;
            p.samples = 480'000;
            p.endSample = p.startSample + p.samples;
            p.bytes = 96'000;
            p.squelchOpens = 1;
            parts.push_back(p);
        }
        RecordingManifest m = testing::manifestOf(job, parts);
        m.uri = r.uri;
        m.frequencyHz = hz;
        m.mode = "NFM";
        m.bandwidthHz = 12'500;
        m.sampleRate = 48'000;
        return {r, m};
    }

    void movePlayback() {
        MirrorState m = s.fields().state;
        m.playbacks = {};
        v1::Playback p;
        p.set_playback_id("pb_1");
        p.set_sample_rate(48'000);
        p.set_position(position);
        p.set_samples(480'000);
        m.playbacks.push_back(p);
        s.store(Field::state, s.f_.state, m);
        position += 12'000;
    }

    // The session subscribes as it does to a daemon; the fake answers each open at once.
    void subscribe() {
        const auto telemetryOpen = [&]() -> std::optional<testing::FakeFeedStreams::Open> {
            for (const auto& o : h.feedStreams->opens()) {
                if (o.kind == Kind::telemetry && o.subscription.channel_id() == "chan_1") {
                    return o;
                }
            }
            return std::nullopt;
        };
        // The library draws no channel levels: only the radio opens them.
        const bool radio = scene.place == WindowPlace::radio;
        ASSERT_TRUE(h.queue->runUntil([&] {
            return h.feedStreams->count(Kind::captureFft) > 0 && telemetryOpen().has_value() &&
                   (!radio || (h.feedStreams->count(Kind::channelFft) > 0 &&
                               s.fields().spectrum->descriptor.has_value()));
        })) << "spectrum "
            << h.feedStreams->count(Kind::captureFft) << ", levels " << h.feedStreams->count(Kind::channelFft)
            << ", telemetry " << h.feedStreams->count(Kind::telemetry);
        spectrum = h.feedStreams->last(Kind::captureFft);
        if (radio) {
            levels = h.feedStreams->last(Kind::channelFft);
        }
        telemetry = *telemetryOpen();
        // What the session's start hooks to each meter: the reading, the audio bars and the on-air line.
        s.f_.telemetry->onMeter = [this](const v1::Meter& m, double atSeconds) {
            s.foldReading(m, atSeconds);
            s.f_.audioLevels->meterChanged(m);
            s.logOnAirEntry();
        };
    }

    // One simulated second at the demo's rates; a transmission starts with the first.
    void runSecond() {
        constexpr int ticksPerSecond = 60;
        const auto tick = std::chrono::microseconds(1'000'000 / ticksPerSecond);
        for (int k = 0; k < ticksPerSecond; ++k) {
            const double t = at + double(k) / ticksPerSecond;
            if (k % 2 == 0) {
                spectrum->rows->push(spectrumRow(++rows, spectrum->bins, t));
            }
            if (k % 3 == 0 && levels) {
                levels->rows->push(spectrumRow(++levelRows, levels->bins, t));
            }
            if (meters == 0) {
                // A transmission starts and runs on: the on-air line and its log row count up.
                telemetry->messages->push(squelchOpens(++meters, t));
            }
            if (k % 6 == 0) {
                telemetry->messages->push(meter(++meters, t));
            }
            if (scene.partPlaying && k % 15 == 0) {
                movePlayback();
            } else if (k % 30 == 15) {
                // Another client writes to the capture twice a second: the mirror takes a turn.
                MirrorState m = s.fields().state;
                v1::Capture cap = m.captures[0];
                cap.mutable_activity()->set_last_interactive_write_ns(int64_t(t * 1e9));
                m.captures.replace(0, cap);
                ++m.seq;
                s.reconcile(m, MirrorConnection::live(), 1);
            }
            h.queue->advance(tick);
            h.queue->runQueued();
            QApplication::processEvents();
        }
        at += 1;
    }
};

const Scene scenes[] = {
    {"the demo radio playing"},
    {"a radio listing every band in range and out", true},
    {"a radio listing every band, tuned in GMRS", true, 462'600'000, 37'500},
    {"a part playing in the library", true, 462'600'000, 37'500, WindowPlace::library, true},
    {"Settings shown over the radio", true, 462'600'000, 37'500, WindowPlace::radio, false, true},
};

void bridgeOn() {
    // The bridge turns on once it has reached the AT-SPI bus.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20'000))
        << "Qt's accessibility bridge stayed off: run under run_with_bus.sh";
    MainWindow::setSplashPending(false);
}

TEST(AccessibilityFlood, WithFeedsRunningAndNothingTouchedAtMostTenEventsASecondReachTheBus) {
    bridgeOn();
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        Flood f(scene);
        const int64_t metersBefore = f.s.fields().telemetry->meters;
        const int64_t rowsBefore = f.s.fields().spectrum->rows;
        QAccessible::installUpdateHandler(hear);
        for (int second = 0; second < 4; ++second) {
            heard.clear();
            f.runSecond();
            // The first second holds what a first reading tells once.
            if (second > 0) {
                std::cerr << scene.what << ", second " << second << ": " << total(heard) << " events\n";
                EXPECT_LE(total(heard), 10) << "in simulated second " << second << ":\n" << listed(heard);
            }
        }
        QAccessible::installUpdateHandler(nullptr);
        // The views were fed all along.
        EXPECT_EQ(f.s.fields().spectrum->rows - rowsBefore, 4 * 30);
        EXPECT_EQ(f.s.fields().telemetry->meters - metersBefore, 4 * 10);
        EXPECT_TRUE(f.s.fields().reading.isLive);
    }
    MainWindow::setSplashPending(true);
}

// A screen reader drops every event of anything but its focus once more than 50 wait in its queue:
// one press, with what the feeds send meanwhile, stays at half that, so the notice it shows is heard.
TEST(AccessibilityFlood, ABandPressedSendsWellUnderWhatAScreenReaderDropsAt) {
    bridgeOn();
    Flood f(scenes[1]);
    f.h.settle();
    f.runSecond();
    QWidget* band = nullptr;
    std::string rows;
    for (SidebarRow* row : f.window->findChildren<SidebarRow*>()) {
        rows += " [" + row->objectName().toStdString() + ": " + row->accessibleName().toStdString() + "]";
        if (row->objectName() == QStringLiteral("sidebar.band.gmrs")) {
            band = row;
        }
    }
    ASSERT_NE(band, nullptr) << "no GMRS band row in the sidebar:" << rows;
    QAccessible::installUpdateHandler(hear);
    heard.clear();
    ASSERT_TRUE(testing::act(band, QAccessibleActionInterface::pressAction()))
        << testing::readingOf(band) << rows;
    f.h.settle();
    QApplication::processEvents();
    f.runSecond();
    QAccessible::installUpdateHandler(nullptr);
    // Twice what a quiet second may send, and the notice's own few.
    EXPECT_LE(total(heard), 25) << listed(heard);
    EXPECT_EQ(heard["QWidget in NoticeStrip, event " + std::to_string(int(QAccessible::ObjectShow))], 1)
        << "the band's notice shows: " << listed(heard);
    std::cerr << "heard after the press:\n" << listed(heard);
    MainWindow::setSplashPending(true);
}

// Where the focus stands when a place is switched: on a control of the place left (it follows into
// the place shown) or with the window itself (the window tells the place in words).
struct Switch {
    const char* what;
    WindowPlace to;
    Qt::Key key;
    bool fromWindow;
};

// The controls of a place, by whether the bus reads them as showing.
std::string misread(QWidget* place, bool shown) {
    std::string wrong;
    for (QWidget* w : place->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || (shown && !w->isVisibleTo(place))) {
            continue;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface == nullptr || iface->state().invisible == shown) {
            wrong += " [" + w->objectName().toStdString() + " " + w->metaObject()->className() + "]";
        }
    }
    return wrong;
}

// A switch is one change: the place left hides and the place shown shows, each once, not each control
// in them; the screen reader still hears where the person now is. A part open in the library's
// inspector is still there, read the same, when the library comes back.
TEST(AccessibilityFlood, APlaceSwitchSendsOnlyThePlacesShownAndHidden) {
    bridgeOn();
    const Switch switches[] = {
        {"Ctrl+1 from the library's first control", WindowPlace::radio, Qt::Key_1, false},
        {"Ctrl+2 from the radio's first control", WindowPlace::library, Qt::Key_2, false},
        {"Ctrl+1 with the window holding the focus", WindowPlace::radio, Qt::Key_1, true},
        {"Ctrl+2 with the window holding the focus", WindowPlace::library, Qt::Key_2, true},
    };
    struct Inspected {
        const char* what;
        std::optional<std::string> part;
        int atMost;
    };
    const Inspected inspected[] = {
        {"no part open", std::nullopt, 11},
        {"a part open in the inspector", "corv://recordings/job_a/2", 11},
    };
    for (const Inspected& in : inspected) {
        SCOPED_TRACE(in.what);
        // The library lists a recording of the channel chosen, so both places have controls to take
        // the focus; nothing plays.
        Flood f(scenes[3]);
        ASSERT_TRUE(f.readyForKeys(in.part));
        auto* radio = f.window->findChild<QWidget*>(QStringLiteral("RadioBody"));
        auto* library = f.window->findChild<QWidget*>(QStringLiteral("LibraryBody"));
        ASSERT_NE(radio, nullptr);
        ASSERT_NE(library, nullptr);
        // What the inspector shows and reads before any switch.
        const auto inspectorReads = [&] {
            std::string read;
            QWidget* content =
                library->findChild<QWidget*>(in.part ? QStringLiteral("library.inspector.part")
                                                     : QStringLiteral("library.inspector.channel"));
            if (content == nullptr) {
                return std::string("nothing");
            }
            for (QWidget* w : content->findChildren<QWidget*>()) {
                const testing::Reading r = testing::readingOf(w);
                if (!r.name.isEmpty()) {
                    read += r.name.toStdString() + "|";
                }
            }
            return read;
        };
        const std::string before = inspectorReads();
        ASSERT_NE(before, "nothing");
        for (const Switch& sw : switches) {
            SCOPED_TRACE(sw.what);
            QWidget* from = sw.to == WindowPlace::library ? radio : library;
            QWidget* to = sw.to == WindowPlace::library ? library : radio;
            if (sw.fromWindow) {
                f.window->setFocus(Qt::OtherFocusReason);
            } else {
                const QList<QWidget*> inside = from->findChildren<QWidget*>();
                const auto first = std::find_if(inside.begin(), inside.end(), [](QWidget* w) {
                    return (w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisible() && w->isEnabled();
                });
                ASSERT_NE(first, inside.end());
                (*first)->setFocus(Qt::OtherFocusReason);
            }
            QApplication::processEvents();
            QAccessible::installUpdateHandler(hear);
            heard.clear();
            heardOf.clear();
            QTest::keyClick(f.window.get(), sw.key, Qt::ControlModifier);
            f.h.settle();
            QApplication::processEvents();
            QAccessible::installUpdateHandler(nullptr);
            std::cerr << in.what << ", " << sw.what << ": " << total(heard) << " events\n";
            EXPECT_EQ(f.s.fields().place, sw.to);
            EXPECT_LE(total(heard), in.atMost) << listed(heard);
            EXPECT_EQ((heardOf[{to, int(QAccessible::ObjectShow)}]), 1) << listed(heard);
            EXPECT_EQ((heardOf[{from, int(QAccessible::ObjectHide)}]), 1) << listed(heard);
            if (sw.fromWindow) {
                QWidget* told = f.window->findChild<QWidget*>(QStringLiteral("window.place"));
                ASSERT_NE(told, nullptr) << "the place is told in words";
                EXPECT_EQ(testing::readingOf(told).name, sw.to == WindowPlace::library ? "Library" : "Radio");
                EXPECT_EQ((heardOf[{told, int(QAccessible::ObjectShow)}]), 1) << listed(heard);
            } else {
                QWidget* focused = QApplication::focusWidget();
                ASSERT_NE(focused, nullptr);
                EXPECT_TRUE(to->isAncestorOf(focused)) << whoOf(focused);
                EXPECT_GE((heardOf[{focused, int(QAccessible::Focus)}]), 1) << listed(heard);
            }
            EXPECT_EQ(misread(to, true), "") << "read as not showing in the place shown";
            EXPECT_EQ(misread(from, false), "") << "read as showing in the place hidden";
            if (sw.to == WindowPlace::library) {
                EXPECT_EQ(inspectorReads(), before) << "the inspector on coming back";
            }
        }
    }
    MainWindow::setSplashPending(true);
}

// Another part open in the inspector is its words changed where they stand, the person's focus left
// on the control it was on (or on the one of its name, where the content was made again); a rebuilt
// inspector would tell every label again.
TEST(AccessibilityFlood, AnotherPartChosenSendsOnlyTheInspectorsWordsThatChange) {
    bridgeOn();
    const struct {
        const char* what;
        const char* part;
        bool sameControls;
        // A speech decoder that needs no key, so each recording offers its own Transcribe.
        bool speech = false;
    } cases[] = {
        {"another part of the same recording", "corv://recordings/job_a/3", true},
        {"a part of another recording", "corv://recordings/job_b/1", true},
        {"a part of another recording, each with its Transcribe", "corv://recordings/job_b/1", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Flood f(scenes[3]);
        if (c.speech) {
            corvane::v1::DecoderManifest speech;
            speech.set_name("speech");
            speech.mutable_input()->set_mode(corvane::v1::SEGMENTED);
            f.s.store(Field::speechDecoder, f.s.f_.speechDecoder, std::optional(speech));
        }
        auto [r, m] = f.recordingOf("job_b", std::chrono::hours(3));
        std::vector<RecordingSummary> recordings = f.s.fields().recordings;
        recordings.push_back(r);
        auto manifests = f.s.fields().manifests;
        manifests["job_b"] = m;
        f.s.setRecordings(recordings);
        f.s.setManifests(manifests);
        f.s.store(Field::partPlayback, f.s.f_.partPlayback, PartPlayback{});
        f.h.settle();
        f.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
        f.runSecond();
        auto* library = f.window->findChild<QWidget*>(QStringLiteral("LibraryBody"));
        ASSERT_NE(library, nullptr);
        const auto time = [&] {
            auto* label = library->findChild<QLabel*>(QStringLiteral("library.inspector.time"));
            return label != nullptr ? label->text().toStdString() : std::string("none");
        };
        QPointer<QWidget> finder = library->findChild<QWidget*>(QStringLiteral("library.inspector.finder"));
        ASSERT_NE(finder.data(), nullptr);
        finder->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const std::string before = time();
        QAccessible::installUpdateHandler(hear);
        heard.clear();
        f.s.setSelectedPartURI(c.part);
        f.h.settle();
        QApplication::processEvents();
        QAccessible::installUpdateHandler(nullptr);
        std::cerr << c.what << ": " << total(heard) << " events\n" << listed(heard);
        EXPECT_NE(time(), before) << "the inspector shows the part chosen";
        EXPECT_LE(total(heard), 25) << listed(heard);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "the focus fell to nothing";
        EXPECT_EQ(focused->objectName(), QStringLiteral("library.inspector.finder"));
        EXPECT_EQ(focused == finder.data(), c.sameControls) << "the same control, not one made again";
        if (c.speech) {
            EXPECT_EQ(library->findChildren<QWidget*>(QStringLiteral("library.inspector.transcribe")).size(), 1)
                << "one Transcribe, the new recording's";
        }
        MainWindow::setSplashPending(true);
    }
}

// A part chosen while the radio shows (by another program, or the assistant) is made in the inspector
// on the way back: read whole as the library shows, not label by label as it is made.
TEST(AccessibilityFlood, APartChosenWhileTheRadioShowsIsReadWholeOnTheWayBack) {
    bridgeOn();
    Flood f(scenes[3]);
    ASSERT_TRUE(f.readyForKeys(std::nullopt));
    auto* library = f.window->findChild<QWidget*>(QStringLiteral("LibraryBody"));
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->findChild<QWidget*>(QStringLiteral("library.inspector.part")), nullptr)
        << "the channel's summary shows first";
    QTest::keyClick(f.window.get(), Qt::Key_1, Qt::ControlModifier);
    f.h.settle();
    f.s.setSelectedPartURI("corv://recordings/job_a/3");
    f.h.settle();
    f.window->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    QAccessible::installUpdateHandler(hear);
    heard.clear();
    QTest::keyClick(f.window.get(), Qt::Key_2, Qt::ControlModifier);
    f.h.settle();
    QApplication::processEvents();
    QAccessible::installUpdateHandler(nullptr);
    std::cerr << "a part chosen while the radio showed, Ctrl+2: " << total(heard) << " events\n" << listed(heard);
    EXPECT_EQ(f.s.fields().place, WindowPlace::library);
    EXPECT_LE(total(heard), 11) << listed(heard);
    auto* time = library->findChild<QLabel*>(QStringLiteral("library.inspector.time"));
    ASSERT_NE(time, nullptr) << "the part is in the inspector";
    EXPECT_FALSE(testing::readingOf(time).name.isEmpty()) << "its words are read when asked";
    MainWindow::setSplashPending(true);
}

} // namespace
} // namespace corvane::app
