// A decode job's predicate, tested once for every record its plug-in writes: five clauses (an
// equality, a membership, an ordering, a word run and a circle) on an APRS position report that
// passes them all, so every clause is evaluated. Goal: BM_Matches under 1 us in Release.

#include <benchmark/benchmark.h>

#include <string>

#include "CorvaneServer/Decoders/RecordPredicate.hpp"
#include "corvane/v1/decode.pb.h"

namespace {

namespace v1 = corvane::v1;

// The values are paired with the clauses in fiveClauses(): changing the protocol, device, speed,
// comment or position here can fail a clause and stop the benchmark from running.
v1::DecodeRecord aprsReport() {
    v1::DecodeRecord r;
    r.set_record_id("rec_01JEXAMPLE0000000000000000");
    r.set_protocol("aprs");
    r.set_device_id("N0CALL-9");
    r.set_kind("position");
    r.set_job_id("job_01JEXAMPLE0000000000000000");
    r.set_seq(1234);
    r.mutable_position()->set_latitude(47.6205);
    r.mutable_position()->set_longitude(-122.3493);
    auto& f = *r.mutable_fields();
    f["comment"].set_text("Wind NW-10 kts, gusting to 25, mobile on I-5");
    f["symbol"].set_text("/>");
    f["speed_kmh"].set_number(88.5);
    f["course"].set_integer(174);
    f["messaging"].set_flag(false);
    f["path"].set_text("WIDE1-1,WIDE2-1");
    f["destination"].set_text("APRS");
    r.set_raw(std::string(72, '\x55'));
    return r;
}

v1::Predicate fiveClauses() {
    v1::Predicate p;
    {
        auto& t = *p.add_all()->mutable_field();
        t.set_field("protocol");
        t.set_op(v1::PRED_EQ);
        // The record holds "aprs" in lower case, so this clause passes only if the comparison
        // ignores case.
        t.add_values()->set_text("APRS");
    }
    {
        auto& t = *p.add_all()->mutable_field();
        t.set_field("device_id");
        t.set_op(v1::PRED_IN);
        t.add_values()->set_text("W1AW");
        t.add_values()->set_text("K7ABC-7");
        // The record's own value comes last, so a scan in list order compares two other call signs
        // before it matches.
        t.add_values()->set_text("N0CALL-9");
    }
    {
        auto& t = *p.add_all()->mutable_field();
        t.set_field("speed_kmh");
        t.set_op(v1::PRED_GT);
        // The bound is text while speed_kmh holds the number 88.5, so the clause has to compare
        // across the two types.
        t.add_values()->set_text("50");
    }
    {
        auto& t = *p.add_all()->mutable_field();
        t.set_field("comment");
        t.set_op(v1::PRED_CONTAINS);
        t.add_values()->set_text("gusting to 25");
    }
    {
        auto& g = *p.add_all()->mutable_geo();
        g.mutable_center()->set_latitude(47.6);
        g.mutable_center()->set_longitude(-122.3);
        // The report lies 0.0205 degrees north and 0.0493 degrees west of the centre, about 2.3 km
        // and 3.7 km, so roughly 4.3 km away and well inside 25 km.
        g.set_radius_m(25'000);
    }
    return p;
}

void BM_Matches(benchmark::State& state) {
    const v1::DecodeRecord record = aprsReport();
    const v1::Predicate predicate = fiveClauses();
    // Checked once before timing, because a record that failed a clause could let the evaluation
    // stop early and the loop would then time less work than five clauses.
    if (!corvane::server::matches(record, predicate)) {
        state.SkipWithError("the report should pass every clause");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::server::matches(record, predicate));
    }
}
BENCHMARK(BM_Matches);

} // namespace

BENCHMARK_MAIN();
