// The app's live display. Run it on a display with GL (xvfb-run, LIBGL_ALWAYS_SOFTWARE=1 and
// LP_NUM_THREADS=0, so llvmpipe draws on the calling thread) on one core.

#include "CorvaneClient/Display/FeedModels.hpp"
#include "CorvaneClient/Display/SpectrumTrace.hpp"
#include "CorvaneClient/Display/WaterfallBuffer.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneServer/Bulk/PayloadEncoding.hpp"
#include "Display/SpectrumView.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Display/WaterfallView.hpp"
#include "GLDisplay.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/Theme.hpp"
#include "common/DBU8.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <time.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <random>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::WaterfallBuffer;
namespace DBU8 = corvane::common::DBU8;

// Rows of 2048 bins as the daemon sends them: a noise floor near -100 dBFS with a few carriers,
// each level a DB_U8 step.
std::vector<std::vector<float>> spectrumRows(size_t count) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(-100.0f, 3.0f);
    std::vector<std::vector<float>> rows(count, std::vector<float>(2048));
    for (size_t n = 0; n < count; ++n) {
        for (size_t b = 0; b < 2048; ++b) {
            float level = noise(random);
            if (b == 700 || b == 1400 || (b >= 1020 && b < 1030)) {
                level = -45.0f + noise(random) * 0.05f;
            }
            rows[n][b] = std::round((level + DBU8::offset) * DBU8::scale) * DBU8::step - DBU8::offset;
        }
    }
    return rows;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- The waterfall's ring and frames -------------------------------------------------------------

// The capture the frame benchmarks hold: "cap_1", 2.4 MS/s about centreHz.
v1::Capture capture2400k(uint64_t centreHz) {
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(centreHz);
    cap.set_sample_rate(2'400'000);
    return cap;
}

// The views fed 30 rows a second for `seconds`: process CPU over wall time, the GL driver's drawing
// included. The rows fed go to the state's "rows" counter.
double coresAt30RowsASecond(benchmark::State& state, corvane::app::testing::OpenSession& s,
                            corvane::app::WaterfallView& view, QWidget* spectrum,
                            const std::vector<std::vector<float>>& rows, int seconds) {
    size_t fed = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        v1::SampleTime t;
        t.set_capture_id("cap_1");
        t.set_sample_index(fed * 80'000);
        s.f_.spectrum->waterfall.append(rows[fed % rows.size()], fed, t);
        ++fed;
        view.rowsArrived();
        if (spectrum) {
            spectrum->update();
        }
    });
    // An event loop that sleeps between events: processEvents with a time spins.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const double cpu0 = processSeconds();
    wall.start();
    feed.start(1000 / 30);
    loop.exec();
    feed.stop();
    state.counters["rows"] = static_cast<double>(fed);
    return (processSeconds() - cpu0) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
}

// One row into the ring, against the daemon's DB_U8 encoding of the same row (the peer): the ring
// should cost at most 1.5 times as much.
void BM_WaterfallAppend(benchmark::State& state) {
    const auto rows = spectrumRows(64);
    WaterfallBuffer w;
    v1::SampleTime t;
    uint64_t seq = 0;
    for (auto _ : state) {
        w.append(rows[seq % rows.size()], seq, t);
        ++seq;
        benchmark::DoNotOptimize(w.storage.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaterfallAppend);

void BM_DaemonEncodeDBU8(benchmark::State& state) {
    const auto rows = spectrumRows(64);
    std::vector<std::byte> out(2048);
    uint64_t seq = 0;
    for (auto _ : state) {
        corvane::server::PayloadEncoding::encodeDBU8(rows[seq % rows.size()], out);
        ++seq;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DaemonEncodeDBU8);

// The frame target: the real window with the spectrum and waterfall 1280 px wide and 512 px high
// together, fed 30 rows a second for 10 s. What it costs is process CPU over wall time, the GL
// driver's drawing included: at most a third of a core.
void BM_WindowAt30RowsASecond(benchmark::State& state) {
    using namespace corvane::app;
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    const v1::Capture cap = capture2400k(446'100'000);
    h.holdLive(s, cap);
    MainWindow::setSplashPending(false);
    MainWindow window(s);
    window.resize(1900, 700);
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && shown.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        state.SkipWithError("the window was never shown");
        return;
    }
    auto* view = window.findChild<WaterfallView*>(QStringLiteral("WaterfallView"));
    auto* spectrum = window.findChild<QWidget*>(QStringLiteral("SpectrumView"));
    if (!view || !view->renderer()) {
        state.SkipWithError("no GL waterfall on this display (run under xvfb-run)");
        return;
    }
    // The window grows by what the displays lack of 1280 x 512 together.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize lack(1280 - view->width(), 512 - view->height() - (spectrum ? spectrum->height() : 0));
        window.resize(window.size() + lack);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    const auto rows = spectrumRows(300);
    double cores = 0;
    for (auto _ : state) {
        cores = coresAt30RowsASecond(state, s, *view, spectrum, rows, static_cast<int>(state.range(0)));
    }
    state.counters["cores"] = cores;
    state.counters["frames"] = static_cast<double>(view->renderer()->frames());
    state.counters["waterfall_w"] = view->width();
    state.counters["waterfall_h"] = view->height();
    state.counters["spectrum_h"] = spectrum ? spectrum->height() : 0;
}
BENCHMARK(BM_WindowAt30RowsASecond)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The charts' overlays under GL: the spectrum and the waterfall stacked 1280 x 512 (256 each) at 30
// rows a second, bare, with the tuned band alone, and with the band, the pointer line over both and
// the badge over the waterfall: {overlays, seconds}. The overlays may cost at most 1.1 times the
// bare frames of the same run (over_bare), with the bare run first.
std::optional<double> bareCores;

void BM_ChartOverlaysAt30RowsASecond(benchmark::State& state) {
    using namespace corvane::app;
    const bool band = state.range(0) != 0;
    const bool mouse = state.range(0) == 2;
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    const v1::Capture cap = capture2400k(446'000'000);
    v1::Channel ch;
    if (band) {
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(NAN);
    }
    h.holdLive(s, cap, ch);
    s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(2'400'000));
    s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(446'000'000));
    h.settle();
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* spectrum = new SpectrumView(s, &column);
    auto* waterfall = new WaterfallView(s, &column);
    spectrum->setFixedHeight(256);
    waterfall->setFixedHeight(256);
    layout->addWidget(spectrum);
    layout->addWidget(waterfall);
    column.resize(1280, 512);
    column.show();
    QElapsedTimer shown;
    shown.start();
    while (!(waterfall->renderer() && waterfall->renderer()->isExposed()) && shown.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    WaterfallRenderer* renderer = waterfall->renderer();
    if (!renderer || !renderer->isExposed()) {
        state.SkipWithError("no GL waterfall on this display (run under xvfb-run)");
        return;
    }
    if (mouse) {
        // The mouse over the waterfall, off the tuned band: the line over both charts, the badge here.
        const QPointF at(400, 120);
        QMouseEvent move(QEvent::MouseMove, at, renderer->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(renderer, &move);
        h.settle();
    }
    const auto rows = spectrumRows(300);
    double cores = 0;
    for (auto _ : state) {
        cores = coresAt30RowsASecond(state, s, *waterfall, spectrum, rows, static_cast<int>(state.range(1)));
    }
    state.counters["cores"] = cores;
    state.counters["frames"] = static_cast<double>(renderer->frames());
    state.counters["pointer"] = s.fields().pointerHz ? 1 : 0;
    if (!band) {
        bareCores = cores;
    } else if (bareCores && *bareCores > 0) {
        state.counters["over_bare"] = cores / *bareCores;
    }
}
BENCHMARK(BM_ChartOverlaysAt30RowsASecond)
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({2, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ---- The spectrum feed and chart ----------------------------------------------------------------

// One 2048-bin row through the spectrum feed (newest row, max hold, median, held floor, ring), against
// SpectrumFold's median of the same row (the peer): at most twice as much, 1.3 times at best.
void BM_SpectrumIngest(benchmark::State& state) {
    using namespace corvane::app;
    const auto rows = spectrumRows(64);
    SpectrumFeedModel feed;
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_sample_rate(2'400'000);
    feed.subscribe(cap);
    FFTRow row;
    row.time.set_capture_id("cap_1");
    uint64_t n = 0;
    for (auto _ : state) {
        row.seq = ++n;
        row.time.set_sample_index(n * 80'000);
        row.levelsDB = rows[n % rows.size()];
        feed.ingest(row);
        benchmark::DoNotOptimize(feed.medianDB);
    }
}
BENCHMARK(BM_SpectrumIngest);

void BM_SpectrumFoldMedianPeer(benchmark::State& state) {
    const auto rows = spectrumRows(64);
    std::vector<float> row;
    size_t n = 0;
    for (auto _ : state) {
        row = rows[++n % rows.size()];
        benchmark::DoNotOptimize(corvane::app::SpectrumFold::medianDB(row));
    }
}
BENCHMARK(BM_SpectrumFoldMedianPeer);

// The live trace at 1280 columns over 2048 bins: at most 30 µs.
void BM_SpectrumTrace(benchmark::State& state) {
    using namespace corvane::app;
    const auto rows = spectrumRows(16);
    const Columns columns{{444'900'000, 447'300'000}, 446'100'000, 2'400'000, 2048, 1280};
    const SpectrumScale scale = SpectrumScale::around(-100, rows[0]);
    std::vector<TracePoint> points;
    size_t n = 0;
    for (auto _ : state) {
        buildTrace(rows[++n % rows.size()], columns, 150, scale, points);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_SpectrumTrace)->Unit(benchmark::kMicrosecond);

// One repaint of the spectrum chart at 1280 x 150 with max hold, floor and labels: at most 2 ms.
void BM_SpectrumRepaint(benchmark::State& state) {
    using namespace corvane::app;
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    const v1::Capture cap = capture2400k(446'100'000);
    h.holdLive(s, cap);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(cap);
    const auto rows = spectrumRows(64);
    FFTRow row;
    row.time.set_capture_id("cap_1");
    for (uint64_t n = 0; n < 64; ++n) {
        row.seq = n + 1;
        row.time.set_sample_index(n * 80'000);
        row.levelsDB = rows[n];
        feed.ingest(row);
    }
    SpectrumView view(s);
    view.resize(1280, 150);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["floor"] = feed.heldFloor.floorDB;
}
BENCHMARK(BM_SpectrumRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    corvane::app::testing::useGLDisplay();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
