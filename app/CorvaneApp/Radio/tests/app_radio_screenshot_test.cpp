#include "ImageCompare.hpp"
#include "Radio/Inspector/AudioLevelsView.hpp"
#include "Radio/BandRailView.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "RadioFixtures.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <filesystem>
#include <cmath>
#include <functional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::HeldRadio;
using testing::OpenSession;
using testing::SessionHarness;

Band planBand(std::string name, uint64_t lo, uint64_t hi, size_t channels) {
    Band b;
    b.name = name;
    b.aliases = {name};
    b.minHz = lo;
    b.maxHz = hi;
    b.stepHz = 12'500;
    b.mode = "NFM";
    for (size_t i = 0; i < channels; ++i) {
        PlanChannel c;
        c.name = name + " " + std::to_string(i + 1);
        c.hz = lo + 1'000'000 + 300'000 * i;
        b.channels.push_back(c);
    }
    return b;
}

struct RailShots : ::testing::Test {
    HeldRadio radio;
    SessionHarness h;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvane-rail-shots-" + std::to_string(::getpid()));
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    void TearDown() override { std::filesystem::remove_all(dir); }
    QImage grab(OpenSession& s) {
        BandRailView v(s);
        v.resize(900, 40);
        v.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        return v.grab().toImage();
    }
};

TEST_F(RailShots, TheBarWithChannelsHitsAndBookmarks) {
    OpenSession& s = h.open();
    s.f_.bands = {planBand("Low", 420'000'000, 430'000'000, 0), planBand("Mid", 440'000'000, 450'000'000, 12),
                  planBand("High", 450'500'000, 460'000'000, 0)};
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 25'000, 600'000);
    std::filesystem::create_directories(dir);
    BookmarkStore store((dir / "bookmarks.json").string());
    store.load();
    for (uint64_t hz : {441'000'000, 441'030'000, 441'060'000, 448'250'000}) {
        store.add("Mark", hz, v1::NFM, 12'500);
    }
    s.store(Field::bookmarks, s.f_.bookmarks, store);
    SweepState sweep;
    sweep.row = s.f_.bands[1];
    SweepResult found;
    for (uint64_t hz : {443'400'000, 443'420'000, 449'000'000}) {
        SweepHit hit;
        hit.hz = hz;
        hit.snrDb = 14;
        found.hits.push_back(hit);
    }
    sweep.outcome = SweepOutcome{SweepOutcome::Found{found}};
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    h.settle();
    EXPECT_TRUE(compare.matches(grab(s), "rail_marks"));
}

TEST_F(RailShots, ACaptureWiderThanTheRange) {
    OpenSession& s = h.open();
    s.f_.bands = {planBand("Narrow", 445'800'000, 446'300'000, 0)};
    radio.hold(h, s, testing::tunerRadio(), 446'000'000, 2'400'000, 0, 200'000);
    EXPECT_TRUE(compare.matches(grab(s), "rail_wide_capture"));
}

TEST_F(RailShots, NoBand) {
    OpenSession& s = h.open();
    s.f_.bands = {};
    h.settle();
    EXPECT_TRUE(compare.matches(grab(s), "rail_no_band"));
}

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

v1::DeviceDescriptor rates(v1::DeviceDescriptor d) {
    for (uint64_t r : {2'400'000, 2'048'000, 1'024'000}) {
        d.add_sample_rates(r);
    }
    return d;
}

struct MenuShots : ::testing::Test {
    HeldRadio radio;
    SessionHarness h;
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    QImage menu(OpenSession& s) {
        QWidget window;
        auto* chip = new DeviceChip(s, &window);
        window.resize(400, 60);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(chip, Qt::LeftButton);
        h.settle();
        EXPECT_NE(chip->menu(), nullptr);
        return chip->menu() ? chip->menu()->grab().toImage() : QImage();
    }
};

TEST_F(MenuShots, ATunerRadio) {
    OpenSession& s = h.open();
    auto d = rates(testing::tunerRadio());
    d.set_serial("00000001");
    *d.add_gain_elements() = gainElement("TUNER", 0, 49.6, 0, true, {0, 0.9, 1.4, 2.7, 3.7, 7.7, 8.7, 12.5, 14.4, 15.7,
                                                                      16.6, 19.7, 20.7, 22.9, 25.4, 28.0, 29.7, 32.8,
                                                                      33.8, 36.4, 37.2, 38.6, 40.2, 42.1, 43.4, 43.9,
                                                                      44.5, 48.0, 49.6});
    v1::GainState g;
    g.set_element("TUNER");
    g.set_db(29.7);
    g.set_auto_(false);
    radio.gains = {g};
    radio.hold(h, s, d, 446'000'000, 2'048'000, 0, 2'048'000);
    EXPECT_TRUE(compare.matches(menu(s), "menu_tuner"));
}

TEST_F(MenuShots, HandMadeLnaVgaAndAmp) {
    OpenSession& s = h.open();
    auto d = rates(testing::tunerRadio("dev_1", "HackRF One"));
    *d.add_gain_elements() = gainElement("LNA", 0, 40, 8, false);
    *d.add_gain_elements() = gainElement("VGA", 0, 62, 2, false);
    *d.add_gain_elements() = gainElement("AMP", 0, 11, 0, false, {0, 11});
    v1::GainState lna;
    lna.set_element("LNA");
    lna.set_db(16);
    radio.gains = {lna};
    radio.hold(h, s, d, 446'000'000, 2'400'000, 0, 2'400'000);
    EXPECT_TRUE(compare.matches(menu(s), "menu_lna_vga_amp"));
}

TEST_F(MenuShots, NoRadioButTwoOthers) {
    OpenSession& s = h.open();
    MirrorState m;
    auto a = testing::tunerRadio("dev_2", "Demo file");
    a.set_serial("demo");
    auto b = testing::tunerRadio("dev_3", "");
    b.set_state(v1::IN_USE);
    m.devices.push_back(a);
    m.devices.push_back(b);
    s.store(Field::state, s.f_.state, m);
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    h.settle();
    EXPECT_TRUE(compare.matches(menu(s), "menu_no_radio"));
}

// The chip's four dot colours side by side, each on its session.
TEST_F(MenuShots, TheChipsDots) {
    QImage all(4 * 150, 30, QImage::Format_ARGB32_Premultiplied);
    all.fill(Qt::black);
    QPainter p(&all);
    const std::function<void(SessionHarness&, OpenSession&)> states[] = {
        [](SessionHarness&, OpenSession&) {},
        [](SessionHarness& local, OpenSession& s) {
            s.store(Field::connection, s.f_.connection, MirrorConnection::live());
            local.settle();
        },
        [](SessionHarness& local, OpenSession& s) {
            s.store(Field::connection, s.f_.connection, MirrorConnection::live());
            MirrorState m;
            m.devices.push_back(testing::tunerRadio());
            s.store(Field::state, s.f_.state, m);
            FailureState clipping;
            clipping.clipped = 10;
            clipping.total = 100;
            s.store(Field::failure, s.f_.failure, std::optional(clipping));
            local.settle();
        },
        [](SessionHarness& local, OpenSession& s) {
            s.store(Field::connection, s.f_.connection, MirrorConnection::live());
            MirrorState m;
            m.devices.push_back(testing::tunerRadio());
            s.store(Field::state, s.f_.state, m);
            local.settle();
        },
    };
    for (int i = 0; i < 4; ++i) {
        SessionHarness local;
        OpenSession& s = local.open();
        states[i](local, s);
        QWidget host;
        auto* chip = new DeviceChip(s, &host);
        host.resize(150, 30);
        host.show();
        p.drawImage(QPoint(150 * i + 2, 2), chip->grab().toImage());
    }
    p.end();
    EXPECT_TRUE(compare.matches(all, "chip_dots"));
}

// The audio canvas before any audio, with every bar at -60 dBFS, at 0 dBFS, and with the meter's
// -7.6 and -3.2 dBFS figures.
TEST(AudioLevelsShots, BeforeAudioAtTheEdgesAndTheFigures) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    const auto bars = [](double level, double cap) {
        std::vector<LevelBar> out(11);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].levelDB = level - static_cast<double>(i) * (level > -60 ? 2 : 0);
            out[i].capDB = cap;
        }
        return out;
    };
    const struct {
        const char* name;
        AudioLevelsView::Frame frame;
    } shots[] = {
        {"audio_before", {bars(-120, -120), NAN, NAN}},
        {"audio_minus60", {bars(-60, -59.9), -60, -60}},
        {"audio_full", {bars(0, 0), 0, 0}},
        {"audio_figures", {bars(-12, -6), -7.6, -3.2}},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        QImage image(300, 94, QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::panel());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        AudioLevelsView::draw(p, shot.frame);
        p.end();
        EXPECT_TRUE(compare.matches(image, shot.name));
    }
}

} // namespace
} // namespace corvane::app
