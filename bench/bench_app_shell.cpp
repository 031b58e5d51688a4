// The main window's full repaint at its default size, offscreen: what one frame of the window costs.
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "OffscreenPlatform.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

using corvane::app::MainWindow;
using corvane::app::testing::SessionHarness;

// Draws one shown MainWindow into an image of its own size again and again, so an iteration costs
// a render of the widget tree plus the painter's setup and end. Session, window and image are made
// once, before the timed loop. The platform has to be chosen before QApplication is built, and
// widgets need that object.
void BM_MainWindowRepaint(benchmark::State& state) {
    SessionHarness h;
    auto& s = h.open();
    MainWindow::setSplashPending(false);
    MainWindow w(s);
    w.show();
    QApplication::processEvents();
    QImage frame(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        w.render(&p);
        // Ends painting before the pixels are read below.
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["width"] = w.width();
    state.counters["height"] = w.height();
}
BENCHMARK(BM_MainWindowRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
