// The app's plain-value models: the median of a 2048-bin row by selection against a full sort, the
// per-row folds, the bookmark store's load and save of a large file against jq reading the same file,
// and the band-plan lookups on the staged bands.json.
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "common/DataFile.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;

// Times small value models on inputs prepared before each timed loop, with a plain sort and a jq
// run as yardsticks for two of them. The spectrum benchmarks use one row drawn from a fixed seed,
// so they fold the same numbers on each run. The bookmark benchmarks share one file on disk, made
// on first use and removed at exit, and the plan benchmarks share one decoded band list.
std::vector<float> noiseRow() {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(-100, 3);
    std::vector<float> row(2048);
    for (float& v : row) {
        v = noise(random);
    }
    row[700] = -40;
    row[1400] = -55;
    return row;
}

void BM_MedianDB(benchmark::State& state) {
    const auto row = noiseRow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SpectrumFold::medianDB(row));
    }
}
BENCHMARK(BM_MedianDB)->Unit(benchmark::kMicrosecond);

// The yardstick the selection is held to: sorting a copy.
void BM_MedianBySort(benchmark::State& state) {
    const auto row = noiseRow();
    for (auto _ : state) {
        // The copy belongs inside the timed loop because the sort works in place: from the second
        // iteration on, a shared row would already be in order.
        std::vector<float> copy = row;
        std::sort(copy.begin(), copy.end());
        // With 2048 values this is index 1024, the upper of the two middle ones.
        benchmark::DoNotOptimize(copy[copy.size() / 2]);
    }
}
BENCHMARK(BM_MedianBySort)->Unit(benchmark::kMicrosecond);

// What the spectrum feed does per capture row.
void BM_RowFolds(benchmark::State& state) {
    const auto row = noiseRow();
    MaxHold hold;
    HeldFloor floor;
    uint64_t sample = 0;
    for (auto _ : state) {
        hold.fold(row);
        benchmark::DoNotOptimize(SpectrumFold::loudestBins(row, 145000000, 2048000, 8, -80));
        // The position grows before the call, so the first fold sees 204800, and each step is a
        // tenth of the 2048000 passed beside it.
        benchmark::DoNotOptimize(floor.fold(-100, sample += 204800, 2048000));
    }
}
BENCHMARK(BM_RowFolds)->Unit(benchmark::kMicrosecond);

struct BookmarkFile {
    std::string dir;
    std::string path;
    BookmarkFile() {
        char tmpl[] = "/tmp/app-bench-bookmarks-XXXXXX";
        dir = mkdtemp(tmpl) != nullptr ? tmpl : "";
        path = dir + "/bookmarks.json";
        BookmarkStore store(path);
        store.load();
        for (int i = 0; i < 10000; ++i) {
            const auto b = store.add("Channel " + std::to_string(i) + " <north>",
                                     144000000 + static_cast<uint64_t>(i) * 12500, corvane::v1::NFM, 12500);
            store.edit(b.ID, i % 2 == 0 ? "100.0" : "D023N", "imported", {"radio", "club"}, "-", -600000);
        }
        store.save();
    }
    ~BookmarkFile() { std::filesystem::remove_all(dir); }
};

// The static is built on the first call and lives until exit, so the library can enter a benchmark
// several times without making the 10,000 bookmarks again.
const BookmarkFile& bookmarkFile() {
    static const BookmarkFile file;
    return file;
}

void BM_BookmarkLoad(benchmark::State& state) {
    BookmarkStore store(bookmarkFile().path);
    for (auto _ : state) {
        store.load();
        benchmark::DoNotOptimize(store.bookmarks().size());
    }
    // This count has to match the loop in BookmarkFile's constructor, or the reported items per
    // second are off.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BookmarkLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BookmarkSave(benchmark::State& state) {
    BookmarkStore store(bookmarkFile().path);
    store.load();
    for (auto _ : state) {
        store.save();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BookmarkSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: jq reading and pretty-printing the same file, sorted.
void BM_BookmarkJq(benchmark::State& state) {
    const std::string command = "jq -S . '" + bookmarkFile().path + "' > /dev/null";
    for (auto _ : state) {
        // The shell also returns non-zero when it finds no jq. After SkipWithError the loop has to
        // be left by hand.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("jq failed");
            break;
        }
    }
}
// jq runs in a child process whose CPU time is not charged to this one, so wall-clock time is what
// makes it comparable with load and save.
BENCHMARK(BM_BookmarkJq)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<Band>& stagedPlan() {
    static const std::vector<Band> plan = [] {
        // A file that does not exist gives an empty plan, not an error.
        const auto text = corvane::common::readFileIfExists(CORVANE_STAGED_BANDS);
        return text ? Bands::decode(*text) : std::vector<Band>{};
    }();
    return plan;
}

void BM_PlansChannel(benchmark::State& state) {
    const auto& plan = stagedPlan();
    uint64_t hz = 446006250;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plans::channel(hz, plan));
        // The lookup moves 125 Hz each time, so a million iterations climb 125 MHz and the average
        // covers frequencies far from the starting one.
        hz += 125;
    }
}
BENCHMARK(BM_PlansChannel);

void BM_PlansRowLabel(benchmark::State& state) {
    const auto& plan = stagedPlan();
    uint64_t hz = 156800000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plans::rowLabel(hz, plan));
        hz += 125;
    }
}
BENCHMARK(BM_PlansRowLabel);

void BM_PlansTicks(benchmark::State& state) {
    const auto& plan = stagedPlan();
    const Band* band = Bands::band(446006250, plan);
    // Without a band there is nothing to dereference in the loop below, so the benchmark ends here
    // with an error.
    if (band == nullptr) {
        state.SkipWithError("the staged plan has no band at 446.00625 MHz");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Plans::ticks(*band, plan));
    }
}
BENCHMARK(BM_PlansTicks);

} // namespace

BENCHMARK_MAIN();
