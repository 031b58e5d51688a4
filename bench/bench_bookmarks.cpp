// The bookmark file and CHIRP import: a whole-file save with its fsync, and parsing an export.
#include "pkg/bookmarks/Store.hpp"
#include "pkg/chirp/Parse.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using namespace corvane::tools;

void BM_SaveBookmarks(benchmark::State& state) {
    char tmpl[] = "/tmp/corv-bench-bookmarks-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    auto store = bookmarks::Store::Open(std::string(tmpl) + "/bookmarks.json");
    const int64_t count = state.range(0);
    for (int64_t i = 0; i < count; ++i) {
        std::string name = "Channel ";
        name.append(std::to_string(i)).append(" <north>");
        bookmarks::Bookmark b{.ID = {},
                              .Name = std::move(name),
                              .Hz = 144000000 + static_cast<uint64_t>(i) * 12500,
                              .Mode = "NFM",
                              .BandwidthHz = 12500,
                              .UpdatedNs = 0,
                              .Tone = i % 2 == 0 ? "100.0" : "D023N",
                              .Note = "imported",
                              .Tags = {"radio", "club"},
                              .OffsetHz = -600000,
                              .Duplex = "-",
                              .Extra = {}};
        (void)store->Keep(std::move(b));
    }
    for (auto _ : state) {
        if (!store->Save().ok()) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_SaveBookmarks)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string chirpExport(int rows) {
    std::string text = "\xef\xbb\xbfLocation,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,"
                       "DtcsPolarity,RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,"
                       "RPT2CALL,DVCODE\r\n";
    const char* modes[] = {"FM", "NFM", "DV", "AM"};
    const char* tones[] = {"Tone,88.5,88.5,023,NN", "TSQL,88.5,100.0,023,NN", "DTCS,88.5,88.5,23,RN",
                           ",88.5,88.5,023,NN"};
    for (int i = 0; i < rows; ++i) {
        // Appended piece by piece: chained + on temporaries trips a false -Wrestrict in GCC 12.
        const std::string n = std::to_string(i);
        text.append(n).append(",\"Rptr ").append(n).append("\",").append(std::to_string(144.0 + i * 0.0125));
        text.append(i % 3 == 0 ? ",-,0.600000," : ",split,147.120000,").append(tones[i % 4]);
        text.append(",023,Tone->Tone,").append(modes[i % 4]).append(",5.00,,50W,\"club, north\",,,,\r\n");
    }
    return text;
}

void BM_ChirpParse(benchmark::State& state) {
    const std::string text = chirpExport(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(text);
        auto parsed = chirp::Parse(in);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ChirpParse)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
