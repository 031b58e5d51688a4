// The library views' costs on one core, offscreen, each beside a peer in the same run:
// - a page-model rebuild of a channel of 10,000 parts over 300 days, a fifth with speech lines,
//   beside the models' groups and day rows alone;
// - a playback position tick through the session and the views, beside the same tick with no views;
// - a paint of the page's 1280 x 800 viewport, beside a plain fill of it;
// - a scroll of one viewport through the 10,000 rows, beside the paint of a still viewport;
// - a keystroke's filter and repaint of a sidebar of 10,000 channels, beside the channel match alone.
#include "Library/LibraryBody.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/PageDelegate.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "LibraryFixture.hpp"
#include "OffscreenPlatform.hpp"
#include "Theme/Theme.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

namespace {

using namespace corvane::app;
using namespace std::chrono_literals;
namespace v1 = corvane::v1;
namespace fx = corvane::app::testing;

// 300 days of one channel, 34 parts a day (10,200 parts), a fifth of them with a line of speech.
void bigChannel(fx::LibraryFixture& f, bool speech) {
    std::vector<fx::FixtureRecording> recordings;
    std::map<std::string, std::vector<SpeechLine>> lines;
    for (int day = 0; day < 300; ++day) {
        std::vector<fx::FixturePart> parts;
        for (int i = 0; i < 34; ++i) {
            parts.emplace_back(i * 60.0, 12.0);
        }
        const std::string id = "job_" + std::to_string(day);
        recordings.push_back(fx::fixtureRecording(id, 446'162'500, f.now() - 24h * day - 2h, parts));
        if (speech) {
            for (int i = 0; i < 34; i += 5) {
                SpeechLine l;
                l.jobID = "tr_1";
                l.recordID = id + "/" + std::to_string(i + 1);
                l.recordingID = id;
                l.part = i + 1;
                l.partURI = "corv://recordings/" + id + "/" + std::to_string(i + 1);
                l.over = 1;
                l.text = "unit four to base, at the gate in ten";
                lines[id].push_back(l);
            }
        }
    }
    f.add(recordings);
    f.s->setSpeechLines(lines);
    // Every earlier day open, so the model holds every row.
    std::set<std::string> opened;
    for (const RecordingSummary& r : f.s->fields().recordings) {
        opened.insert(Recordings::format(*r.startedAt, DatePattern::isoDate, f.s->calendar()));
    }
    f.s->store(Field::openedDays, f.s->f_.openedDays, opened);
    f.s->setSelectedRecordingChannel("446162500");
}

// Out of line, as the tick below, so a profiler tells it from the page's first build.
[[gnu::noinline]] void rebuildOnce(RecordingsPage& page) { page.rebuild(); }

void BM_PageRebuild(benchmark::State& state) {
    fx::LibraryFixture f;
    bigChannel(f, true);
    f.show(QSize(1360 + 236 + 313, 889));
    RecordingsPage& page = *f.body->page();
    for (auto _ : state) {
        rebuildOnce(page);
    }
    state.counters["items"] = double(page.model().items().size());
}
BENCHMARK(BM_PageRebuild)->Unit(benchmark::kMillisecond);

// Peer: the groups and day rows the model is built from, alone.
void BM_PageRebuildPeerDayRows(benchmark::State& state) {
    fx::LibraryFixture f;
    bigChannel(f, true);
    f.h.settle();
    const auto channel = f.s->selectedChannel();
    for (auto _ : state) {
        const std::vector<v1::Job> jobs;
        auto days = Recordings::dayRows(Recordings::groups(channel->recordings, f.s->fields().manifests, jobs),
                                        f.s->wallNow(), f.s->calendar());
        benchmark::DoNotOptimize(days);
    }
}
BENCHMARK(BM_PageRebuildPeerDayRows)->Unit(benchmark::kMillisecond);

// One position tick: the mirror's playback moves on, the session flushes and the views repaint.
// Kept out of line so a profiler can count the ticks and their cost alone.
[[gnu::noinline]] void positionTick(fx::LibraryFixture& f, uint64_t position) {
    MirrorState m = f.s->fields().state;
    v1::Playback p;
    p.set_playback_id("pb_1");
    p.set_sample_rate(48'000);
    p.set_samples(576'000);
    p.set_position(position);
    m.playbacks = SharedList<v1::Playback>();
    m.playbacks.push_back(p);
    f.s->store(Field::state, f.s->f_.state, m);
    f.h.settle();
    QApplication::processEvents();
}

void tick(benchmark::State& state, bool views) {
    fx::LibraryFixture f;
    bigChannel(f, false);
    PartPlayback playing;
    playing.playbackID = "pb_1";
    playing.playingURI = "corv://recordings/job_0/1";
    f.s->store(Field::partPlayback, f.s->f_.partPlayback, playing);
    if (views) {
        f.show(QSize(1360 + 236 + 313, 889));
    } else {
        f.h.settle();
    }
    uint64_t position = 0;
    int paintsBefore = views ? f.body->page()->list()->delegate().paints : 0;
    for (auto _ : state) {
        positionTick(f, position += 12'000);
    }
    if (views) {
        state.counters["row paints a tick"] =
            double(f.body->page()->list()->delegate().paints - paintsBefore) / double(state.iterations());
    }
}
void BM_PositionTick(benchmark::State& state) { tick(state, true); }
void BM_PositionTickPeerNoViews(benchmark::State& state) { tick(state, false); }
BENCHMARK(BM_PositionTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionTickPeerNoViews)->Unit(benchmark::kMicrosecond);

// The page's viewport painted into an image of 1280 x 800.
void paintViewport(benchmark::State& state, bool scroll) {
    fx::LibraryFixture f;
    bigChannel(f, true);
    f.show(QSize(236 + 1 + 1280 + 48 + 313, 800 + 57 + 89));
    PageView& view = *f.body->page()->list();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        if (scroll) {
            const int next = bar->value() + view.viewport()->height();
            bar->setValue(next > bar->maximum() ? 0 : next);
        }
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = view.viewport()->width();
    state.counters["height"] = view.viewport()->height();
}
void BM_PageViewportPaint(benchmark::State& state) { paintViewport(state, false); }
void BM_PageScrollStep(benchmark::State& state) { paintViewport(state, true); }
BENCHMARK(BM_PageViewportPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageScrollStep)->Unit(benchmark::kMillisecond);

// Peer: a plain fill of the same image.
void BM_PageViewportPeerFill(benchmark::State& state) {
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Theme::ground());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PageViewportPeerFill)->Unit(benchmark::kMillisecond);

std::vector<fx::FixtureRecording> tenThousandChannels(fx::LibraryFixture& f) {
    std::vector<fx::FixtureRecording> out;
    for (int i = 0; i < 10'000; ++i) {
        out.push_back(fx::fixtureRecording("job_" + std::to_string(i), 400'000'000 + uint64_t(i) * 12'500,
                                                f.now() - std::chrono::minutes(i), {{0, 5}}));
    }
    return out;
}

// One keystroke into the search: the query alternates so every step filters afresh.
void BM_SidebarKeystroke(benchmark::State& state) {
    fx::LibraryFixture f;
    f.add(tenThousandChannels(f));
    f.show(QSize(1360, 731));
    bool odd = false;
    for (auto _ : state) {
        f.s->setRecordingsQuery((odd = !odd) ? "446.1" : "446.12");
        f.h.settle();
        QApplication::processEvents();
    }
    state.counters["shown"] = double(f.body->sidebar()->shownChannels().size());
}
BENCHMARK(BM_SidebarKeystroke)->Unit(benchmark::kMillisecond);

// Peer: the channels' match of the same query alone.
void BM_SidebarKeystrokePeerMatch(benchmark::State& state) {
    fx::LibraryFixture f;
    f.add(tenThousandChannels(f));
    f.h.settle();
    const auto channels = f.s->recordingChannels();
    bool odd = false;
    for (auto _ : state) {
        const std::string query = (odd = !odd) ? "446.1" : "446.12";
        size_t n = 0;
        for (const RecordingChannel& c : channels) {
            n += c.matches(query, f.s->wallNow(), f.s->calendar());
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_SidebarKeystrokePeerMatch)->Unit(benchmark::kMillisecond);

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
