// Scans and monitors through corvaned over fake-rtltcp's band mode: steps per second against one
// settle time plus three row periods, a carrier 10 dB over the floor found sweep after sweep, false
// hits on noise alone, a monitor's delay from a carrier keying on to its first detection, and how
// long a cancel takes. A plain program: it prints each figure beside its goal and exits 2 on a miss.
//
//   bench_scan [--quick]     (--quick runs fewer sweeps, for a look at the numbers)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "corvane/v1/control.grpc.pb.h"
#include "corvane/v1/jobs.grpc.pb.h"
#include "corvane/v1/telemetry.grpc.pb.h"

extern char** environ;

namespace {

namespace v1 = corvane::v1;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A ClientContext serves a single RPC, so each call makes a new one. Used as call().get(), the
// temporary lives until the end of the full expression, which covers a blocking call; a stream
// needs it kept in a variable.
std::unique_ptr<grpc::ClientContext> call() {
    auto context = std::make_unique<grpc::ClientContext>();
    context->AddMetadata("corvane-client-id", "cli_01JF3Z9K4Q8W2M6T0V5RSCAN0");
    context->AddMetadata("corvane-client-kind", "cli");
    context->AddMetadata("corvane-client-label", "bench-scan");
    return context;
}

// Turns a failed RPC into an exception. It reaches main() and gives exit code 1, which keeps a
// broken run apart from a missed goal.
void require(const grpc::Status& status, const char* what) {
    if (!status.ok())
        throw std::runtime_error(std::string(what) + ": " + status.error_message());
}

// Milliseconds on the system clock rather than the steady one, because monitorLatency() lines
// arrivals up with key-downs counted from the epoch.
double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes p as a fraction from 0 to 1 and rounds to the nearest rank: for 20 values and 0.95, 0.95 x
// 19 + 0.5 = 18.55 gives index 18, the second largest. An empty list gives NaN, which fails every
// "at most" comparison and so counts as a miss.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Starts args[0] with this process's environment. A negative stdoutFd leaves the child's stdout
// shared with the bench.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    // Released before the result is looked at, so the failing path frees it as well.
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void stop(pid_t pid) {
    // A pid that was never set must not reach kill(): -1 would signal every process the user may
    // signal, and 0 the bench's own process group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // Waiting reaps the child and makes sure it has exited before the caller goes on, for instance
    // to delete its files.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// fake-rtltcp in band mode and corvaned attached to it, each in this run's temporary directory.
class Station {
public:
    // Brings things up in the order they depend on each other: the fake radio, whose first output
    // line the daemon's address needs, then the daemon, the channel and stubs, and last the wait
    // for the radio to be listed. When it returns, deviceID is set.
    explicit Station(const std::string& carriers) {
        char pattern[] = "/tmp/corvane-bench-scan-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> fake = {CORVANE_SCAN_FAKE, "--noise", "-40", "--settle-ms", "20"};
        if (!carriers.empty())
            fake.insert(fake.end(), {"--carriers", carriers});
        else // band mode needs a carrier; this one lies far outside every band swept here
            fake.insert(fake.end(), {"--carriers", "900000000:-30"});
        fake_ = spawn(fake, fds[1]);
        ::close(fds[1]);
        std::string line;
        char c = 0;
        // Reads one byte at a time up to the newline; the line becomes the port in the --rtltcp
        // address. The parent has closed its write end by now, so a fake that dies early ends the
        // loop instead of blocking it.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        const std::string socket = dir_ + "/run/s.sock";
        // Socket, data, store and recordings all lie under this run's directory, so runs share no
        // state and the destructor can remove everything at once.
        daemon_ = spawn({CORVANE_SCAN_DAEMON, "--socket", socket, "--data", dir_ + "/d", "--store",
                         dir_ + "/st", "--recordings", dir_ + "/rec", "--secrets", "file", "--no-audio",
                         "--no-hardware", "--log-level", "warning", "--rtltcp", "127.0.0.1:" + line},
                        -1);
        // Creating a channel does not connect it, and the daemon may still be starting, so the
        // wait of up to 30 s is what shows that the socket answers.
        channel_ = grpc::CreateChannel("unix:" + socket, grpc::InsecureChannelCredentials());
        if (!channel_->WaitForConnected(std::chrono::system_clock::now() + 30s))
            throw std::runtime_error("corvaned does not answer on " + socket);
        control = v1::Control::NewStub(channel_);
        jobs = v1::Jobs::NewStub(channel_);
        telemetry = v1::Telemetry::NewStub(channel_);
        // The daemon can answer before it has listed the radio, so its state is polled every 50 ms
        // until an rtltcp device shows up.
        const auto deadline = Clock::now() + 30s;
        while (deviceID.empty() && Clock::now() < deadline) {
            v1::GetStateResponse state;
            require(control->GetState(call().get(), v1::GetStateRequest(), &state), "GetState");
            for (const auto& device : state.devices())
                if (device.driver() == "rtltcp")
                    deviceID = device.device_id();
            std::this_thread::sleep_for(50ms);
        }
        if (deviceID.empty())
            throw std::runtime_error("the rtl_tcp radio was never listed");
    }
    // The daemon stops before the radio it is attached to, and the directory is removed once both
    // have exited and can no longer write to it. The error code keeps a failed removal from
    // throwing out of a destructor.
    ~Station() {
        channel_.reset();
        stop(daemon_);
        stop(fake_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    v1::Job job(const std::string& id) {
        v1::JobRef ref;
        ref.set_job_id(id);
        v1::Job out;
        require(jobs->GetJob(call().get(), ref, &out), "GetJob");
        return out;
    }
    v1::Job start(const v1::StartJobRequest& request) {
        v1::Job out;
        require(jobs->StartJob(call().get(), request, &out), "StartJob");
        return out;
    }
    // Any state other than these two counts as the end of the job for follow().
    static bool live(const v1::Job& job) { return job.state() == v1::RUNNING || job.state() == v1::DEGRADED; }
    // Polls until the job ends, calling onDetail(detail, at) for every new detail.
    template <typename F> v1::Job follow(const std::string& id, F onDetail) {
        // Starting from an empty string, an empty first detail is not reported. A detail replaced
        // between two polls is never seen, so callers must cope with gaps.
        std::string last;
        const auto deadline = Clock::now() + 600s;
        while (Clock::now() < deadline) {
            const auto got = job(id);
            // The detail is handled before the state is tested, so the last detail of a job that
            // has just ended is still passed on.
            if (got.status_detail() != last) {
                last = got.status_detail();
                onDetail(last, Clock::now());
            }
            if (!live(got))
                return got;
            std::this_thread::sleep_for(2ms);
        }
        throw std::runtime_error("job " + id + " did not end");
    }
    v1::Scan scan(const v1::Job& job) {
        v1::ScanRef ref;
        ref.set_scan_id(job.result_uris(0).substr(std::string("corv://scans/").size()));
        v1::Scan out;
        require(jobs->GetScan(call().get(), ref, &out), "GetScan");
        return out;
    }

    std::unique_ptr<v1::Control::Stub> control;
    std::unique_ptr<v1::Jobs::Stub> jobs;
    std::unique_ptr<v1::Telemetry::Stub> telemetry;
    std::string deviceID;

private:
    std::string dir_;
    pid_t fake_ = -1;
    pid_t daemon_ = -1;
    std::shared_ptr<grpc::Channel> channel_;
};

v1::StartJobRequest scanOf(std::uint64_t minHz, std::uint64_t maxHz, std::uint32_t dwellMs) {
    v1::StartJobRequest request;
    auto* scan = request.mutable_scan();
    scan->mutable_range()->set_min_hz(minHz);
    scan->mutable_range()->set_max_hz(maxHz);
    scan->set_dwell_ms(dwellMs);
    // A single sweep lets the job end by itself, which follow() waits for.
    scan->set_once(true);
    return request;
}

struct Verdicts {
    bool missed = false;
    void report(const std::string& what, double value, double goal, bool met, const char* unit) {
        std::printf("%-62s %10.3f %-4s goal %8.3f  %s\n", what.c_str(), value, unit, goal,
                    met ? "met" : "MISS");
        std::fflush(stdout);
        // One miss sticks for the whole run, whatever later figures say.
        missed = missed || !met;
    }
};

// The sweep's row period at 3.2 MS/s, as the scan asks the ladder: rate / 16384 × 0.0625 rows a second.
constexpr double sweepRate = 3'200'000.0;
// 3,200,000 / 16,384 = 195.3125, times 0.0625 is 12.207 rows a second, or 81.92 ms a row.
constexpr double rowPeriodS = 1.0 / (sweepRate / 16384.0 * 0.0625);
// The lease's settle time on an idle link: what an rtl_tcp radio reports in flight (its driver's
// 524,288 samples) plus rate / 200. A busy machine's socket backlog adds to it.
constexpr double settleS = 524'288.0 / sweepRate + 1.0 / 200.0;

void stepsPerSecond(Verdicts& verdicts) {
    Station station("145500000:-30");
    for (const std::uint32_t dwell : {50u, 100u, 250u}) {
        // Maps each step number to the time it was first seen; try_emplace keeps that first time
        // when the same step comes back with another count of finds.
        std::map<int, Clock::time_point> stepAt;
        const auto started = station.start(scanOf(144'000'000, 174'000'000, dwell));
        station.follow(started.job_id(), [&](const std::string& detail, Clock::time_point at) {
            // All three numbers must be read, which passes over details that are not about a step.
            int step = 0, steps = 0, found = 0;
            if (std::sscanf(detail.c_str(), "step %d/%d, %d found", &step, &steps, &found) == 3)
                stepAt.try_emplace(step, at);
        });
        // Too few steps give no usable rate, so this dwell is reported as a miss and the next one
        // still runs.
        if (stepAt.size() < 3) {
            verdicts.report("steps per second, dwell " + std::to_string(dwell) + " ms", 0, 0, false, "/s");
            continue;
        }
        const auto& first = *stepAt.begin();
        const auto& last = *stepAt.rbegin();
        const double seconds = std::chrono::duration<double>(last.second - first.second).count();
        // Dividing the difference in step numbers by the time between them tolerates steps the
        // polling missed, and leaves out the job's start and its last step. Step 1 at 0 s and step
        // 10 at 3.7 s give 9 / 3.7 = 2.43 a second.
        const double measured = static_cast<double>(last.first - first.first) / seconds;
        // The settle time of 168.84 ms and three rows of 81.92 ms make 414.6 ms, so the goal is
        // about 2.41 steps a second whatever the dwell. The 15 % band runs both ways, from about
        // 2.05 to 2.77: a sweep that is too fast misses as well.
        const double goal = 1.0 / (settleS + 3.0 * rowPeriodS);
        verdicts.report("steps per second, dwell " + std::to_string(dwell) + " ms", measured, goal,
                        std::fabs(measured - goal) <= 0.15 * goal, "/s");
    }
}

void weakCarrier(Verdicts& verdicts, int sweeps) {
    // The floor of -40 dBFS noise in a 1024-bin row lies near -68 dBFS a bin; a tone's power lands in
    // its bin whole, so -58 dBFS stands 10 dB over it.
    constexpr std::uint64_t carrier = 145'500'000;
    Station station(std::to_string(carrier) + ":-58");
    int found = 0;
    for (int i = 0; i < sweeps; ++i) {
        const auto started = station.start(scanOf(144'000'000, 148'000'000, 250));
        // Nothing is done with the details; the call only waits for the sweep to end, so that its
        // detections are complete when scan() fetches them.
        station.follow(started.job_id(), [](const std::string&, Clock::time_point) {});
        const auto scan = station.scan(started);
        // any_of adds at most 1 per sweep, however many detections lie near the carrier. Near
        // means within one resolution step of it. The frequencies are made signed first, as an
        // unsigned difference would wrap below zero.
        found += std::any_of(scan.detections().begin(), scan.detections().end(), [&](const auto& d) {
            return std::llabs(static_cast<long long>(d.center_hz()) - static_cast<long long>(carrier)) <=
                   static_cast<long long>(scan.resolution_hz());
        });
    }
    verdicts.report("sweeps finding a carrier 10 dB over the floor (of " + std::to_string(sweeps) + ")",
                    found, sweeps, found == sweeps, "");
}

void falseHits(Verdicts& verdicts, int sweeps) {
    // With no carriers given, the station's only one is at 900 MHz, so every detection between 144
    // and 148 MHz is false.
    Station station("");
    int hits = 0;
    for (int i = 0; i < sweeps; ++i) {
        const auto started = station.start(scanOf(144'000'000, 148'000'000, 250));
        station.follow(started.job_id(), [](const std::string&, Clock::time_point) {});
        hits += station.scan(started).detections_size();
    }
    const double perSweep = static_cast<double>(hits) / sweeps;
    // The goal is an average: over 100 sweeps 20 hits still pass and 21 miss, over 10 sweeps 2
    // pass.
    verdicts.report("false hits per noise-only sweep (" + std::to_string(sweeps) + " sweeps)", perSweep, 0.2,
                    perSweep <= 0.2, "");
}

void monitorLatency(Verdicts& verdicts, double seconds) {
    constexpr std::uint64_t carrier = 145'300'000;
    constexpr double onMs = 1000, offMs = 1000;
    // The suffix keys the carrier, 1000 ms on and 1000 ms off, and has to match onMs and offMs
    // above.
    Station station(std::to_string(carrier) + ":-30:1000/1000");
    // An idle capture at 2.4 MS/s: the monitor borrows it rather than opening its own at another rate.
    v1::CreateCaptureRequest create;
    create.set_device_id(station.deviceID);
    create.set_center_hz(145'000'000);
    create.set_sample_rate(2'400'000);
    v1::Capture capture;
    require(station.control->CreateCapture(call().get(), create, &capture), "CreateCapture");

    // Guards arrivals, which the listener thread fills while this one follows the job.
    std::mutex mutex;
    std::vector<double> arrivals;
    // Kept in a variable because it must outlive the stream and is needed later to cancel it.
    auto context = call();
    v1::TelemetrySubscription subscription;
    subscription.set_daemon(true);
    subscription.add_types(v1::DETECTION);
    // Subscribed before the job starts, so its first detections are not lost.
    auto reader = station.telemetry->Subscribe(context.get(), subscription);
    std::thread listener([&] {
        v1::TelemetryMsg message;
        // Read() blocks until a message comes and returns false once the stream ends, which is the
        // thread's only way out.
        while (reader->Read(&message)) {
            // Only detections less than 5 kHz from the carrier count, so a hit elsewhere in the
            // band cannot pass for the key-down.
            if (message.has_detection() &&
                std::llabs(static_cast<long long>(message.detection().center_hz()) -
                           static_cast<long long>(carrier)) < 5'000) {
                std::lock_guard lock(mutex);
                arrivals.push_back(wallMs());
            }
        }
    });

    v1::StartJobRequest request;
    request.mutable_monitor()->mutable_range()->set_min_hz(145'240'000);
    request.mutable_monitor()->mutable_range()->set_max_hz(145'390'000);
    request.mutable_monitor()->set_duration_ms(static_cast<std::int64_t>(seconds * 1000));
    const auto started = station.start(request);
    double watchingFrom = 0;
    station.follow(started.job_id(), [&](const std::string& detail, Clock::time_point) {
        // Zero means not yet watching, so only the first such detail sets the time.
        if (detail.starts_with("watching") && watchingFrom == 0)
            watchingFrom = wallMs();
    });
    // Ends the stream and with it the listener's blocked Read(). Without it, join() would wait on
    // a subscription that has no end of its own.
    context->TryCancel();
    listener.join();

    // Each key-down that began after the monitor was watching: the delay to the first detection in it.
    std::vector<double> delays;
    // Key-downs are taken to begin at whole multiples of this period on the wall clock. Watching
    // from 12,300 ms, the first one counted begins at 14,000, so one already under way is left
    // out.
    const double period = onMs + offMs;
    std::lock_guard lock(mutex);
    for (double keyOn = std::ceil(watchingFrom / period) * period; keyOn + onMs < arrivals.back();
         keyOn += period) {
        // Arrivals are stored in the order they came, so the first match is the earliest in or
        // after this key-down.
        const auto first =
            std::find_if(arrivals.begin(), arrivals.end(), [&](double t) { return t >= keyOn; });
        // For a key-down at 14,000 ms, an arrival at 14,180 gives a delay of 180 ms. One at 15,200
        // falls after the key-up at 15,000 and does not count.
        if (first != arrivals.end() && *first < keyOn + onMs)
            delays.push_back(*first - keyOn);
        else
            delays.push_back(onMs); // never seen while keyed: counts as the whole key-down
    }
    const double p95 = percentile(delays, 0.95);
    verdicts.report("monitor: key-on to first detection, p95 of " + std::to_string(delays.size()), p95, 250,
                    p95 <= 250, "ms");
}

void cancelTimes(Verdicts& verdicts) {
    Station station("145500000:-30");
    std::vector<double> scans, monitors;
    for (int i = 0; i < 5; ++i) {
        for (const bool monitor : {false, true}) {
            // The scan covers 296 MHz, about ten times the range timed in stepsPerSecond(), so its
            // sweep is still going when the cancel arrives.
            v1::StartJobRequest request = scanOf(144'000'000, 440'000'000, 250);
            if (monitor) {
                // The request is built as a scan, and that part is cleared so that it asks for a
                // monitor alone.
                request.clear_scan();
                request.mutable_monitor()->mutable_range()->set_min_hz(145'240'000);
                request.mutable_monitor()->mutable_range()->set_max_hz(145'390'000);
            }
            const auto started = station.start(request);
            const auto deadline = Clock::now() + 30s;
            while (Clock::now() < deadline) {
                const auto detail = station.job(started.job_id()).status_detail();
                // The cancel is sent once the job reports real work, so the time measured is that
                // of interrupting a sweep or a watch rather than a job still starting.
                if (detail.starts_with("step ") || detail.starts_with("watching"))
                    break;
                std::this_thread::sleep_for(5ms);
            }
            // The clock runs from before the CancelJob call until CANCELLED is first seen, so it
            // includes the RPC and the polling. If the answer already carries that state, the loop
            // does not run.
            const auto from = Clock::now();
            v1::JobRef ref;
            ref.set_job_id(started.job_id());
            v1::Job answer;
            require(station.jobs->CancelJob(call().get(), ref, &answer), "CancelJob");
            while (answer.state() != v1::CANCELLED && Clock::now() < deadline) {
                answer = station.job(started.job_id());
                std::this_thread::sleep_for(1ms);
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
            (monitor ? monitors : scans).push_back(ms);
        }
    }
    // Five rounds put five values in each list, so there is a maximum to take. The slowest
    // decides, as one slow cancel is enough to miss.
    const double scanWorst = *std::max_element(scans.begin(), scans.end());
    const double monitorWorst = *std::max_element(monitors.begin(), monitors.end());
    verdicts.report("cancel to CANCELLED, scan (worst of 5)", scanWorst, 100, scanWorst < 100, "ms");
    verdicts.report("cancel to CANCELLED, monitor (worst of 5)", monitorWorst, 100, monitorWorst < 100, "ms");
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    Verdicts verdicts;
    try {
        // Each measurement builds a station of its own and tears it down on return, so no job,
        // capture or carrier carries over. An exception in one skips the rest and exits 1.
        stepsPerSecond(verdicts);
        weakCarrier(verdicts, quick ? 5 : 20);
        falseHits(verdicts, quick ? 10 : 100);
        monitorLatency(verdicts, quick ? 10 : 40);
        cancelTimes(verdicts);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_scan: %s\n", error.what());
        return 1;
    }
    return verdicts.missed ? 2 : 0;
}
