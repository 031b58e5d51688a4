// The radio window's small views, offscreen into images, on one core:
//   flock /tmp/corvane-core1.lock taskset -c 1 bench_app_views
// BM_RailPaint draws the band rail 1200 pt wide with 24 plan channels, 200 sweep hits and the
// bookmarks counted (500, then 10,000 in range); BM_RailSessionChange follows a view change that
// leaves the marks alone and counts the marks made (none). The audio levels frame, the pointer
// line with its badge, and opening the device menu (built, shown, first painted, 29 valid gains and
// four other radios) follow. Absolute figures: no other implementation runs here to compare with.
#include "Display/ChartOverlays.hpp"
#include "Radio/Inspector/AudioLevelsView.hpp"
#include "Radio/BandRail.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

namespace v1 = corvane::v1;
using namespace corvane::app;
using corvane::app::testing::OpenSession;
using corvane::app::testing::SessionHarness;

// Times small views drawn or updated offscreen. The rail and device menu benchmarks run on a
// RailScene, which fills a live session with fixed radios, a capture, bookmarks and sweep hits
// before the timed loop starts. The audio levels and pointer benchmarks need no session: they pass
// made-up values straight to static paint functions. Images are allocated once and cleared inside
// the loop, so the clearing counts in the figures.
constexpr double railWidth = 1200;

// Gives a radio whose valid gains are spread evenly from 0 to 49.6 dB: 29 gains lie 49.6 / 28,
// about 1.77 dB, apart. With 0 the loop is skipped and the list stays empty; a count of 1 would
// divide by zero, so pass 0 or at least 2.
v1::DeviceDescriptor radio(int gains) {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_driver("rtltcp");
    d.set_model("R820T");
    d.set_state(v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    for (uint64_t rate : {2'400'000, 2'048'000, 1'024'000}) {
        d.add_sample_rates(rate);
    }
    auto* e = d.add_gain_elements();
    e->set_name("TUNER");
    e->set_max_db(49.6);
    e->set_supports_auto(true);
    for (int i = 0; i < gains; ++i) {
        e->add_valid_db(49.6 * i / (gains - 1));
    }
    return d;
}

// A window holding a 2.4 MHz capture inside a 10 MHz band of 24 channels, a finished sweep of 200
// hits and `bookmarks` bookmarks across the band.
struct RailScene {
    SessionHarness h;
    OpenSession* s = nullptr;
    // The process id keeps two runs at once apart. Scenes within one process share this path, so
    // only one may live at a time: the destructor deletes the directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvane-bench-views-" + std::to_string(::getpid()));

    explicit RailScene(int bookmarks, int others = 0) {
        s = &h.open();
        Band band;
        band.name = "Mid";
        band.aliases = {"mid"};
        band.minHz = 440'000'000;
        band.maxHz = 450'000'000;
        band.stepHz = 12'500;
        for (int i = 0; i < 24; ++i) {
            PlanChannel c;
            c.name = "Ch " + std::to_string(i + 1);
            // 400 kHz steps put the last of the 24 at 449.2 MHz, inside the band's 450 MHz limit.
            c.hz = band.minHz + 400'000 * static_cast<uint64_t>(i);
            band.channels.push_back(c);
        }
        s->f_.bands = {band};
        // The live connection is stored by hand, as the rest of the state is, so nothing has to be
        // dialled.
        s->store(Field::connection, s->f_.connection, MirrorConnection::live());
        MirrorState m;
        m.devices.push_back(radio(29));
        for (int i = 0; i < others; ++i) {
            auto o = radio(0);
            o.set_device_id("dev_o" + std::to_string(i));
            o.set_model("Other " + std::to_string(i));
            m.devices.push_back(o);
        }
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_device_id("dev_1");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(2'400'000);
        m.captures.push_back(cap);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_bandwidth_hz(12'500);
        m.channels.push_back(ch);
        s->store(Field::state, s->f_.state, m);
        // Refers by id to the capture and channel in the state stored just above, so the ids have
        // to match.
        h.hold(*s, "cap_1", "chan_1");
        std::filesystem::create_directories(dir);
        BookmarkStore store((dir / "bookmarks.json").string());
        store.load();
        for (int i = 0; i < bookmarks; ++i) {
            // Multiplies before dividing to spread any count evenly: 500 bookmarks fall 20 kHz
            // apart, 10,000 fall 1 kHz apart. With 0 the loop never runs, so there is no division
            // by zero.
            store.add("Mark " + std::to_string(i), band.minHz + 10'000'000ull * static_cast<uint64_t>(i) / bookmarks,
                      v1::NFM, 12'500);
        }
        s->store(Field::bookmarks, s->f_.bookmarks, store);
        SweepState sweep;
        sweep.row = band;
        SweepResult found;
        for (int i = 0; i < 200; ++i) {
            SweepHit hit;
            // Hits run from 440.007 to 449.957 MHz. The extra 7 kHz keeps them off the plan
            // channels, which sit on multiples of 400 kHz from the band's start.
            hit.hz = band.minHz + 50'000ull * static_cast<uint64_t>(i) + 7'000;
            hit.snrDb = 12;
            found.hits.push_back(hit);
        }
        sweep.outcome = SweepOutcome{SweepOutcome::Found{found}};
        s->store(Field::sweep, s->f_.sweep, std::optional(sweep));
        // A view of 600 kHz, a quarter of the capture's 2.4 MHz.
        s->store(Field::viewSpanHz, s->f_.viewSpanHz, std::optional<uint64_t>(600'000));
        h.settle();
    }
    ~RailScene() { std::filesystem::remove_all(dir); }
};

void BM_RailPaint(benchmark::State& state) {
    RailScene scene(static_cast<int>(state.range(0)));
    BandRail rail(*scene.s);
    // An inset is added on both sides and the painter is shifted by one below, which leaves
    // exactly railWidth for the rail between them.
    rail.resize(static_cast<int>(railWidth + 2 * BandRail::inset), 36);
    QImage image(rail.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Theme::panelHeader());
        QPainter p(&image);
        p.translate(BandRail::inset, 0);
        rail.paintRail(p, railWidth);
    }
    state.counters["marks"] = static_cast<double>(rail.ticks().marks.size());
}
BENCHMARK(BM_RailPaint)->Arg(500)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_RailSessionChange(benchmark::State& state) {
    RailScene scene(500);
    BandRail rail(*scene.s);
    rail.resize(static_cast<int>(railWidth + 2 * BandRail::inset), 36);
    // Marks made while the rail was set up are subtracted at the end, so the counter holds only
    // those made during the loop.
    const int made = rail.marksMade();
    uint64_t centre = 446'000'000;
    for (auto _ : state) {
        // Moves on by 1 kHz each time so that every iteration asks for a centre different from the
        // last.
        centre += 1000;
        scene.s->moveView(static_cast<int64_t>(centre));
        scene.h.settle();
    }
    state.counters["rebuilt"] = rail.marksMade() - made;
}
BENCHMARK(BM_RailSessionChange)->Unit(benchmark::kMicrosecond);

void BM_AudioLevelsFrame(benchmark::State& state) {
    AudioLevelsView::Frame frame{std::vector<LevelBar>(11), -7.6, -3.2};
    for (size_t i = 0; i < frame.bars.size(); ++i) {
        // Levels climb from -40 to -10 dB and caps from -30 to -10 dB, so a cap is never below its
        // bar and the two meet at the eleventh.
        frame.bars[i].levelDB = -40 + 3.0 * static_cast<double>(i);
        frame.bars[i].capDB = -30 + 2.0 * static_cast<double>(i);
    }
    QImage image(300, 94, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Theme::panel());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        AudioLevelsView::draw(p, frame);
    }
}
BENCHMARK(BM_AudioLevelsFrame)->Unit(benchmark::kMicrosecond);

void BM_PointerOverlayWithBadge(benchmark::State& state) {
    QImage image(1280, 150, QImage::Format_ARGB32_Premultiplied);
    const PointerBadge badge{{640, 60}, QStringLiteral("446.1000 MHz \u00B7 -61 dBFS \u00B7 34 dB over the floor")};
    for (auto _ : state) {
        // Clears to transparent, since the overlay would otherwise blend over the previous
        // iteration's drawing.
        image.fill(Qt::transparent);
        QPainter p(&image);
        PointerOverlay::paint(p, 640.0, badge, 1280, 150);
    }
}
BENCHMARK(BM_PointerOverlayWithBadge)->Unit(benchmark::kMicrosecond);

void BM_DeviceMenuOpen(benchmark::State& state) {
    RailScene scene(0, 4);
    QWidget window;
    // The window owns the chip. Both are destroyed before the scene, declared earlier, whose
    // session the chip was given.
    auto* chip = new DeviceChip(*scene.s, &window);
    window.show();
    for (auto _ : state) {
        auto menu = std::make_unique<DeviceMenuView>(*scene.s, chip, &window);
        menu->show();
        // Grabbing renders the menu at once, without waiting for a paint event, so the first
        // drawing falls within the timing.
        const QImage first = menu->grab().toImage();
        benchmark::DoNotOptimize(first.constBits());
        // Closing and deleting the menu, and settling the session afterwards, are kept off the
        // clock; the next iteration builds a new menu.
        state.PauseTiming();
        menu->hide();
        menu.reset();
        scene.h.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeviceMenuOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which is when Qt picks its platform plugin. It
    // replaces any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
