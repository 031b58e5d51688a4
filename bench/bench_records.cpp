// The record package over APRS-like records: registry and table folds, one summary, Expire over a
// full table, and devices-seen's fold and render of one 1000-record page.
#include "internal/cli/inspect/DevicesSeenCommand.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "pkg/records/Registry.hpp"
#include "pkg/records/Summary.hpp"
#include "pkg/records/Table.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using namespace corvane::tools;

// Device ids repeat with i % stations, so 1000 records over 50 stations give each station 20
// records, and over 200 stations 5. stations must be above zero because of the modulo.
v1::RecordPage aprsPage(int records, int stations) {
    v1::RecordPage page;
    // The one anchor and every record carry the same capture id, which ties the records' sample
    // indexes to this host time and rate.
    auto* a = page.add_anchors();
    a->mutable_anchor()->set_capture_id("cap_01JAAAAAAAAAAAAAAAAAAAAAAA");
    a->mutable_anchor()->set_host_time_ns(1'700'000'000'000'000'000);
    a->mutable_anchor()->set_sample_rate(2'400'000);
    for (int i = 0; i < records; ++i) {
        auto* r = page.add_records();
        r->set_record_id("rec_" + std::to_string(i));
        r->set_protocol("aprs");
        r->set_device_id("N0CALL-" + std::to_string(i % stations));
        r->set_kind("position");
        r->mutable_time()->set_capture_id("cap_01JAAAAAAAAAAAAAAAAAAAAAAA");
        // Records run newest first, one second apart at the anchor's rate: of 1000, the first sits
        // at sample 2,400,000,000 and the last at 2,400,000. The cast comes before the
        // multiplication because the first of these is too large for a signed 32-bit int.
        r->mutable_time()->set_sample_index(static_cast<uint64_t>(records - i) * 2'400'000);
        r->mutable_position()->set_latitude(51.5);
        r->mutable_position()->set_longitude(-0.125);
        (*r->mutable_fields())["symbol"].set_text("/>");
        (*r->mutable_fields())["course_deg"].set_number(90);
        (*r->mutable_fields())["speed_kmh"].set_number(20);
        (*r->mutable_fields())["comment"].set_text("demo tracker");
        r->set_raw("N0CALL-9>APZCRV,WIDE1-1:!5130.00N/00007.50W>090/011demo tracker");
    }
    return page;
}

void BM_RegistryApplyRows(benchmark::State& state) {
    const v1::RecordPage page = aprsPage(1000, 50);
    for (auto _ : state) {
        // A new registry for each iteration makes every fold start empty; its construction and
        // destruction are part of the measured time.
        records::Registry reg;
        for (const auto& a : page.anchors()) {
            reg.Anchor(a);
        }
        for (const auto& r : page.records()) {
            reg.Apply(r);
        }
        benchmark::DoNotOptimize(reg.Rows());
    }
    state.SetItemsProcessed(state.iterations() * page.records_size());
}
BENCHMARK(BM_RegistryApplyRows);

void BM_TableApply(benchmark::State& state) {
    const v1::RecordPage page = aprsPage(1000, 50);
    // The table outlives the iterations, so the first pass adds the 50 stations and later passes
    // apply the same records to stations it already holds.
    records::Table table;
    for (const auto& a : page.anchors()) {
        table.Anchor(a);
    }
    for (auto _ : state) {
        for (const auto& r : page.records()) {
            benchmark::DoNotOptimize(table.Apply(r));
        }
    }
    state.SetItemsProcessed(state.iterations() * page.records_size());
}
BENCHMARK(BM_TableApply);

void BM_SummaryPosition(benchmark::State& state) {
    const v1::RecordPage page = aprsPage(1, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(records::Summary(page.records(0)));
    }
}
BENCHMARK(BM_SummaryPosition);

void BM_ExpireFullTable(benchmark::State& state) {
    using namespace std::chrono_literals;
    WallTime clock{};
    records::Table table;
    // The lambda refers to clock, so assigning clock below moves the table's time. clock is
    // declared first and therefore outlives the table.
    table.Now = [&clock] { return clock; };
    v1::DecodeRecord r;
    r.set_kind("status");
    for (int e = 0; e < 10'000; ++e) {
        r.set_device_id("STATION-" + std::to_string(e));
        for (size_t h = 0; h < records::kHeardLimit; ++h) {
            // Hearings are one second apart, and each new station starts again at second 0, so all
            // stations end up with the same times.
            clock = WallTime(std::chrono::seconds(static_cast<int64_t>(h)));
            table.Apply(r);
        }
    }
    std::optional<records::Table> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.reset(); // the last copy goes while the clock is stopped: only Expire is timed
        // Expire changes the table it runs on, so each iteration needs an untrimmed copy; a second
        // run on the same table would find the old hearings already gone.
        copy.emplace(table);
        state.ResumeTiming();
        // Keeps every entity and trims each to its last half.
        benchmark::DoNotOptimize(copy->Expire(WallTime(std::chrono::seconds(1023)), 512s));
    }
}
// The count is fixed because the library otherwise adds iterations until the timed part is long
// enough, and each one also costs an untimed copy of the whole table.
BENCHMARK(BM_ExpireFullTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DevicesSeenFoldAndRender(benchmark::State& state) {
    const v1::RecordPage page = aprsPage(1000, 200);
    std::ostringstream out;
    cli::App app;
    app.Stdout = &out;
    app.IsTTY = [] { return false; };
    // This is 2000 s after the anchor and 1000 s after the newest record, so the 200 stations were
    // last heard between 1000 and 1199 s ago.
    const WallTime now = WallTime(std::chrono::seconds(1'700'002'000));
    for (auto _ : state) {
        // Without this the stream would keep the tables of all earlier iterations and grow
        // throughout the run.
        out.str("");
        records::Registry reg;
        for (const auto& a : page.anchors()) {
            reg.Anchor(a);
        }
        for (const auto& r : page.records()) {
            reg.Apply(r);
        }
        benchmark::DoNotOptimize(cli::printDevicesTable(app, reg.Rows(), {}, now, false));
    }
}
BENCHMARK(BM_DevicesSeenFoldAndRender)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
