// What every record of a kept decode job costs once its plug-in has written it: a three-clause
// predicate, the daemon's identity fields, the hub's fan-out to 16 subscribers and the writer, which
// flushes every 32 records (with its sidecar). Subscribers are drained as they go, so the queues
// stay short as they do behind live clients. Goal: at least 20,000 records a second on one core.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/RecordHub.hpp"
#include "CorvaneServer/Decoders/RecordPredicate.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordStream.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/ULID.hpp"
#include "corvane/v1/decode.pb.h"

namespace {

namespace v1 = corvane::v1;
using namespace corvane::server;
using namespace std::chrono_literals;

// The values are chosen to pass every clause of threeClauses(); a change that fails one ends the
// benchmark with an error.
v1::DecodeRecord aprsReport() {
    v1::DecodeRecord r;
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-9");
    r.set_kind("position");
    r.mutable_time()->set_capture_id("cap_01JEXAMPLE0000000000000000");
    r.mutable_time()->set_sample_index(48'000'000);
    r.mutable_position()->set_latitude(47.6205);
    r.mutable_position()->set_longitude(-122.3493);
    auto& f = *r.mutable_fields();
    f["comment"].set_text("Wind NW-10 kts, gusting to 25, mobile on I-5");
    f["speed_kmh"].set_number(88.5);
    f["course"].set_integer(174);
    f["path"].set_text("WIDE1-1,WIDE2-1");
    r.set_raw(std::string(72, '\x55'));
    return r;
}

v1::Predicate threeClauses() {
    v1::Predicate p;
    auto& station = *p.add_all()->mutable_field();
    station.set_field("device_id");
    station.set_op(v1::PRED_IN);
    station.add_values()->set_text("W1AW");
    // The matching station is listed second, after one that does not match.
    station.add_values()->set_text("N0CALL-9");
    auto& fast = *p.add_all()->mutable_field();
    fast.set_field("speed_kmh");
    fast.set_op(v1::PRED_GT);
    // The limit is an integer while the record's speed is the floating-point 88.5, so the
    // comparison crosses value types.
    fast.add_values()->set_integer(50);
    // The report lies about 4.3 km from this centre, well inside the 25 km radius.
    auto& near = *p.add_all()->mutable_geo();
    near.mutable_center()->set_latitude(47.6);
    near.mutable_center()->set_longitude(-122.3);
    near.set_radius_m(25'000);
    return p;
}

void BM_EmitRecord(benchmark::State& state) {
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("corv-emit-bench-" + corvane::engine::ULID().string())).string();
    {
        // The inner block destroys the subscribers, hub, writer and store before the directory
        // they work on is removed.
        RecordStore store(directory, 1ull << 40, 0);
        const corvane::engine::JobID job;
        v1::DecodeConfig config;
        config.set_decoder("aprs");
        config.set_keep(true);
        v1::DecoderManifest manifest;
        manifest.set_name("aprs");
        const auto writer = store.open(job, config, manifest, corvane::engine::CaptureID(), std::nullopt);
        RecordHub hub;
        std::vector<RecordStream> subscribers;
        // Even numbers follow this job and odd ones follow everything, eight of each. Every record
        // carries this job's id, so it concerns all sixteen.
        for (int i = 0; i < 16; ++i)
            subscribers.push_back(i % 2 == 0 ? hub.subscribe(RecordScope::job(job.string()), std::nullopt)
                                             : hub.subscribe(RecordScope::all(), std::nullopt));
        const v1::DecodeRecord heard = aprsReport();
        const v1::Predicate predicate = threeClauses();
        std::uint64_t seq = writer->count();
        for (auto _ : state) {
            // A fresh copy per round keeps the template free of identity fields; its cost is part
            // of the measured time.
            v1::DecodeRecord record = heard;
            if (!matches(record, predicate)) {
                state.SkipWithError("the predicate refused the record");
                break;
            }
            // The identity fields are set before publish and append, so the hub and the writer get
            // the same complete record. The first number is the writer's count plus one.
            record.set_seq(++seq);
            record.set_record_id("rec_" + corvane::engine::ULID().string());
            record.set_job_id(job.string());
            hub.publish(record);
            writer->append(record);
            // One take per subscriber follows each publish, so the queues do not grow with the
            // iteration count. The zero timeout keeps waiting out of the figure.
            for (auto& subscriber : subscribers)
                benchmark::DoNotOptimize(subscriber.next(0ms));
        }
        // Closing comes after the loop and is not timed; it is also reached when a refused record
        // breaks out.
        writer->close();
        // One item is one record, so the reported rate reads directly as records per second.
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_EmitRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
