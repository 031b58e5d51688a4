// The tuning controls' costs on one core, offscreen, on a manual queue and a link never dialled, with
// 10,000 bookmarks: a filter keystroke in the sidebar (index, matches, lines and the rows placed)
// beside building the index and matching alone; a reload's line rebuild; a page of scroll in the
// sidebar's list beside a plain-delegate QListView over the same rows; a squelch drag's move; the
// 1280 x 88 transport bar's repaint.
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/SidebarIndex.hpp"
#include "CorvaneClient/Readings/SidebarLines.hpp"
#include "OffscreenPlatform.hpp"
#include "Radio/Sidebar/SidebarList.hpp"
#include "Radio/SidebarView.hpp"
#include "Radio/TransportBarView.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
namespace v1 = corvane::v1;

constexpr int kBenchBookmarks = 10'000;

// The session live on a wide radio with the capture at 446 MHz and the window's channel on it, the
// built-in plan and 10,000 bookmarks over 2 m and 70 cm.
struct TuningBench {
    QTemporaryDir dir;
    testing::SessionHarness h;
    testing::OpenSession* s = nullptr;

    TuningBench() {
        s = &h.open();
        s->f_.bands = Bands::builtIn();
        s->f_.sidebarRows = Bands::sidebar(Bands::builtIn());
        v1::Capture c;
        c.set_capture_id("cap_1");
        c.set_device_id("dev_1");
        c.set_center_hz(446'000'000);
        c.set_sample_rate(2'400'000);
        c.set_state(v1::CAPTURE_ACTIVE);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(62'500);
        ch.set_mode(v1::NFM);
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(-60);
        ch.set_state(v1::CHANNEL_ACTIVE);
        h.holdLive(*s, testing::SessionHarness::wideRadio(), c, ch);
        BookmarkStore store(dir.filePath(QStringLiteral("bookmarks.json")).toStdString());
        store.load();
        for (int i = 0; i < kBenchBookmarks; ++i) {
            const uint64_t base = i % 2 == 0 ? 144'000'000 : 420'000'000;
            const uint64_t span = i % 2 == 0 ? 4'000'000 : 30'000'000;
            const uint64_t hz = base + (static_cast<uint64_t>(i) * 12'500) % span;
            store.add("Repeater " + std::to_string(i), hz, v1::NFM, 12'500);
        }
        s->store(Field::bookmarks, s->f_.bookmarks, store);
        h.settle();
    }
};

std::unique_ptr<TuningBench> bench() {
    return std::make_unique<TuningBench>();
}

// One keystroke in the filter, turning "repeater 1" into "repeater 12" and back: the session's
// query, the index and matches, the lines and the rows placed.
void BM_SidebarFilterKeystroke(benchmark::State& state) {
    auto b = bench();
    SidebarView view(*b->s);
    view.resize(280, 900);
    view.show();
    QApplication::processEvents();
    // What the filter's textEdited hands the session for a typed key.
    b->s->setFilterQuery("repeater 1");
    b->h.settle();
    bool longer = true;
    for (auto _ : state) {
        b->s->setFilterQuery(longer ? "repeater 12" : "repeater 1");
        b->h.settle();
        longer = !longer;
        benchmark::DoNotOptimize(view.list()->placedCount());
    }
    state.counters["lines"] = static_cast<double>(view.list()->lines().size());
}
BENCHMARK(BM_SidebarFilterKeystroke)->Unit(benchmark::kMillisecond);

// The same keystroke's index build and match alone.
void BM_SidebarIndexAndMatch(benchmark::State& state) {
    auto b = bench();
    const auto bookmarks = b->s->fields().bookmarks.list();
    const auto ranges = b->s->radioRanges();
    bool longer = true;
    for (auto _ : state) {
        const SidebarIndex index(Bands::builtIn(), bookmarks, b->s->tunedHz(), ranges);
        auto found = index.matches(longer ? "repeater 12" : "repeater 1");
        longer = !longer;
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_SidebarIndexAndMatch)->Unit(benchmark::kMillisecond);

// A reload: every line built again from the session's inputs, no query.
void BM_SidebarLinesRebuild(benchmark::State& state) {
    auto b = bench();
    SidebarView view(*b->s);
    const auto in = view.inputs();
    for (auto _ : state) {
        auto lines = SidebarLines::build(in);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_SidebarLinesRebuild)->Unit(benchmark::kMillisecond);

// A page of scroll and the viewport drawn, in the sidebar's list with every band open.
void BM_SidebarScrollPage(benchmark::State& state) {
    auto b = bench();
    SidebarView view(*b->s);
    view.resize(280, 900);
    view.show();
    b->s->setFilterQuery("repeater");
    b->h.settle();
    QApplication::processEvents();
    SidebarList* list = view.list();
    QScrollBar* bar = list->verticalScrollBar();
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % 20;
        bar->setValue(page * list->viewport()->height());
        QPainter p(&frame);
        list->viewport()->render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["lines"] = static_cast<double>(list->lines().size());
}
BENCHMARK(BM_SidebarScrollPage)->Unit(benchmark::kMillisecond);

// The same rows' titles in a QListView with the plain delegate, the same page and size.
void BM_PlainListViewScrollPage(benchmark::State& state) {
    auto b = bench();
    SidebarView source(*b->s);
    b->s->setFilterQuery("repeater");
    b->h.settle();
    QStringList titles;
    for (const auto& l : source.list()->lines()) {
        titles << QString::fromStdString(l.title);
    }
    QStringListModel model(titles);
    QListView view;
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.resize(280, 900 - 40);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % 20;
        bar->setValue(page * view.viewport()->height() / std::max(1, view.sizeHintForRow(0)));
        QPainter p(&frame);
        view.viewport()->render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PlainListViewScrollPage)->Unit(benchmark::kMillisecond);

// One pointer move of a squelch drag: the marker and its legend follow.
void BM_SquelchMove(benchmark::State& state) {
    auto b = bench();
    TransportBarView bar(*b->s);
    bar.resize(1280, 88);
    bar.show();
    QApplication::processEvents();
    auto* track = bar.findChild<QWidget*>(QStringLiteral("transport.squelch.track"));
    const int y = track->height() / 2;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(track->width() / 2.0, y),
                      track->mapToGlobal(QPointF(track->width() / 2.0, y)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(track, &press);
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % std::max(1, track->width());
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), track->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(track, &move);
    }
}
BENCHMARK(BM_SquelchMove)->Unit(benchmark::kMicrosecond);

// The whole bar drawn at 1280 x 88.
void BM_TransportBarRepaint(benchmark::State& state) {
    auto b = bench();
    TransportBarView bar(*b->s);
    bar.resize(1280, 88);
    bar.show();
    QApplication::processEvents();
    QImage frame(bar.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        bar.render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_TransportBarRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
