// Bulk stream throughput over the daemon's socket. Starts the daemon as a child on a fresh temporary
// directory, plays a synthetic cf32 file (looping) as a radio, and reads Bulk streams with the
// synchronous stub: one IQ stream at 20 Msps (and at a faster rate, for headroom), then a mixed
// load of 4 IQ, 4 FFT and 2 audio streams at 2.4 and at 20 Msps. Reports delivered MB/s, the
// daemon's CPU (utime + stime from /proc/<pid>/stat), frame drops (seq jumps), capture-side losses
// (IQ sample-index jumps) and the capture ring overruns the daemon logged.
//
// Usage: bench_bulk_throughput [--daemon PATH] [--seconds S] [--warmup S] [--fast-rate SPS] [--only RUN]
// [--keep]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>

#include "corvane/v1/bulk.grpc.pb.h"
#include "corvane/v1/control.grpc.pb.h"
#include "wire/MessageSize.hpp"

// Not declared by any standard header under POSIX; Daemon passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace v1 = corvane::v1;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t centerHz = 100'000'000;
// 4,194,304 samples of 8 bytes. At 20 Msps one pass lasts only about 0.21 s, which is why the file
// has to loop.
constexpr std::size_t fileSamples = std::size_t{1} << 22; // 32 MiB, looped
// Default deadline of the unary calls; StreamReader passes 0 instead, as its call has to outlast
// any fixed limit.
constexpr double rpcTimeoutSeconds = 30;

struct Options {
    std::string daemon = CORVANE_THROUGHPUT_DAEMON;
    double seconds = 5;
    double warmup = 2;
    std::uint64_t fastRate = 62'500'000; // 500 MB/s of cf32; 0 skips that run
    std::string only;                    // run only the scenario of this name
    bool keep = false;
};

// Exits with 64 and runs no destructors of local objects. It is called only while options are
// parsed, before the temporary directory exists, so nothing is left behind.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "bench_bulk_throughput: %s\nusage: bench_bulk_throughput [--daemon PATH] [--seconds S] "
                 "[--warmup S] [--fast-rate SPS] [--only RUN] [--keep]\n",
                 why.c_str());
    std::exit(64);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // The one flag without a value, so it is handled before the check that a value follows.
        if (flag == "--keep") {
            options.keep = true;
            continue;
        }
        if (i + 1 >= argc)
            usage(flag + " needs a value");
        // Steps over the value here; the loop's own increment then moves to the next flag.
        const std::string value = argv[++i];
        // stod and stoull throw invalid_argument or out_of_range, both of them logic_error, so one
        // handler covers text that is no number and numbers that do not fit.
        try {
            if (flag == "--daemon")
                options.daemon = value;
            else if (flag == "--seconds")
                options.seconds = std::stod(value);
            else if (flag == "--warmup")
                options.warmup = std::stod(value);
            else if (flag == "--only")
                options.only = value;
            else if (flag == "--fast-rate")
                options.fastRate = std::stoull(value);
            else
                usage("unknown option " + flag);
        } catch (const std::logic_error&) {
            usage("bad value for " + flag + ": " + value);
        }
    }
    // Written as negated comparisons so that NaN, which stod accepts, is refused as well.
    if (!(options.seconds > 0) || !(options.warmup >= 0))
        usage("--seconds must be above 0 and --warmup at least 0");
    return options;
}

// cli_ plus a ULID: 26 Crockford digits, the first at most 7.
std::string clientID() {
    static constexpr char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string id = "cli_";
    // 26 digits of 5 bits hold 130 bits but a ULID has 128, so the first digit carries only 3
    // bits: 0 to 7.
    id += digits[random() % 8];
    for (int i = 1; i < 26; ++i)
        id += digits[random() % 32];
    return id;
}

// Three quiet tones (where the NFM channels listen and one between); the content only has to be
// plausible, the rate is what is measured.
void writeSamples(const fs::path& path) {
    std::vector<std::complex<float>> samples(fileSamples);
    // Turns per sample, so the frequency follows the rate the sidecar states. At 2.4 Msps they are
    // about 29.5, -100.1 and 199.9 kHz, the last two next to the NFM offsets in measure(); at 20
    // Msps they lie 8.3 times as far out.
    const double steps[] = {0.0123, -0.0417, 0.0833};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::complex<double> sum;
        // The modulo keeps the phase argument small. It causes no jump, because each step has four
        // decimals and so makes a whole number of turns in 1,000,000 samples, for instance 12,300
        // for 0.0123.
        for (const double step : steps)
            sum += 0.1 * std::polar(1.0, 2 * M_PI * step * static_cast<double>(i % 1'000'000));
        samples[i] = std::complex<float>(sum);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof samples[0]));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The same samples under another rate: a hard link with a sidecar of its own.
fs::path recordingAt(const fs::path& dir, const fs::path& samples, std::uint64_t rate) {
    // The rate is part of the name, so recordings at different rates stand side by side in one
    // directory.
    const fs::path stem = dir / ("synthetic-" + std::to_string(rate));
    const fs::path path = stem.string() + ".cf32";
    // Two runs use 20 Msps; the second finds the link of the first, and creating it again would
    // throw. A link costs no second 32 MiB, but needs both paths on one file system, which holds
    // as both are in dir.
    if (!fs::exists(path))
        fs::create_hard_link(samples, path);
    std::ofstream sidecar(stem.string() + ".json");
    sidecar << "{\"format\": \"cf32\", \"sample_rate\": " << rate << ", \"center_hz\": " << centerHz << "}\n";
    if (!sidecar)
        throw std::runtime_error("cannot write the sidecar of " + path.string());
    return path;
}

// utime + stime in seconds of one /proc stat file, and the command name in it.
struct StatTimes {
    std::string name;
    double seconds = 0;
};

// Returns an empty name and 0 seconds when the file cannot be read or parsed. That is a normal
// case: a thread can end between the listing of the task directory and this read.
StatTimes statTimes(const fs::path& file) {
    std::ifstream stat(file);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses; the fields after the last ')' do not.
    const std::size_t open = text.find('('), close = text.rfind(')');
    // An unreadable file leaves text empty, both searches give npos, and it ends here.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> field;
    for (std::string f; fields >> f;)
        field.push_back(f);
    // The highest index read below is 12, so 13 fields are needed.
    if (field.size() < 13)
        return {};
    // Fields 14 and 15 of the file (utime, stime); the list starts at field 3.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return {text.substr(open + 1, close - open - 1), (std::stod(field[11]) + std::stod(field[12])) / ticks};
}

// Totals since each process or thread began, so only the difference between two snapshots says
// anything about a window.
struct CpuTimes {
    double daemonSeconds = 0;
    double selfSeconds = 0;
    std::map<std::string, double> daemonThreads; // by thread name, summed over threads of one name
    Clock::time_point at;
};

CpuTimes cpuNow(pid_t daemon) {
    CpuTimes times;
    const fs::path proc = "/proc/" + std::to_string(daemon);
    // The process figure also holds the time of threads that have already ended, so it can be
    // above the sum of daemonThreads, which lists the living ones.
    times.daemonSeconds = statTimes(proc / "stat").seconds;
    std::error_code error;
    // With the error code, a task directory that cannot be opened gives an empty loop instead of
    // an exception.
    for (const fs::directory_entry& task : fs::directory_iterator(proc / "task", error)) {
        const StatTimes thread = statTimes(task.path() / "stat");
        if (!thread.name.empty())
            times.daemonThreads[thread.name] += thread.seconds;
    }
    // RUSAGE_SELF covers all threads of this process, so the stream readers are included.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    times.selfSeconds = seconds(self.ru_utime) + seconds(self.ru_stime);
    // Stamped at the end in both snapshots, so the time spent reading /proc shifts both ends of
    // the window alike.
    times.at = Clock::now();
    return times;
}

// The daemon as a child, its output in a log file, stopped with SIGTERM.
class Daemon {
public:
    // Returns only once the daemon accepts connections, so a caller can use channel() at once. It
    // throws when the program cannot be started, ends early or does not listen within about 30 s.
    Daemon(const std::string& program, const fs::path& dir) : dir_(dir), log_(dir / "daemon.log") {
        fs::create_directories(dir / "data");
        // replace sets the mode to exactly 0700, whatever the umask left.
        fs::permissions(dir / "data", fs::perms::owner_all, fs::perm_options::replace);
        socket_ = (dir / "run" / "corvaned.sock").string();
        // On Linux a Unix socket address holds 108 bytes including the final null, which leaves
        // 107 for the path.
        if (socket_.size() > 107)
            throw std::runtime_error("socket path too long: " + socket_);
        std::vector<std::string> args = {program,
                                         "--socket",
                                         socket_,
                                         "--data",
                                         (dir / "data").string(),
                                         "--store",
                                         (dir / "store").string(),
                                         "--recordings",
                                         (dir / "recordings").string(),
                                         "--secrets",
                                         "file",
                                         "--no-audio",
                                         "--no-hardware"};
        // These pointers lead into args, so args must stay alive and unchanged until posix_spawn
        // has returned.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in this order in the child: stdout is opened on the log first, then
        // stderr is made a copy of it, so both end up in the file that logText() reads.
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // An empty mask and default handling for all signals: the child inherits neither blocked
        // nor ignored signals from this process, either of which could keep the destructor's
        // SIGTERM from working.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // The mask and the default set take effect only with these flags.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn returns the error number itself rather than setting errno, hence
        // strerror(failed) below. Actions and attributes are freed before the result is tested, so
        // both outcomes release them.
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));

        // The arguments have to be complete before the channel is created from them.
        grpc::ChannelArguments arguments;
        corvane::wire::applyMessageSize(arguments);
        channel_ =
            grpc::CreateCustomChannel("unix:" + socket_, grpc::InsecureChannelCredentials(), arguments);
        // The wait goes in slices of 500 ms, so a daemon that dies at startup is reported with its
        // log after about half a second, not after the full 30 s.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (
            !channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::milliseconds(500))) {
            if (exited())
                throw std::runtime_error(program + " ended early:\n" + logText());
            if (Clock::now() > deadline)
                throw std::runtime_error(program + " did not listen on " + socket_);
        }
    }

    // A copy would signal and wait for the same child a second time.
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Allows 200 waits of 50 ms, about 10 s, for an orderly end after SIGTERM, then kills. The
    // last waitpid blocks, so no zombie remains and the run's files are no longer in use
    // afterwards.
    ~Daemon() {
        if (!exited()) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 200 && !exited(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!exited()) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }

    pid_t pid() const { return pid_; }
    const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

    // Reads the whole file anew on each call, as the daemon goes on writing to it.
    std::string logText() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The highest "(N total)" the daemon logged for the capture's ring overruns.
    std::int64_t loggedOverruns(const std::string& captureID) const {
        const std::regex line("capture " + captureID +
                              R"( ring overrun: \d+ blocks dropped since last report \((\d+) total\))");
        // The logged totals are running sums, so the highest is the latest and they must not be
        // added up: "(3 total)" followed by "(10 total)" means 10. Without a matching line the
        // result is 0.
        std::int64_t total = 0;
        const std::string text = logText();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
             ++it)
            total = std::max<std::int64_t>(total, std::stoll((*it)[1]));
        return total;
    }

private:
    // Reaps the child as a side effect. waitpid reports an ended child once, so reaped_ remembers
    // it; otherwise later calls would take the process for a running one and signal a pid that may
    // belong to another.
    bool exited() {
        if (reaped_)
            return true;
        int status = 0;
        // WNOHANG makes this return 0 at once while the child still runs.
        reaped_ = waitpid(pid_, &status, WNOHANG) == pid_;
        return reaped_;
    }

    fs::path dir_, log_;
    std::string socket_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::shared_ptr<grpc::Channel> channel_;
};

// Both stubs share one channel, and all calls carry the same random client id, so the daemon sees
// one client.
class Client {
public:
    explicit Client(const std::shared_ptr<grpc::Channel>& channel)
        : control_(v1::Control::NewStub(channel)), bulk_(v1::Bulk::NewStub(channel)), id_(clientID()) {}

    // A timeout of 0 sets no deadline, for streams that run until they are cancelled.
    void prepare(grpc::ClientContext& context, double timeoutSeconds = rpcTimeoutSeconds) const {
        context.AddMetadata("corvane-client-id", id_);
        context.AddMetadata("corvane-client-kind", "cli");
        context.AddMetadata("corvane-client-label", "bulk-throughput");
        if (timeoutSeconds > 0)
            context.set_deadline(std::chrono::system_clock::now() +
                                 std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000)));
    }

    // Callers name Request and Response, while Call is deduced from the lambda that forwards to
    // the stub. Any status other than OK becomes an exception, so the methods built on this return
    // only real answers.
    template <typename Request, typename Response, typename Call>
    Response call(const char* what, Call method, const Request& request) const {
        grpc::ClientContext context;
        prepare(context);
        Response response;
        const grpc::Status status = method(context, request, &response);
        if (!status.ok())
            throw std::runtime_error(std::string(what) + " failed: " + status.error_message());
        return response;
    }

    // The device id in the first answer goes into the second request. The loop flag is needed
    // because the file is far shorter than a run.
    std::string captureOn(const fs::path& file) const {
        v1::AttachFileDeviceRequest attach;
        attach.set_path(file.string());
        attach.set_loop(true);
        const auto device = call<v1::AttachFileDeviceRequest, v1::DeviceDescriptor>(
            "AttachFileDevice",
            [&](auto& c, const auto& r, auto* out) { return control_->AttachFileDevice(&c, r, out); },
            attach);
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(centerHz);
        return call<v1::CreateCaptureRequest, v1::Capture>(
                   "CreateCapture",
                   [&](auto& c, const auto& r, auto* out) { return control_->CreateCapture(&c, r, out); },
                   create)
            .capture_id();
    }

    std::string nfmChannel(const std::string& captureID, std::int64_t offsetHz) const {
        v1::CreateChannelRequest create;
        create.set_capture_id(captureID);
        create.set_offset_hz(offsetHz);
        create.set_mode(v1::NFM);
        return call<v1::CreateChannelRequest, v1::Channel>(
                   "CreateChannel",
                   [&](auto& c, const auto& r, auto* out) { return control_->CreateChannel(&c, r, out); },
                   create)
            .channel_id();
    }

    // The returned stream_id is what StreamReader needs to open the stream; subscribing alone
    // reads nothing.
    v1::StreamDescriptor subscribe(const v1::SubscribeRequest& request) const {
        return call<v1::SubscribeRequest, v1::StreamDescriptor>(
            "Subscribe", [&](auto& c, const auto& r, auto* out) { return bulk_->Subscribe(&c, r, out); },
            request);
    }

    v1::Bulk::Stub& bulk() const { return *bulk_; }

private:
    std::unique_ptr<v1::Control::Stub> control_;
    std::unique_ptr<v1::Bulk::Stub> bulk_;
    std::string id_;
};

// What a reader has taken so far.
struct Counts {
    std::uint64_t bytes = 0, frames = 0, seqJumps = 0, lostFrames = 0, sampleJumps = 0;

    // The counters only grow, so the earlier reading has to be on the right or the unsigned values
    // wrap.
    Counts operator-(const Counts& o) const {
        return {bytes - o.bytes, frames - o.frames, seqJumps - o.seqJumps, lostFrames - o.lostFrames,
                sampleJumps - o.sampleJumps};
    }
};

// One Bulk.Stream call read on its own thread until stop().
class StreamReader {
public:
    // The thread keeps a reference to client, which must outlive this object. measure() ensures
    // that by declaring the client before the readers.
    StreamReader(const Client& client, std::string label, const v1::StreamDescriptor& descriptor)
        : label_(std::move(label)), kind_(descriptor.kind()) {
        client.prepare(context_, 0);
        v1::StreamRef ref;
        ref.set_stream_id(descriptor.stream_id());
        // Started last, when context_ and the other members the thread uses are ready.
        thread_ = std::thread([this, &client, ref] {
            std::unique_ptr<grpc::ClientReader<v1::Frame>> reader = client.bulk().Stream(&context_, ref);
            v1::Frame frame;
            std::uint64_t lastSeq = 0, nextSample = 0;
            while (reader->Read(&frame)) {
                // The first frame has no predecessor and is not tested. After seq 7, a frame with
                // seq 10 counts as one jump and 10 - 7 - 1 = 2 lost frames.
                if (frames_ > 0 && frame.seq() != lastSeq + 1) {
                    // Relaxed order is enough, as only this thread writes the counters and no
                    // other data is handed over through them.
                    seqJumps_.fetch_add(1, std::memory_order_relaxed);
                    lostFrames_.fetch_add(frame.seq() - lastSeq - 1, std::memory_order_relaxed);
                }
                // Samples missing between frames the ring did not drop were lost before the DSP
                // thread (a capture ring overrun).
                if (kind_ == v1::IQ) {
                    // Tested only between neighbouring seq numbers: a dropped frame also leaves a
                    // hole in the sample index and would otherwise count as both kinds of loss.
                    if (frames_ > 0 && frame.seq() == lastSeq + 1 &&
                        frame.time().sample_index() != nextSample)
                        sampleJumps_.fetch_add(1, std::memory_order_relaxed);
                    // One cf32 sample is 8 bytes: a frame at index 1,000 with 131,072 payload
                    // bytes holds 16,384 samples, so the next should start at 17,384.
                    nextSample = frame.time().sample_index() + frame.payload().size() / 8;
                }
                lastSeq = frame.seq();
                // Payload only, so MB/s leaves out the protobuf and gRPC overhead.
                bytes_.fetch_add(frame.payload().size(), std::memory_order_relaxed);
                // Raised after the checks above, which rely on frames_ being 0 for the first
                // frame.
                frames_.fetch_add(1, std::memory_order_relaxed);
            }
            // Read returning false does not say why; Finish does. CANCELLED is what stop() brings
            // about, so it is not recorded as a failure.
            const grpc::Status status = reader->Finish();
            if (!status.ok() && status.error_code() != grpc::StatusCode::CANCELLED)
                ended_ = status.error_message();
        });
    }

    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Destroying a joinable std::thread would end the program, so the thread is always joined
    // first.
    ~StreamReader() { stop(); }

    // Cancelling first wakes a blocked Read, so the join can finish. A second call does nothing,
    // which matters because measure() stops the readers and the destructor calls this again.
    void stop() {
        if (thread_.joinable()) {
            context_.TryCancel();
            thread_.join();
        }
    }

    const std::string& label() const { return label_; }
    // Can be called while the thread runs. The loads are separate, so a frame that arrives in
    // between may show in some counters and not yet in others.
    Counts counts() const {
        return {bytes_.load(std::memory_order_relaxed), frames_.load(std::memory_order_relaxed),
                seqJumps_.load(std::memory_order_relaxed), lostFrames_.load(std::memory_order_relaxed),
                sampleJumps_.load(std::memory_order_relaxed)};
    }
    v1::StreamKind kind() const { return kind_; }
    // Set once the thread is joined: why the call ended other than by our cancel.
    const std::string& ended() const { return ended_; }

private:
    std::string label_;
    v1::StreamKind kind_;
    // A member, so that stop() can cancel the call from another thread.
    grpc::ClientContext context_;
    std::atomic<std::uint64_t> bytes_{0}, frames_{0}, seqJumps_{0}, lostFrames_{0}, sampleJumps_{0};
    // A plain string without a lock: the thread writes it, and the join in stop() makes it
    // readable elsewhere.
    std::string ended_;
    std::thread thread_;
};

v1::SubscribeRequest iqRequest(const std::string& captureID) {
    v1::SubscribeRequest request;
    request.set_capture_id(captureID);
    request.set_kind(v1::IQ);
    request.set_policy(v1::GAP_MARKED);
    return request;
}

// The row rate is the same for all FFT streams; bins, format and accumulation vary.
v1::SubscribeRequest fftRequest(const std::string& captureID, std::uint32_t bins, v1::FftBinFormat format,
                                v1::FftAccumulation accumulation) {
    v1::SubscribeRequest request;
    request.set_capture_id(captureID);
    request.set_kind(v1::FFT);
    request.mutable_fft()->set_bins(bins);
    request.mutable_fft()->set_bin_format(format);
    request.mutable_fft()->set_rows_per_second(30);
    request.mutable_fft()->set_accumulation(accumulation);
    return request;
}

// Audio is subscribed by channel, whereas IQ and FFT name the capture.
v1::SubscribeRequest audioRequest(const std::string& channelID) {
    v1::SubscribeRequest request;
    request.set_channel_id(channelID);
    request.set_kind(v1::AUDIO);
    request.mutable_audio()->set_format(v1::S16);
    return request;
}

struct Run {
    // Also the name of the run's directory and the value --only is compared with.
    std::string name;
    std::uint64_t rate = 0;
    bool mixed = false;
};

// What main() judges a run by. iqMBps adds up all IQ streams, and the losses are those of the
// measured window.
struct Totals {
    double iqMBps = 0;
    double daemonCores = 0;
    std::uint64_t lostFrames = 0, sampleJumps = 0;
    std::int64_t overruns = 0;
    bool failed = false;
};

// Starts a fresh daemon for each run, so its log and CPU time hold nothing of earlier runs.
// Streams are opened, warmed up, read between two snapshots and stopped; then the differences are
// printed and returned. Failing calls throw, and the destructors then stop readers and daemon.
Totals measure(const Options& options, const fs::path& dir, const fs::path& samples, const Run& run) {
    const fs::path runDir = dir / run.name;
    fs::create_directories(runDir);
    const fs::path file = recordingAt(dir, samples, run.rate);
    Daemon daemon(options.daemon, runDir);
    Client client(daemon.channel());
    const std::string captureID = client.captureOn(file);

    // Declared after daemon and client and so destroyed before them, also on an exception: the
    // threads are joined while what they use still exists.
    std::vector<std::unique_ptr<StreamReader>> readers;
    const int iqStreams = run.mixed ? 4 : 1;
    for (int i = 0; i < iqStreams; ++i)
        readers.push_back(std::make_unique<StreamReader>(client, "iq" + std::to_string(i + 1),
                                                         client.subscribe(iqRequest(captureID))));
    if (run.mixed) {
        struct Fft {
            std::uint32_t bins;
            v1::FftBinFormat format;
            v1::FftAccumulation accumulation;
        };
        // Four different sizes with both bin formats and all three accumulations used here, so the
        // load is not one plan repeated.
        for (const Fft f : {Fft{1024, v1::DB_F32, v1::ROW_SNAPSHOT}, Fft{4096, v1::DB_U8, v1::ROW_MEAN},
                            Fft{16384, v1::DB_F32, v1::ROW_MAX}, Fft{2048, v1::DB_U8, v1::ROW_SNAPSHOT}}) {
            readers.push_back(std::make_unique<StreamReader>(
                client, "fft" + std::to_string(f.bins),
                client.subscribe(fftRequest(captureID, f.bins, f.format, f.accumulation))));
        }
        // Inside half the slowest rate (1.2 MHz at 2.4 Msps).
        for (const std::int64_t offset : {-100'000, 200'000}) {
            // The label is the offset in kHz: -100,000 gives "audio-100k" and 200,000 gives
            // "audio200k".
            const std::string channelID = client.nfmChannel(captureID, offset);
            readers.push_back(std::make_unique<StreamReader>(client,
                                                             "audio" + std::to_string(offset / 1000) + "k",
                                                             client.subscribe(audioRequest(channelID))));
        }
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));
    // Readings before the window; the table subtracts them, so warm-up traffic does not count
    // towards the rates.
    std::vector<Counts> before;
    for (const auto& r : readers)
        before.push_back(r->counts());
    const std::int64_t overrunsBefore = daemon.loggedOverruns(captureID);
    const CpuTimes cpuBefore = cpuNow(daemon.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    const CpuTimes cpuAfter = cpuNow(daemon.pid());
    // Read while the streams still run, so the effects of cancelling them stay out of the window.
    std::vector<Counts> after;
    for (const auto& r : readers)
        after.push_back(r->counts());
    // Has to come before ended() is read below, since only the join makes that string complete.
    for (const auto& r : readers)
        r->stop();

    // Uses the real distance between the snapshots, as a sleep can last longer than asked.
    const double wall = std::chrono::duration<double>(cpuAfter.at - cpuBefore.at).count();
    // 8 bytes per sample: 20 Msps is 160 MB/s and 2.4 Msps is 19.2 MB/s, the most one IQ stream
    // can deliver.
    const double sourceMBps = static_cast<double>(run.rate) * 8 / 1e6;
    std::printf("\n== %s: %s at %.1f Msps (source %.1f MB/s), %.1f s measured after %.1f s ==\n",
                run.name.c_str(), run.mixed ? "4 IQ + 4 FFT + 2 audio" : "one IQ stream", run.rate / 1e6,
                sourceMBps, wall, options.warmup);
    // Losses are counted in the measured window; those of the warm-up (stream start, planning
    // in the daemon) are shown apart.
    std::printf("%-10s %8s %9s %9s %11s %12s %14s\n", "stream", "MB/s", "frames/s", "seqJumps", "lostFrames",
                "sampleLosses", "warmupLost");
    Totals totals;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const StreamReader& r = *readers[i];
        const Counts window = after[i] - before[i];
        // Megabytes are 1e6 bytes: 800,000,000 bytes in 5 s are 160 MB/s.
        const double mbps = static_cast<double>(window.bytes) / 1e6 / wall;
        std::printf("%-10s %8.1f %9.1f %9llu %11llu %12s %14llu\n", r.label().c_str(), mbps,
                    static_cast<double>(window.frames) / wall,
                    static_cast<unsigned long long>(window.seqJumps),
                    static_cast<unsigned long long>(window.lostFrames),
                    r.kind() == v1::IQ ? std::to_string(window.sampleJumps).c_str() : "-",
                    static_cast<unsigned long long>(before[i].lostFrames));
        // A stream that ended with an error message before the cancel fails the run, even if its
        // numbers look good.
        if (!r.ended().empty()) {
            std::printf("           ended: %s\n", r.ended().c_str());
            totals.failed = true;
        }
        // Tests the count since the stream began, not the window's: it catches a stream that never
        // delivered a frame.
        if (after[i].frames == 0)
            totals.failed = true;
        // Sample indexes are followed only for IQ, so the other kinds show "-" in the table and
        // add nothing here.
        if (r.kind() == v1::IQ) {
            totals.iqMBps += mbps;
            totals.sampleJumps += window.sampleJumps;
        }
        totals.lostFrames += window.lostFrames;
    }
    const std::int64_t overrunsLogged = daemon.loggedOverruns(captureID);
    totals.overruns = overrunsLogged - overrunsBefore;
    // CPU seconds per second of wall time: 3 s used in a 5 s window are 0.6 cores.
    const double daemonCores = (cpuAfter.daemonSeconds - cpuBefore.daemonSeconds) / wall;
    totals.daemonCores = daemonCores;
    const double clientCores = (cpuAfter.selfSeconds - cpuBefore.selfSeconds) / wall;
    std::string threads;
    for (const auto& [name, seconds] : cpuAfter.daemonThreads) {
        // A thread name that first appears during the window has no earlier value and counts from
        // 0.
        const auto was = cpuBefore.daemonThreads.find(name);
        const double cores = (seconds - (was == cpuBefore.daemonThreads.end() ? 0 : was->second)) / wall;
        // Names below 0.02 cores are left out. The text is cut after four characters, not rounded:
        // 0.378512 is shown as 0.37.
        if (cores >= 0.02)
            threads += " " + name + " " + std::to_string(cores).substr(0, 4);
    }
    std::printf("daemon threads (cores):%s\n", threads.c_str());
    std::printf(
        "daemon CPU %.2f cores (%.1f%% of one core per IQ stream at %.1f MB/s), client CPU %.2f cores\n",
        daemonCores, 100 * daemonCores / iqStreams, totals.iqMBps / iqStreams, clientCores);
    // A capture ring overrun drops a block before the DSP thread sees it, so blocksProcessed equals
    // blocksReceived exactly when there were none; IQ sample-index jumps show the same loss.
    std::printf("capture overruns %lld in the window (%lld logged in all), capture sample losses %llu -> "
                "blocksProcessed %s blocksReceived\n",
                static_cast<long long>(totals.overruns), static_cast<long long>(overrunsLogged),
                static_cast<unsigned long long>(totals.sampleJumps),
                totals.overruns == 0 && totals.sampleJumps == 0 ? "==" : "<");
    return totals;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // Each received frame's 128 KiB buffers are above glibc's mmap threshold, and freeing them
    // trims the heap: every frame then costs fresh pages (faults and zeroing), which made this
    // reader, not the daemon, the limit. Keep such buffers on the heap.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    // Setting either threshold also turns off glibc's own adjustment of them, so both hold for the
    // whole run.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // mkdtemp writes the final name over the X's, so this must be a writable array; dir is taken
    // from it afterwards.
    char pattern[] = "/tmp/corvane-throughput-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    // Exit status in bits: 1 for a run that failed, 2 for a missed minimum or a mixed load that
    // lost data, 3 for both.
    int status = 0;
    // An exception from any run skips the remaining ones and sets the status to 1, but the
    // directory is still removed below.
    try {
        std::printf("daemon %s, data in %s\n", options.daemon.c_str(), dir.c_str());
        // Written once; each run gets it through a hard link under its own rate.
        const fs::path samples = dir / "samples.raw";
        writeSamples(samples);

        std::vector<Run> runs = {{"iq-20M", 20'000'000, false}};
        if (options.fastRate > 0)
            runs.push_back({"iq-fast", options.fastRate, false});
        runs.push_back({"mixed-2.4M", 2'400'000, true});
        runs.push_back({"mixed-20M", 20'000'000, true});
        for (const Run& run : runs) {
            if (!options.only.empty() && run.name != options.only)
                continue;
            const Totals totals = measure(options, dir, samples, run);
            // Frames lost during the warm-up are printed but do not count here.
            const bool clean = totals.lostFrames == 0 && totals.sampleJumps == 0 && totals.overruns == 0;
            if (run.name == "iq-20M") {
                // The 2% margin puts the limit at 156.8 MB/s, as the source itself gives no more
                // than 160.
                const bool minimum = clean && totals.iqMBps >= 160 * 0.98;
                std::printf("minimum (160 MB/s, no drops): %s\n", minimum ? "met" : "NOT met");
                status |= minimum ? 0 : 2;
            } else if (!run.mixed) {
                // Only reported: missing this goal leaves the status alone. It takes 490 MB/s, so
                // a --fast-rate below 61.25 Msps cannot meet it.
                std::printf("strong (500 MB/s per stream, at most one daemon core): %s\n",
                            clean && totals.iqMBps >= 500 * 0.98 && totals.daemonCores <= 1.0 ? "met"
                                                                                              : "not met");
            } else if (!clean) {
                std::printf("mixed load lost data\n");
                status |= 2;
            }
            status |= totals.failed ? 1 : 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_bulk_throughput: %s\n", error.what());
        status = 1;
    }
    // Each daemon has been stopped by the time measure() returns or throws, so none still writes
    // here. With --keep the logs and recordings stay for a look.
    if (!options.keep)
        fs::remove_all(dir);
    return status;
}
