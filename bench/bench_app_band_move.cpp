// A band move in the app session, on one core, in real time. Against the real corvaned with a
// retunable rtl_tcp radio (fake-rtltcp), a move of the held capture to a confirmed channel beside
// `corv tune --persistent` to the same frequency on the same daemon, alternating two bands. Against
// an in-process fake that answers every call 500 ms late (and one that answers at once, its peer),
// the longest slice the main queue ran during the move: the GUI thread waits on no call or file.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "DaemonProcess.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"
#include "TuneFakes.hpp"

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
using namespace std::chrono_literals;
namespace v1 = corvane::v1;
using Clock = std::chrono::steady_clock;

const Band& builtInBand(uint64_t hz) {
    const Band* b = Bands::band(hz, Bands::builtIn());
    if (b == nullptr) {
        throw std::runtime_error("no built-in band at " + std::to_string(hz) + " Hz");
    }
    return *b;
}

// The two bands the moves alternate between, and the frequency tuned in each.
struct Stop {
    uint64_t hz;
    const char* corvWords;
};
const Stop kStops[2] = {{145'500'000, "145.5"}, {433'500'000, "433.5"}};

// The main queue as the session sees it, timing every closure it runs: the longest since reset.
// The closures share the record, so one the queue runs after this wrapper went still has it.
class SlicedQueue : public MainQueue {
public:
    explicit SlicedQueue(std::shared_ptr<corvane::app::testing::ManualMainQueue> inner) : inner_(std::move(inner)) {}
    void post(Task fn) override { inner_->post(timed(std::move(fn))); }
    std::shared_ptr<TimerHandle> postAfter(Duration delay, Task fn) override {
        return inner_->postAfter(delay, timed(std::move(fn)));
    }
    bool isMainThread() const override { return inner_->isMainThread(); }
    Clock::duration longest() const { return *longest_; }
    void reset() { *longest_ = {}; }

private:
    Task timed(Task fn) {
        return [longest = longest_, fn = std::move(fn)] {
            const auto start = Clock::now();
            fn();
            *longest = std::max(*longest, Clock::now() - start);
        };
    }
    std::shared_ptr<corvane::app::testing::ManualMainQueue> inner_;
    std::shared_ptr<Clock::duration> longest_ = std::make_shared<Clock::duration>();
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// ---- Against the real daemon ----

struct RealRadio {
    std::unique_ptr<corvane::tools::testing::DaemonProcess> daemon;
    std::unique_ptr<corvane::testing::TestProcess> rtlTcp;
    std::shared_ptr<DaemonConnection> other;
    std::string corv;
    std::string failure;

    RealRadio() {
        const auto program = corvane::tools::testing::DaemonProcess::program();
        if (!program) {
            failure = "no corvaned in the build tree";
            return;
        }
        corv = std::filesystem::path(*program).parent_path() / "corv";
        daemon = std::make_unique<corvane::tools::testing::DaemonProcess>(*program);
        other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "bench"));
        int out[2];
        if (::pipe(out) != 0) {
            failure = "no pipe";
            return;
        }
        rtlTcp = std::make_unique<corvane::testing::TestProcess>(
            std::vector<std::string>{CORVANE_FAKE_RTLTCP, "--port", "0", "--carriers", "145500000:-30", "--noise", "-60"},
            corvane::testing::inheritedEnvironment({}, {}), corvane::testing::ChildStreams{true, out[1], -1});
        ::close(out[1]);
        std::string port;
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) {
            port.push_back(c);
        }
        ::close(out[0]);
        if (port.empty()) {
            failure = "fake-rtltcp printed no port";
            return;
        }
        v1::AttachDeviceRequest attach;
        attach.mutable_source()->mutable_rtl_tcp()->set_host("127.0.0.1");
        attach.mutable_source()->mutable_rtl_tcp()->set_port(static_cast<uint32_t>(std::stoul(port)));
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 30s);
        v1::DeviceDescriptor device;
        if (const auto st = other->control().AttachDevice(&context, attach, &device); !st.ok()) {
            failure = "rtl_tcp radio not attached: " + st.error_message();
        }
    }

    // Every channel and capture gone, as at the start.
    void clear() const {
        const v1::GetStateResponse st = other->state();
        for (const auto& ch : st.channels()) {
            grpc::ClientContext context;
            v1::DestroyChannelRequest req;
            req.set_channel_id(ch.channel_id());
            v1::Empty none;
            other->control().DestroyChannel(&context, req, &none);
        }
        for (const auto& cap : st.captures()) {
            grpc::ClientContext context;
            v1::DestroyCaptureRequest req;
            req.set_capture_id(cap.capture_id());
            v1::Empty none;
            other->control().DestroyCapture(&context, req, &none);
        }
    }

    // One `corv tune` to the stop, left running (--persistent) so the process ends once it is tuned;
    // its wall time, or none when it failed.
    std::optional<Clock::duration> corvTune(const Stop& stop) const {
        std::vector<std::string> env = corvane::testing::inheritedEnvironment({}, {});
        std::erase_if(env, [](const std::string& e) {
            return e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET=");
        });
        for (const auto& e : daemon->environment()) {
            env.push_back(e);
        }
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        streams.output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        streams.error = streams.output;
        const auto start = Clock::now();
        int status = -1;
        {
            corvane::testing::TestProcess child({corv, "tune", stop.corvWords, "--persistent", "--no-audio", "--retune"},
                                                env, streams);
            ::close(streams.output);
            status = child.wait(60s);
        }
        const auto took = Clock::now() - start;
        if (status != 0) {
            return std::nullopt;
        }
        return took;
    }
};

// The app's session on the real daemon, live and holding the first stop's channel.
struct RealSession {
    corvane::app::testing::SessionHarness h;
    std::unique_ptr<corvane::app::testing::OpenSession> s;
    std::optional<Task<>> running;

    explicit RealSession(const RealRadio& radio, const std::string& dir) {
        h.queue = std::make_shared<corvane::app::testing::ManualMainQueue>(
            corvane::app::testing::ManualMainQueue::Time::real);
        h.files = std::make_shared<CallPool>(2, "corvane.files");
        h.environment = {{"HOME", dir + "/home"},
                         {"CORVANE_SOCKET", radio.daemon->socketPath()},
                         {"CORVANE_BOOKMARKS", dir + "/bookmarks.json"}};
        Services services = h.services();
        // The live feeds on the daemon: the squelch is measured from its rows, as in the app.
        services.feedStreams = nullptr;
        services.log = std::make_shared<AppLog>(dir + "/app.log", AppLog::Outputs{-1, false});
        s = std::make_unique<corvane::app::testing::OpenSession>(services);
        running = s->start();
    }
    ~RealSession() {
        if (s) {
            s->stop();
            h.queue->runUntil([&] { return running->done(); }, 20s);
        }
    }
    bool live() {
        return h.queue->runUntil(
            [&] { return s->fields().connection.status == MirrorConnection::Status::live && !s->fields().busy; }, 60s);
    }
    // A band move to the stop, until its channel is confirmed there; its wall time, or none.
    std::optional<Clock::duration> move(const Stop& stop) {
        const auto start = Clock::now();
        auto task = s->select(builtInBand(stop.hz), stop.hz);
        const bool done = h.queue->runUntil(
            [&] {
                return task.done() && !s->fields().busy && s->tunedHz() == stop.hz &&
                       s->fields().state.channel(s->fields().heldChannel.id.value_or(""));
            },
            60s);
        const auto took = Clock::now() - start;
        if (!done || s->fields().lastError) {
            return std::nullopt;
        }
        return took;
    }
};

// Each iteration: one band move of the app's held capture, and one `corv tune` to the same
// frequency with the app gone from the radio, so each moves a capture that another stop left.
void BM_BandMoveAgainstCorvTune(benchmark::State& state) {
    RealRadio radio;
    if (!radio.failure.empty()) {
        state.SkipWithError(radio.failure.c_str());
        return;
    }
    const std::string dir = radio.daemon->dir() + "/app";
    std::filesystem::create_directories(dir);
    std::vector<double> moves;
    std::vector<double> tunes;
    int n = 0;
    {
        RealSession app(radio, dir);
        if (!app.live() || !app.move(kStops[1])) {
            state.SkipWithError("the app did not hold a channel on the rtl_tcp radio");
            return;
        }
        for (auto _ : state) {
            const Stop& stop = kStops[n++ % 2];
            const auto moved = app.move(stop);
            if (!moved) {
                state.SkipWithError("a band move did not end on a confirmed channel");
                return;
            }
            moves.push_back(ms(*moved));
        }
    }
    radio.clear();
    // corv's first tune opens the capture the later ones move.
    if (!radio.corvTune(kStops[1])) {
        state.SkipWithError("corv tune failed");
        return;
    }
    for (int i = 0; i < n; ++i) {
        const auto tuned = radio.corvTune(kStops[i % 2]);
        if (!tuned) {
            state.SkipWithError("corv tune failed");
            return;
        }
        tunes.push_back(ms(*tuned));
        // Its channel stays (--persistent); the next tune makes its own.
        const v1::GetStateResponse left = radio.other->state();
        for (const auto& ch : left.channels()) {
            grpc::ClientContext context;
            v1::DestroyChannelRequest req;
            req.set_channel_id(ch.channel_id());
            v1::Empty none;
            radio.other->control().DestroyChannel(&context, req, &none);
        }
    }
    std::sort(moves.begin(), moves.end());
    std::sort(tunes.begin(), tunes.end());
    const double move = moves[moves.size() / 2];
    const double tune = tunes[tunes.size() / 2];
    state.counters["move_ms"] = move;
    state.counters["corv_tune_ms"] = tune;
    state.counters["ratio"] = move / tune;
}
BENCHMARK(BM_BandMoveAgainstCorvTune)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Against a slow fake ----

v1::DeviceDescriptor fakeRadio() {
    v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_model("RTL dev_1");
    d.set_state(v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    for (uint64_t rate : {240'000u, 1'024'000u, 2'400'000u}) {
        d.add_sample_rates(rate);
    }
    return d;
}

// Band moves from a free radio against a fake answering each call answerAfterMs late; the longest
// main-queue slice of all of them, one move's wall time, and the calls the moves made.
void bandMoveSlices(benchmark::State& state, int64_t answerAfterMs) {
    corvane::tools::testing::TuneFake fake;
    fake.edit([](v1::GetStateResponse& st) { *st.add_devices() = fakeRadio(); });
    corvane::testing::TempDir dir("bench-band-move");
    corvane::app::testing::SessionHarness h;
    h.queue =
        std::make_shared<corvane::app::testing::ManualMainQueue>(corvane::app::testing::ManualMainQueue::Time::real);
    // File work off the GUI thread, as in the app.
    h.files = std::make_shared<CallPool>(2, "corvane.files");
    h.environment = {{"HOME", dir.path() + "/home"},
                     {"CORVANE_SOCKET", fake.socketPath()},
                     {"CORVANE_BOOKMARKS", dir.path() + "/bookmarks.json"}};
    const auto sliced = std::make_shared<SlicedQueue>(h.queue);
    Services services = h.services();
    services.queue = sliced;
    auto s = std::make_unique<corvane::app::testing::OpenSession>(services);
    auto running = s->start();
    // Live, and done with the band the start-up selects.
    if (!h.queue->runUntil(
            [&] { return s->fields().connection.status == MirrorConnection::Status::live && !s->fields().busy; }, 20s)) {
        state.SkipWithError("the session did not go live on the fake");
        return;
    }
    fake.answerAfterMs = answerAfterMs;
    const std::size_t callsBefore = fake.calls().size();
    Clock::duration longest{};
    std::vector<double> moves;
    int n = 0;
    for (auto _ : state) {
        // From a free radio, so each move makes its capture, channel and sink through the fake.
        state.PauseTiming();
        auto stopped = s->stopListening();
        if (!h.queue->runUntil([&] { return stopped.done() && !s->fields().busy && !s->capture(); }, 60s)) {
            state.SkipWithError("the radio was not given back");
            break;
        }
        state.ResumeTiming();
        sliced->reset();
        const auto start = Clock::now();
        auto task = s->select(builtInBand(kStops[n++ % 2].hz), std::nullopt);
        if (!h.queue->runUntil([&] { return task.done() && !s->fields().busy; }, 60s)) {
            state.SkipWithError("a band move did not end");
            break;
        }
        moves.push_back(ms(Clock::now() - start));
        longest = std::max(longest, sliced->longest());
    }
    fake.answerAfterMs = 0;
    const auto failed = s->fields().lastError;
    s->stop();
    h.queue->runUntil([&] { return running.done(); }, 20s);
    std::sort(moves.begin(), moves.end());
    state.counters["longest_slice_ms"] = ms(longest);
    state.counters["move_ms"] = moves.empty() ? 0 : moves[moves.size() / 2];
    // What the moves asked of the fake, and the confirmations that ran out of time.
    state.counters["daemon_calls"] = static_cast<double>(fake.calls().size() - callsBefore);
    const auto lines = h.log->lines();
    state.counters["not_confirmed"] = static_cast<double>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.find("not confirmed") != std::string::npos; }));
    if (failed) {
        state.SkipWithError(("a move failed: " + failed->description()).c_str());
    }
}

void BM_BandMoveSlicesAgainstAFakeAnswering500msLate(benchmark::State& state) { bandMoveSlices(state, 500); }
void BM_BandMoveSlicesAgainstAFakeAnsweringAtOnce(benchmark::State& state) { bandMoveSlices(state, 0); }
BENCHMARK(BM_BandMoveSlicesAgainstAFakeAnswering500msLate)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandMoveSlicesAgainstAFakeAnsweringAtOnce)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
