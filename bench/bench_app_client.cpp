// The desktop app's daemon link: one event into the mirror state with the session's old/new
// compare, events through the mirror loop to the main queue, a coalesced set() and its per-call
// spread, and against corvaned: the FFT rows of the app's path beside corv's on the same capture,
// events at 1,000 a second through the mirror, and set-to-applied beside the daemon's own figure.

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "DaemonProcess.hpp"
#include "FakeMirrorSource.hpp"
#include "ManualMainQueue.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Subscription.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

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

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Each set() timed on its own: the spread a main thread sees, with the writer draining a batch of
// `keys` writes every tick beside it (one key: nothing to drain beyond the newest).
void BM_SetSpread(benchmark::State& state) {
    const auto keys = static_cast<std::int64_t>(state.range(0));
    auto stream = [](const std::function<void(const corvane::app::WriteCoalescer::Send&)>& producer,
                     std::stop_token) {
        producer([](const v1::ParamWrite&) { return true; });
        return v1::WriteSummary();
    };
    auto coalescer = corvane::app::WriteCoalescer::make(16ms, stream);
    std::vector<std::string> targets;
    for (std::int64_t k = 0; k < keys; ++k) {
        targets.push_back("chn_" + std::to_string(k));
    }
    std::vector<double> ns;
    ns.reserve(1'000'000);
    std::int64_t hz = 0;
    for (auto _ : state) {
        const auto& target = targets[static_cast<std::size_t>(hz % keys)];
        ++hz;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(coalescer->offsetHz(hz, target));
        const auto took = std::chrono::steady_clock::now() - start;
        if (ns.size() < ns.capacity()) {
            ns.push_back(std::chrono::duration<double, std::nano>(took).count());
        }
    }
    coalescer->stop();
    state.counters["p50_ns"] = percentile(ns, 0.50);
    state.counters["p99_ns"] = percentile(ns, 0.99);
}
BENCHMARK(BM_SetSpread)->Arg(1)->Arg(1000);

// corvaned with a looping quiet recording on one capture, reached through the app's connection.
class QuietDaemon {
public:
    // Empty, with the reason given to the benchmark, when the daemon or its capture cannot be had.
    static std::unique_ptr<QuietDaemon> start(benchmark::State& state) {
        const auto program = corvane::tools::testing::DaemonProcess::program();
        if (!program) {
            state.SkipWithError("no corvaned in the build tree");
            return nullptr;
        }
        auto made = std::unique_ptr<QuietDaemon>(new QuietDaemon(*program));
        v1::AttachFileDeviceRequest attach;
        attach.set_path(made->daemon.writeCf32("quiet", 240000, 446'000'000, 2.0));
        attach.set_loop(true);
        v1::DeviceDescriptor device;
        if (!made->control(&v1::Control::Stub::AttachFileDevice, attach, device)) {
            state.SkipWithError("AttachFileDevice failed");
            return nullptr;
        }
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(446'000'000);
        if (!made->control(&v1::Control::Stub::CreateCapture, create, made->capture)) {
            state.SkipWithError("CreateCapture failed");
            return nullptr;
        }
        return made;
    }

    template <class Call, class Request, class Response>
    bool control(Call call, const Request& request, Response& response) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        return (conn->control().*call)(&context, request, &response).ok();
    }

    // NFM channels on the capture; empty when one could not be made.
    std::vector<std::string> channels(std::size_t count, benchmark::State& state) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i) {
            v1::CreateChannelRequest request;
            request.set_capture_id(capture.capture_id());
            request.set_mode(v1::NFM);
            request.set_persistent(true);
            v1::Channel made;
            if (!control(&v1::Control::Stub::CreateChannel, request, made)) {
                state.SkipWithError("CreateChannel failed");
                return {};
            }
            ids.push_back(made.channel_id());
        }
        return ids;
    }

    corvane::tools::testing::DaemonProcess daemon;
    std::shared_ptr<corvane::app::DaemonConnection> conn;
    v1::Capture capture;

private:
    explicit QuietDaemon(const std::string& program)
        : daemon(program, {"--log-level", "warning"}),
          conn(corvane::app::DaemonConnection::open(daemon.socketPath(),
                                                    corvane::app::ClientIdentity::app())) {}
};

// `count` calls of fn(i), the i-th at start + i / perSecond.
template <class Fn> void paced(std::int64_t perSecond, std::int64_t count, Fn fn) {
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / perSecond);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + interval * i);
        fn(i);
    }
}

// The same capture's spectrum (2048 bins, 30 rows a second, DB_U8) through the app's path (row
// stream, then a hop to the main queue) and through corv's Subscription, in one run against
// corvaned. Rows of the two streams are matched by their sample time; reported: each path's delay
// from the row's sample time on the capture's wall-clock anchor, and the app's lag behind corv.
void BM_FftRowsAppBesideCorv(benchmark::State& state) {
    auto quiet = QuietDaemon::start(state);
    if (!quiet) {
        return;
    }
    auto& daemon = quiet->daemon;
    auto& conn = quiet->conn;
    const auto& capture = quiet->capture;

    using Wall = std::chrono::system_clock;
    std::mutex mu;
    std::map<std::uint64_t, Wall::time_point> appAt, corvAt; // by sample index
    const auto seconds = 6s;
    for (auto _ : state) {
        auto corvClient = corvane::tools::Dial(corvane::tools::Context(), daemon.socketPath());
        auto sub = corvClient.value()->SubscribeFFT(corvane::tools::Context(), capture.capture_id(), 2048, 30,
                                                    v1::DB_U8);
        if (!sub.ok()) {
            state.SkipWithError("corv's subscription failed");
            return;
        }
        auto feed = conn->fft(capture.capture_id(), 2048, 30, v1::DB_U8, v1::ROW_SNAPSHOT, v1::GAP_MARKED, 8);
        const auto until = std::chrono::steady_clock::now() + seconds;
        std::thread corvReader([&] {
            v1::Frame frame;
            const corvane::tools::Context ctx({}, std::chrono::steady_clock::now() + seconds + 1s);
            while (std::chrono::steady_clock::now() < until &&
                   sub.value()->Frames().pop(frame, ctx) == corvane::tools::Take::Value) {
                const auto now = Wall::now();
                std::lock_guard lock(mu);
                corvAt.emplace(frame.time().sample_index(), now);
            }
        });
        // The app's reader hands each row to the main thread, where it is stamped.
        auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>(
            corvane::app::testing::ManualMainQueue::Time::real);
        std::thread appReader([&] {
            corvane::app::FFTRow row;
            while (std::chrono::steady_clock::now() < until &&
                   feed.rows->buffer().pop(row, {}, 2s) ==
                       corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item) {
                queue->post([&mu, &appAt, index = row.time.sample_index()] {
                    const auto now = Wall::now();
                    std::lock_guard lock(mu);
                    appAt.emplace(index, now);
                });
            }
        });
        queue->runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(seconds + 2s));
        appReader.join();
        corvReader.join();
        queue->runQueued();
        (void)sub.value()->Close();
    }

    v1::GetStateRequest none;
    v1::GetStateResponse now;
    quiet->control(&v1::Control::Stub::GetState, none, now);
    v1::CaptureAnchor anchor;
    for (const auto& c : now.captures()) {
        if (c.capture_id() == capture.capture_id()) {
            anchor = c.anchor();
        }
    }
    const auto sampleWall = [&](std::uint64_t index) {
        const double ns = static_cast<double>(index) * 1e9 / static_cast<double>(anchor.sample_rate());
        return Wall::time_point(std::chrono::duration_cast<Wall::duration>(
            std::chrono::nanoseconds(anchor.host_time_ns() + static_cast<std::int64_t>(ns))));
    };
    std::vector<double> app, corv, lag;
    for (const auto& [index, at] : appAt) {
        if (anchor.sample_rate() != 0 && anchor.host_time_ns() != 0) {
            app.push_back(std::chrono::duration<double, std::milli>(at - sampleWall(index)).count());
        }
        if (auto c = corvAt.find(index); c != corvAt.end()) {
            lag.push_back(std::chrono::duration<double, std::milli>(at - c->second).count());
        }
    }
    for (const auto& [index, at] : corvAt) {
        if (anchor.sample_rate() != 0 && anchor.host_time_ns() != 0) {
            corv.push_back(std::chrono::duration<double, std::milli>(at - sampleWall(index)).count());
        }
    }
    state.counters["app_rows"] = static_cast<double>(appAt.size());
    state.counters["corv_rows"] = static_cast<double>(corvAt.size());
    state.counters["matched"] = static_cast<double>(lag.size());
    state.counters["app_p50_ms"] = percentile(app, 0.50);
    state.counters["app_p99_ms"] = percentile(app, 0.99);
    state.counters["corv_p50_ms"] = percentile(corv, 0.50);
    state.counters["corv_p99_ms"] = percentile(corv, 0.99);
    state.counters["lag_p50_ms"] = percentile(lag, 0.50);
    state.counters["lag_p99_ms"] = percentile(lag, 0.99);
}
BENCHMARK(BM_FftRowsAppBesideCorv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A client's raw WriteParams call on its own connection, each write's send time kept by its offset
// (offsets are never reused within one run, so the event carrying one names its write).
class OffsetWriter {
public:
    explicit OffsetWriter(const std::string& socketPath)
        : conn_(corvane::app::DaemonConnection::open(socketPath, corvane::app::ClientIdentity::app())),
          writer_(conn_->control().WriteParams(&context_, &summary_)) {}

    void write(const std::string& channel, std::int64_t offset) {
        v1::ParamWrite w;
        w.set_tag(++tag_);
        w.set_target_id(channel);
        w.set_offset_hz(offset);
        {
            std::lock_guard lock(mu_);
            sent_.emplace(offset, std::chrono::steady_clock::now());
        }
        writer_->Write(w);
    }
    // Closes the call; false when it failed.
    bool finish() {
        writer_->WritesDone();
        return writer_->Finish().ok();
    }
    std::optional<std::chrono::steady_clock::time_point> sentAt(std::int64_t offset) const {
        std::lock_guard lock(mu_);
        const auto found = sent_.find(offset);
        return found == sent_.end() ? std::nullopt : std::optional(found->second);
    }
    const v1::WriteSummary& summary() const { return summary_; }

private:
    std::shared_ptr<corvane::app::DaemonConnection> conn_;
    grpc::ClientContext context_;
    v1::WriteSummary summary_;
    std::unique_ptr<grpc::ClientWriter<v1::ParamWrite>> writer_;
    std::uint64_t tag_ = 0;
    mutable std::mutex mu_;
    std::unordered_map<std::int64_t, std::chrono::steady_clock::time_point> sent_;
};

// Events from corvaned through the app's pump, main queue and apply at about 1,000 a second: a
// second client streams offset writes round 32 channels (each applied write publishes its channel
// and its capture), while the mirror follows on a real-time main queue. Reported: the events the
// mirror applied and their rate, the fresh snapshots it took after the first (the goal is none),
// and the delay from each write's send to the mirror's state holding it.
void BM_DaemonEventsThroughTheMirror(benchmark::State& state) {
    auto quiet = QuietDaemon::start(state);
    if (!quiet) {
        return;
    }
    const auto channels = quiet->channels(32, state);
    if (channels.empty()) {
        return;
    }
    const std::int64_t writesPerSecond = state.range(
        0); // twice the events the daemon can apply at once: writes replaced in a batch publish nothing
    const std::int64_t seconds = 5;
    using Steady = std::chrono::steady_clock;

    auto queue = std::make_shared<corvane::app::testing::ManualMainQueue>(
        corvane::app::testing::ManualMainQueue::Time::real);
    auto mirror = corvane::app::DaemonMirror::make(corvane::app::connectionSource(quiet->conn), queue,
                                                   {500ms, 1s, 2s, 5s});
    mirror->run();
    if (!queue->runUntil(
            [&] { return mirror->connection().status == corvane::app::MirrorConnection::Status::live; },
            30000ms)) {
        state.SkipWithError("the mirror did not go live");
        return;
    }
    OffsetWriter writer(quiet->daemon.socketPath());
    std::unordered_map<std::string, std::int64_t> shown;
    std::vector<double> lag;
    mirror->setOnChange([&](const corvane::app::DaemonMirror& m) {
        const auto now = Steady::now();
        for (const auto& ch : m.state().channels) {
            auto& last = shown[ch.channel_id()];
            if (ch.offset_hz() != last) {
                last = ch.offset_hz();
                if (const auto at = writer.sentAt(last)) {
                    lag.push_back(std::chrono::duration<double, std::milli>(now - *at).count());
                }
            }
        }
    });

    std::uint64_t events = 0;
    double took = 0;
    for (auto _ : state) {
        const std::uint64_t firstSeq = mirror->state().seq;
        const auto start = Steady::now();
        std::atomic<bool> written = false;
        std::jthread writing([&] {
            // Fresh offsets within the capture, one round of the channels after another.
            paced(writesPerSecond, writesPerSecond * seconds, [&](std::int64_t i) {
                writer.write(channels[static_cast<std::size_t>(i) % channels.size()], -100'000 + i);
            });
            written = true;
        });
        queue->runUntil([&] { return written.load(); }, std::chrono::milliseconds(seconds * 1000 + 10000));
        writing.join();
        const bool finished = writer.finish();
        v1::GetStateRequest none;
        v1::GetStateResponse now;
        if (!finished || !quiet->control(&v1::Control::Stub::GetState, none, now)) {
            state.SkipWithError("the write call or the snapshot failed");
            return;
        }
        queue->runUntil([&] { return mirror->state().seq >= now.event_seq(); }, 10000ms);
        took = std::chrono::duration<double>(Steady::now() - start).count();
        events = mirror->state().seq - firstSeq;
    }
    mirror->cancel();
    state.counters["events"] = static_cast<double>(events);
    state.counters["events_per_s"] = static_cast<double>(events) / took;
    state.counters["resyncs"] = static_cast<double>(mirror->snapshots() - 1);
    state.counters["writes_applied"] = static_cast<double>(writer.summary().writes_applied());
    state.counters["lag_p50_ms"] = percentile(lag, 0.50);
    state.counters["lag_p99_ms"] = percentile(lag, 0.99);
}
BENCHMARK(BM_DaemonEventsThroughTheMirror)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Set to applied, beside the daemon's own write-to-event figure in the same run: one channel, one
// watcher stamping the first event that carries each offset; 60 offset writes a second for 3 s,
// first straight onto a WriteParams call, then through the app's coalescer (16 ms tick) on the
// app's connection. The coalescer's share is the difference, at most one tick.
void BM_SetToAppliedBesideTheDaemon(benchmark::State& state) {
    auto quiet = QuietDaemon::start(state);
    if (!quiet) {
        return;
    }
    const auto channels = quiet->channels(1, state);
    if (channels.empty()) {
        return;
    }
    const std::string& channel = channels.front();
    using Steady = std::chrono::steady_clock;
    constexpr std::int64_t perSecond = 60;
    constexpr std::int64_t count = perSecond * 3;

    std::mutex mu;
    std::unordered_map<std::int64_t, Steady::time_point> arrived;
    auto events = quiet->conn->events(std::nullopt, std::nullopt);
    std::jthread watching([&](std::stop_token stop) {
        using Pop = corvane::app::StreamBuffer<v1::Event>::Pop;
        v1::Event e;
        for (Pop got; (got = events->buffer().pop(e, stop, 1s)) != Pop::ended && got != Pop::stopped;) {
            if (got == Pop::item && e.has_channel() && e.channel().channel_id() == channel) {
                const auto now = Steady::now();
                std::lock_guard lock(mu);
                arrived.try_emplace(e.channel().offset_hz(), now);
            }
        }
    });
    const auto delays = [&](const std::vector<std::pair<std::int64_t, Steady::time_point>>& sent) {
        std::this_thread::sleep_for(300ms); // the last event's way back
        std::vector<double> ms;
        std::lock_guard lock(mu);
        for (const auto& [offset, at] : sent) {
            if (const auto found = arrived.find(offset); found != arrived.end()) {
                ms.push_back(std::chrono::duration<double, std::milli>(found->second - at).count());
            }
        }
        return ms;
    };

    std::vector<double> daemonMs, appMs;
    for (auto _ : state) {
        std::vector<std::pair<std::int64_t, Steady::time_point>> sent;
        {
            OffsetWriter raw(quiet->daemon.socketPath());
            paced(perSecond, count, [&](std::int64_t i) { raw.write(channel, -100'000 + i); });
            if (!raw.finish()) {
                state.SkipWithError("the write call failed");
                return;
            }
            for (std::int64_t i = 0; i < count; ++i) {
                sent.emplace_back(-100'000 + i, *raw.sentAt(-100'000 + i));
            }
        }
        daemonMs = delays(sent);

        sent.clear();
        auto coalescer = corvane::app::WriteCoalescer::make(
            16ms, corvane::app::WriteCoalescer::connectionStream(quiet->conn));
        paced(perSecond, count, [&](std::int64_t i) {
            sent.emplace_back(i + 1, Steady::now());
            coalescer->offsetHz(i + 1, channel);
        });
        coalescer->stop();
        appMs = delays(sent);
    }
    watching.request_stop();
    watching.join();
    state.counters["daemon_p50_ms"] = percentile(daemonMs, 0.50);
    state.counters["daemon_p99_ms"] = percentile(daemonMs, 0.99);
    state.counters["app_p50_ms"] = percentile(appMs, 0.50);
    state.counters["app_p99_ms"] = percentile(appMs, 0.99);
    state.counters["app_over_daemon_p99_ms"] = percentile(appMs, 0.99) - percentile(daemonMs, 0.99);
    state.counters["daemon_matched"] = static_cast<double>(daemonMs.size());
    state.counters["app_matched"] = static_cast<double>(appMs.size());
}
BENCHMARK(BM_SetToAppliedBesideTheDaemon)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
