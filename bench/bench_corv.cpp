// corv's start-up and text paths: the command tree with its help, widths, cuts and fitted tables.
#include "internal/cli/shell/Root.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/HelpText.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/ui/Style.hpp"
#include "internal/ui/Width.hpp"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

using namespace corvane::tools;

void BM_RootTreeAndHelp(benchmark::State& state) {
    for (auto _ : state) {
        std::ostringstream out, err;
        cli::App app;
        // The app keeps pointers to these two streams, so they are declared before it and outlive
        // it. All three are rebuilt in each pass, and that cost is part of the time.
        app.Stdout = &out;
        app.Stderr = &err;
        // Reports every variable as unset, so the caller's environment cannot reach the tree
        // through this hook.
        app.LookupEnv = [](const std::string&) { return std::optional<std::string>(); };
        auto root = cli::NewRootCommand(app);
        std::string text = cli::helpText(*root);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RootTreeAndHelp);

std::string colouredText(size_t n) {
    ui::Style st;
    st.color = true;
    st.profile = 1;
    std::string s;
    // Appends whole phrases, so the result can run past n by part of a phrase; n of 0 gives an
    // empty string.
    while (s.size() < n) {
        s += st.Label("frequency") + " 146.520 MHz " + st.Muted("(nfm)") + " ";
    }
    return s;
}

void BM_VisibleASCII(benchmark::State& state) {
    const std::string text(64 * 1024, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::Visible(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VisibleASCII);

void BM_VisibleColoured(benchmark::State& state) {
    const std::string text = colouredText(64 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::Visible(text));
    }
    // Counts the real length, which can exceed 64 KiB because the text ends on a whole phrase.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VisibleColoured);

void BM_TruncateAndPadCell(benchmark::State& state) {
    ui::Style st;
    st.unicode = true;
    // Trims the overshoot to exactly 200 bytes, which may split the last phrase.
    const std::string cell = colouredText(200).substr(0, 200);
    for (auto _ : state) {
        std::string cut = st.Truncate(cell, 40);
        benchmark::DoNotOptimize(st.Pad(cut, 60));
    }
}
BENCHMARK(BM_TruncateAndPadCell);

void BM_PrintColumns1000x8(benchmark::State& state) {
    ui::Style st;
    st.width = 120;
    std::vector<cli::column> cols;
    for (int c = 0; c < 8; ++c) {
        // Only column 7 passes 14; the last argument is 0 for columns 0 to 4, then 1, 2 and 3 for
        // columns 5, 6 and 7.
        cli::column col = cli::makeColumn("COL" + std::to_string(c), c == 7 ? 14 : 0, c >= 5 ? c - 4 : 0);
        for (int r = 0; r < 1000; ++r) {
            col.cells.push_back("cell " + std::to_string(r) +
                                (c == 7 ? " with a longer note to shrink" : ""));
        }
        cols.push_back(std::move(col));
    }
    for (auto _ : state) {
        // A fresh stream per pass keeps earlier tables from piling up, while the cells are built
        // once, outside the timing.
        std::ostringstream out;
        auto r = cli::printColumns(out, st, cols);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PrintColumns1000x8);

} // namespace

BENCHMARK_MAIN();
