// A CHIRP export of 5,000 memories: parsing the text, and applying the rows to an empty store and
// again to the store they filled (every row an update).
#include "CorvaneClient/Plan/CHIRP.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace corvane::app;

// Both arms of the `i % 3` choice fill the same four columns, Duplex to rToneFreq, so rows stay
// aligned with the header. Row 0 is 144.000000 with "-" and 0.600000; row 1 is 144.012500 with an
// empty duplex and tone. The quoted comment holds a comma, so splitting on commas alone would
// break a row.
std::string exportText(int memories) {
    std::string text = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
                       "CrossMode,Mode,TStep,Skip,Power,Comment\r\n";
    const char* modes[] = {"FM", "NFM", "AM", "DV"};
    for (int i = 0; i < memories; ++i) {
        text += std::to_string(i) + ",Memory " + std::to_string(i) + "," +
                fixedText(144.0 + 0.0125 * i, 6) + (i % 3 == 0 ? ",-,0.600000,Tone,88.5" : ",,0.000000,,88.5") +
                ",88.5,023,NN,Tone->Tone," + modes[i % 4] + ",12.50,,50W,\"note, " + std::to_string(i) + "\"\r\n";
    }
    return text;
}

void BM_CHIRPParse(benchmark::State& state) {
    // Built before the loop, so only the parse is timed.
    const std::string text = exportText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CHIRP::parse(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CHIRPParse)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CHIRPApply(benchmark::State& state) {
    const CHIRP::Parsed parsed = CHIRP::parse(exportText(static_cast<int>(state.range(0))));
    const std::string path = std::filesystem::temp_directory_path() / ("bench-chirp-" + std::to_string(getpid()));
    // The second argument picks the starting store: 0 as loaded, 1 a copy of `filled`.
    const bool again = state.range(1) != 0;
    BookmarkStore filled(path + "/bookmarks.json");
    filled.load();
    CHIRP::apply(parsed.rows, filled, "bench");
    for (auto _ : state) {
        // Store setup stays off the clock. Each pass gets its own store object, so rows applied in
        // one pass aren't already in memory for the next.
        state.PauseTiming();
        BookmarkStore store(path + "/bookmarks.json");
        store.load();
        if (again) {
            // Assigning from a const-like master copy, filled once above, starts each update pass
            // from the same contents.
            store = filled;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(CHIRP::apply(parsed.rows, store, "bench"));
    }
}
BENCHMARK(BM_CHIRPApply)->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
