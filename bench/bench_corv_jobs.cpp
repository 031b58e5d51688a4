// corv's background-work printers: the track picture of 1000 stations, the monitor's fold of
// detections into 500 carriers, and the record table of 1000 records.
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "internal/cli/work/MonitorCarriers.hpp"
#include "internal/cli/work/TrackCommand.hpp"
#include "pkg/records/Table.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;
namespace v1 = corvane::v1;
namespace records = corvane::tools::records;

// Times three printers on synthetic data: the track picture, the monitor's fold and the record
// table. The track and table cases take their records from position(), so they work on the same
// 1000 stations. The table and the record printer are given this fixed time instead of the system
// clock, so ages do not shift between runs.
const corvane::tools::WallTime kNow = corvane::tools::WallTime(std::chrono::seconds(1'800'000'000));

ui::Style truecolor(int width) {
    ui::Style s;
    s.color = true;
    s.profile = 3;
    s.unicode = true;
    s.width = width;
    return s;
}

v1::DecodeRecord position(int i) {
    v1::DecodeRecord r;
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-" + std::to_string(i));
    r.set_kind("position");
    // Each station lies a thousandth of a degree north and west of the one before, so number 999
    // is at 52.499, -1.124 and no two share a spot.
    r.mutable_position()->set_latitude(51.5 + i * 1e-3);
    r.mutable_position()->set_longitude(-0.125 - i * 1e-3);
    (*r.mutable_fields())["comment"].set_text("on the road, 12.6 V");
    r.mutable_time()->set_sample_index(static_cast<uint64_t>(i) * 960'000);
    return r;
}

void BM_RenderTrack1000(benchmark::State& state) {
    records::Table table;
    // Set before the first Apply, so any time the table reads while filling is kNow too.
    table.Now = [] { return kNow; };
    for (int i = 0; i < 1000; ++i) {
        table.Apply(position(i));
    }
    cli::App app;
    app.Style = truecolor(120);
    // Answers yes whatever the real output is, so a redirected run still takes the terminal path.
    app.IsTTY = [] { return true; };
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli::renderTrack(app, table, std::chrono::minutes(30)));
    }
}
BENCHMARK(BM_RenderTrack1000)->Unit(benchmark::kMillisecond);

void BM_MonitorFold500Carriers(benchmark::State& state) {
    // 5000 detections over 500 identifiers make ten rounds, so a carrier is met once as new and
    // nine times as known.
    std::vector<v1::Detection> feed(5000);
    for (size_t i = 0; i < feed.size(); ++i) {
        v1::Detection& d = feed[i];
        d.set_detection_id("det_" + std::to_string(i % 500));
        // Carriers are 12.5 kHz apart and wobble by at most 600 Hz, so neighbours never cross.
        // Detection 501 is carrier 1 with a wobble of 400 Hz: 446012900.
        d.set_center_hz(446'000'000 + (i % 500) * 12'500 + (i % 7) * 100);
        d.set_bandwidth_hz(12'500);
        d.set_snr_db(10 + static_cast<double>(i % 30));
        // Looks equal the round, 0 to 9, and looks possible are one more, so the first never
        // exceeds the second.
        d.set_looks(static_cast<uint32_t>(i / 500));
        d.set_looks_possible(static_cast<uint32_t>(i / 500 + 1));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new log on each pass, or later passes would find all the carriers already there.
        cli::MonitorLog log;
        state.ResumeTiming();
        double now = 0;
        for (const auto& d : feed) {
            log.fold(d, now);
            now += 1e-3;
        }
        benchmark::DoNotOptimize(log.ids.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_MonitorFold500Carriers)->Unit(benchmark::kMillisecond);

void BM_PrintRecordTable1000(benchmark::State& state) {
    v1::RecordPage page;
    for (int i = 0; i < 1000; ++i) {
        *page.add_records() = position(i);
    }
    std::ostringstream out;
    cli::App app;
    app.Stdout = &out;
    app.Style = truecolor(120);
    app.IsTTY = [] { return true; };
    for (auto _ : state) {
        // Empties the stream so that each pass holds one table.
        out.str("");
        cli::printRecordTable(app, &page, kNow);
        // str() copies the whole text, and that copy is part of the measured time.
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_PrintRecordTable1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
