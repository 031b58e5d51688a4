// The desktop app's daemon link: one event into the mirror state with the session's old/new
// compare, events through the mirror loop to the main queue, and a coalesced set().

#include "CorvaneClient/DaemonMirror.hpp"
#include "CorvaneClient/MirrorState.hpp"
#include "CorvaneClient/WriteCoalescer.hpp"
#include "FakeMirrorSource.hpp"
#include "ManualMainQueue.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;

// 20 devices, 100 channels on 4 captures, 500 jobs, 50 conversations of 200 turns.
v1::GetStateResponse bigSnapshot() {
    v1::GetStateResponse s;
    s.set_event_seq(1);
    for (int i = 0; i < 20; ++i) {
        s.add_devices()->set_device_id("dev_" + std::to_string(i));
    }
    for (int i = 0; i < 4; ++i) {
        auto* c = s.add_captures();
        c->set_capture_id("cap_" + std::to_string(i));
        c->set_center_hz(146'000'000);
        c->set_state(static_cast<v1::CaptureState>(1));
    }
    for (int i = 0; i < 100; ++i) {
        auto* c = s.add_channels();
        c->set_channel_id("chn_" + std::to_string(i));
        c->set_capture_id("cap_" + std::to_string(i % 4));
        c->set_squelch_db(std::nan(""));
        c->set_state(static_cast<v1::ChannelState>(1));
    }
    for (int i = 0; i < 500; ++i) {
        auto* j = s.add_jobs();
        j->set_job_id("job_" + std::to_string(i));
        j->set_state(v1::RUNNING);
    }
    for (int i = 0; i < 50; ++i) {
        auto* c = s.add_conversations();
        c->set_conversation_id("cnv_" + std::to_string(i));
        for (int t = 0; t < 200; ++t) {
            auto* turn = c->add_turns();
            turn->set_turn_id("t" + std::to_string(t));
            turn->set_text("a turn of the conversation, about as long as a short answer would be");
        }
    }
    return s;
}

void BM_ApplyAndCompare(benchmark::State& state) {
    corvane::app::MirrorState mirror(bigSnapshot());
    v1::Event e;
    e.mutable_caused_by()->set_client_id("cli_1");
    std::uint64_t seq = 1;
    for (auto _ : state) {
        corvane::app::MirrorState before = mirror;
        e.set_seq(++seq);
        auto* ch = e.mutable_channel();
        ch->set_channel_id("chn_" + std::to_string(seq % 100));
        ch->set_capture_id("cap_0");
        ch->set_offset_hz(static_cast<std::int64_t>(seq));
        ch->set_state(static_cast<v1::ChannelState>(1));
        mirror.apply(e);
        benchmark::DoNotOptimize(before == mirror);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyAndCompare)->Unit(benchmark::kMicrosecond);

void BM_EventsThroughTheMirror(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>();
        auto source = std::make_shared<corvane::app::testing::FakeMirrorSource>();
        v1::GetStateResponse snap;
        snap.set_event_seq(0);
        source->answerState(snap);
        corvane::app::testing::FakeMirrorSource::Stream stream;
        for (std::uint64_t i = 1; i <= n; ++i) {
            v1::Event e;
            e.set_seq(i);
            e.mutable_channel()->set_channel_id("chn_" + std::to_string(i % 100));
            e.mutable_channel()->set_state(static_cast<v1::ChannelState>(1));
            stream.events.push_back(e);
        }
        source->script(stream);
        auto mirror = corvane::app::DaemonMirror::make(source, queue, {500ms});
        mirror->run();
        const bool reached = queue->runUntil([&] { return mirror->state().seq == n; });
        mirror->cancel();
        if (!reached) {
            // Otherwise the figure is the wait's time limit, not the mirror's speed.
            state.SkipWithError(
                ("the mirror stopped at event " + std::to_string(mirror->state().seq)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
// The whole script is queued at once, so it stays within the hand-off's bound: more would drop the
// oldest and ask for a fresh snapshot, which this fake source has no answer for.
BENCHMARK(BM_EventsThroughTheMirror)->Arg(4000)->Unit(benchmark::kMillisecond);

// set() alone: a writer that waits its tick and sends into nothing.
void BM_Set(benchmark::State& state) {
    auto stream = [](const std::function<void(const corvane::app::WriteCoalescer::Send&)>& producer,
                     std::stop_token) {
        producer([](const v1::ParamWrite&) { return true; });
        return v1::WriteSummary();
    };
    auto coalescer = corvane::app::WriteCoalescer::make(16ms, stream);
    std::int64_t hz = 0;
    for (auto _ : state) {
        ++hz;
        benchmark::DoNotOptimize(coalescer->offsetHz(hz, "chn_" + std::to_string(hz & 7)));
    }
    coalescer->stop();
}
BENCHMARK(BM_Set);

} // namespace

BENCHMARK_MAIN();
