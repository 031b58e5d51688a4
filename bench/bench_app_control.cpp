// The automation channel's costs, each beside a peer in the same run: a command line parsed against
// nlohmann's parse of the same bytes, a full view state encoded against the dump of the same tree,
// the slugs of 10,000 scan hits against slugging their names alone, an idle poll of commands.jsonl
// against a bare stat() of it, and the GUI thread's share of a snapshot (the grab) against a render
// of the same window.
#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlCommand.hpp"
#include "CorvaneClient/Control/ControlRecords.hpp"
#include "CorvaneClient/Readings/Sweep.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "OffscreenPlatform.hpp"
#include "Session/Logger.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/Theme.hpp"
#include "testing/control/CommandFile.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace corvane::app;

// Runs as a standalone Google Benchmark program: static registrations collect the benchmarks, and
// main runs them once a QApplication exists, which the two window benchmarks need. Inputs are
// built before the timed loops, so set-up stays out of the figures, and peers share a helper or
// constant so that both sides see equal data. The command line below feeds both parsers and is
// also the content of the file that is polled and statted. DoNotOptimize keeps the compiler from
// dropping work whose value is otherwise unused.
const std::string clickLine =
    R"({"id":12,"cmd":"click","identifier":"sidebar.hit.tower-2","button":"right","note":"from the driver"})";

void BM_ControlParseClick(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ControlCommand::parse(clickLine));
    }
}
BENCHMARK(BM_ControlParseClick);

void BM_NlohmannParseClick(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(clickLine));
    }
}
BENCHMARK(BM_NlohmannParseClick);

// Both view-state benchmarks start from this function, so a field added or lengthened here changes
// the work on both sides together.
ControlViewState fullState() {
    ControlViewState s;
    s.place = "radio";
    s.tunedHz = 146'520'000;
    s.mode = "NFM";
    s.bandwidthHz = 12500;
    s.channelID = "chan_01JH0000000000000000000000";
    s.captureID = "cap_01JH0000000000000000000000";
    s.band = "2 m";
    s.bookmark = "Calling";
    s.openRows = {"2m", "70cm"};
    s.filterQuery = "2m";
    s.inspectorShown = true;
    s.focused = "sidebar.filter";
    s.notices = {"The radio is busy"};
    s.heard = "Calling, 2 s ago";
    // Gives each list 20 strings; the hit suffixes run from 2 (i = 0) to 21 (i = 19).
    for (int i = 0; i < 20; ++i) {
        s.hits.push_back("sidebar.hit.tower-" + std::to_string(i + 2));
        s.entries.push_back("entry " + std::to_string(i));
        s.bookmarkRows.push_back("Bookmark " + std::to_string(i));
    }
    s.volume = 0.8;
    s.sink = "sink_01";
    s.window = ControlWindowSize{1360, 820, 900, 560};
    s.filterCaret = 2;
    s.alert = ControlAlert{"Move the radio?", "Two recordings would stop.", {"Cancel", "Move"}};
    // The tuned 146,520,000 Hz lies 20 kHz above 146,500,000, which is why the label carries a
    // right arrow. The arrow is not ASCII, so the output includes a character beyond plain bytes.
    s.view = ControlView(145'000'000, 147'000'000, 145'500'000, 146'500'000, "146.520 MHz \u2192");
    s.capture = ControlSpan{144'000'000, 148'000'000};
    s.assistant =
        ControlAssistant{{{"user", "tune to the calling channel", false}, {"assistant", "Tuned.", false}},
                         "idle",
                         false,
                         "",
                         false,
                         false,
                         {{"assistant.new", "New", true}},
                         std::nullopt,
                         std::nullopt};
    s.tooltip = "Mute";
    s.transport = ControlTransport{"146.520", "Squelch", false, "open"};
    s.tunedRows = 1;
    s.tunedRow = "2 m";
    s.sort = "Sorted by frequency";
    return s;
}

void BM_ControlEncodeViewState(benchmark::State& state) {
    const ControlViewState s = fullState();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppControl::encoded(s));
    }
}
BENCHMARK(BM_ControlEncodeViewState)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDumpViewState(benchmark::State& state) {
    // The tree is built once outside the loop, so the peer's figure covers writing the text alone
    // and not the building of the JSON nodes.
    const nlohmann::json tree = fullState().json();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.dump());
    }
}
BENCHMARK(BM_NlohmannDumpViewState)->Unit(benchmark::kMicrosecond);

std::vector<SweepHit> tenThousandHits() {
    std::vector<SweepHit> hits;
    for (int i = 0; i < 10'000; ++i) {
        SweepHit h;
        // 7919 shares no factor with 10,000, so i runs through each of the 10,000 slots once, out
        // of order: i = 1 gives slot 7919, 145,583,800 Hz, and i = 2 gives slot 5838, 145,167,600
        // Hz. The frequencies are therefore distinct, 200 Hz apart, up to 145,999,800. The largest
        // product, about 79 million, fits an int.
        h.hz = 144'000'000 + static_cast<uint64_t>((i * 7919) % 10'000) * 200;
        // Names 3,334 of the hits from only 40 names, so names repeat: i = 0, 120 and 240 are all
        // "Tower 0". The rest keep an unset name.
        if (i % 3 == 0) {
            h.name = "Tower " + std::to_string(i % 40);
        }
        hits.push_back(h);
    }
    return hits;
}

void BM_HitSlugs10000(benchmark::State& state) {
    const auto hits = tenThousandHits();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ViewIdentifier::hitSlugs(hits));
    }
}
BENCHMARK(BM_HitSlugs10000)->Unit(benchmark::kMillisecond);

void BM_NameSlugs10000(benchmark::State& state) {
    const auto hits = tenThousandHits();
    for (auto _ : state) {
        for (const SweepHit& h : hits) {
            // An unnamed hit slugs one fixed text here, so its own frequency is never formatted in
            // the peer's time.
            benchmark::DoNotOptimize(ViewIdentifier::slug(h.name ? *h.name : "145.500 MHz"));
        }
    }
}
BENCHMARK(BM_NameSlugs10000)->Unit(benchmark::kMillisecond);

// Discards messages, so no log output is mixed into the poll's time.
struct QuietLog : Logger {
    void log(std::string_view, std::string_view) override {}
};

std::filesystem::path commandFile() {
    // The static initializer runs once, so the poll and the stat measure the same file whichever
    // benchmark runs first.
    static const std::filesystem::path path = [] {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/corvane-bench-control-XXXXXX";
        const std::filesystem::path dir = ::mkdtemp(name);
        const auto file = dir / "commands.jsonl";
        // The temporary stream closes at the end of this statement, so the line is flushed to the
        // file before a benchmark opens it.
        std::ofstream(file) << clickLine << "\n";
        ::chmod(file.c_str(), 0600);
        return file;
    }();
    return path;
}

void BM_ControlIdlePoll(benchmark::State& state) {
    QuietLog log;
    CommandFile file(commandFile(), log);
    (void)file.poll(); // the one line there is
    // Nothing appends to the file during the loop, so the timed polls find no new line.
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.poll());
    }
}
BENCHMARK(BM_ControlIdlePoll)->Unit(benchmark::kMicrosecond);

void BM_StatCommandFile(benchmark::State& state) {
    const auto path = commandFile();
    struct stat info {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::stat(path.c_str(), &info));
    }
}
BENCHMARK(BM_StatCommandFile)->Unit(benchmark::kMicrosecond);

void BM_SnapshotGrab(benchmark::State& state) {
    testing::SessionHarness h;
    // The session belongs to the harness, which is declared before the window and so outlives it
    // on return.
    auto& s = h.open();
    MainWindow::setSplashPending(false);
    MainWindow w(s);
    w.resize(1360, 820);
    w.show();
    QApplication::processEvents();
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.grab().toImage());
    }
    state.counters["width"] = w.width();
    state.counters["height"] = w.height();
}
BENCHMARK(BM_SnapshotGrab)->Unit(benchmark::kMillisecond);

void BM_WindowRender(benchmark::State& state) {
    testing::SessionHarness h;
    auto& s = h.open();
    MainWindow::setSplashPending(false);
    MainWindow w(s);
    w.resize(1360, 820);
    w.show();
    QApplication::processEvents();
    // Allocated once, after the events have run, so it matches the window's settled size and its
    // allocation is not timed.
    QImage frame(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        w.render(&p);
        // Ends painting before the pixels are read and before the next pass opens another painter
        // on the same image.
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_WindowRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this has to come first.
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    corvane::app::Theme::applyTo(app);
    // QApplication has already removed the Qt options it recognises from argv, leaving the rest
    // for the benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
